-- For each account and each recommended metric filter (reference_metric_filter),
-- how far the chain from the account's activity to a person reaches:
--   a multi-region trail that logs and records every management event
--   (evidence_management_trail) delivers to a log group of the account;
--   a metric filter on that group counts at least every event the
--   recommended pattern matches;
--   an alarm with actions enabled watches the filter's metric (alone or in
--   metric math), in the filter's region;
--   it notifies an SNS topic with at least one confirmed subscription (a
--   topic of another account counts: its subscribers are out of sight).
-- One row per account and recommendation, for the chain that reaches
-- furthest. stage: complete, no_subscriber, no_topic, no_alarm, no_filter,
-- no_delivery, or unknown where a trail's or topic's settings were not read.
with account as (
  select account_id, min(partition) as partition from aws_cloudtrail_region group by account_id
),
delivery as (
  select account_id, log_group_region as region, log_group_name,
         string_agg(name, ', ' order by name) as trails
  from evidence_management_trail
  where qualifies and log_group_account = account_id
  group by account_id, log_group_region, log_group_name
),
-- A filter counts the recommended events when each alternative of the
-- recommended pattern implies some alternative of the filter's: every test
-- of the latter follows from a test of the former (see filter_pattern.py
-- for the form). A test follows from an equal one; = from an = whose value
-- the wildcards of the first match (or from any value when the first is *);
-- != from a != whose wildcards match the first's value, or from an = with a
-- value the first excludes; a text term from an = whose value holds it as a
-- word.
counting as (
  select m.id, f.account_id, f.region, f.name as filter_name, f.log_group_name, f.metric_namespace,
         f.metric_name, d.trails
  from aws_logs_metric_filter f
  join delivery d on d.account_id = f.account_id and d.region = f.region and d.log_group_name = f.log_group_name
  cross join reference_metric_filter m
  where jsonb_typeof(f.pattern_normal_form) = 'array'
    and not exists (
      select 1 from jsonb_array_elements(m.normal_form) as wanted(tests)
      where not exists (
        select 1 from jsonb_array_elements(f.pattern_normal_form) as offered(tests)
        where not exists (
          select 1 from jsonb_array_elements(offered.tests) as o(test)
          where not exists (
            select 1 from jsonb_array_elements(wanted.tests) as w(test)
            where w.test = o.test
               or (w.test ->> 'path' = o.test ->> 'path' and o.test ->> 'op' = '=' and w.test ->> 'op' = '='
                   and (o.test ->> 'value' ~ '^\*+$'
                        or (strpos(w.test ->> 'value', '*') = 0
                            and w.test ->> 'value' like replace(replace(replace(replace(o.test ->> 'value',
                                  '\', '\\'), '%', '\%'), '_', '\_'), '*', '%'))))
               or (w.test ->> 'path' = o.test ->> 'path' and o.test ->> 'op' = '!=' and w.test ->> 'op' = '!='
                   and strpos(o.test ->> 'value', '*') = 0
                   and o.test ->> 'value' like replace(replace(replace(replace(w.test ->> 'value',
                         '\', '\\'), '%', '\%'), '_', '\_'), '*', '%'))
               or (w.test ->> 'path' = o.test ->> 'path' and o.test ->> 'op' = '!=' and w.test ->> 'op' = '='
                   and strpos(w.test ->> 'value', '*') = 0
                   and w.test ->> 'value' not like replace(replace(replace(replace(o.test ->> 'value',
                         '\', '\\'), '%', '\%'), '_', '\_'), '*', '%'))
               or (o.test ->> 'op' = 'term' and w.test ->> 'op' = '=' and strpos(w.test ->> 'value', '*') = 0
                   and w.test ->> 'value' ~ ('(^|[^A-Za-z0-9_])'
                         || regexp_replace(o.test ->> 'value', '([^A-Za-z0-9_ ])', '\\\1', 'g')
                         || '([^A-Za-z0-9_]|$)'))))))
),
-- Every link after the filter, ranked by how far it reaches.
link as (
  select c.*, a.name as alarm_name, n.topic_arn, st.confirmed,
         case when a.name is null then 1
              when n.topic_arn is null then 2
              when split_part(n.topic_arn, ':', 5) <> c.account_id then 5
              when t.arn is null then 3
              when st.topic_arn is null then 4
              when st.confirmed > 0 then 5
              else 3 end as rank
  from counting c
  left join aws_cloudwatch_alarm a
    on a.account_id = c.account_id and a.region = c.region
       and a.watched_metrics @> jsonb_build_array(jsonb_build_object('namespace', c.metric_namespace,
                                                                     'metric_name', c.metric_name))
  left join lateral (select action as topic_arn from unnest(a.alarm_actions) as action
                     where a.actions_enabled and action like 'arn:%:sns:%') n on true
  left join aws_sns_topic t on t.account_id = c.account_id and t.arn = n.topic_arn
  left join aws_sns_topic_subscriptions st on st.account_id = c.account_id and st.topic_arn = n.topic_arn
),
best as (
  select distinct on (id, account_id) *
  from link
  order by id, account_id, rank desc, filter_name, alarm_name, topic_arn
),
-- Why trails that deliver to CloudWatch Logs do not count.
trail_gaps as (
  select account_id,
         string_agg(name || coalesce(' (an organisation trail managed by account ' || managed_by || ')', '') || case
             when log_group_account <> account_id then ' delivers to a log group of account ' || log_group_account
             when not is_multi_region_trail then ' logs only its home region ' || home_region
             when not settings_read
               then '''s status or event selectors could not be read (home region ' || home_region || ')'
             when not is_logging then ' is not logging'
             else ' ' || management_events_gap end, '; ' order by name) as why,
         bool_or(qualifies is null and log_group_account = account_id) as unknown
  from evidence_management_trail
  where log_group_name is not null and not coalesce(qualifies and log_group_account = account_id, false)
  group by account_id
)
select
  'arn:' || a.partition || ':cloudwatch::' || a.account_id as resource,
  a.account_id,
  m.id as recommendation,
  m.cis,
  m.events,
  case when b.rank = 5 then 'complete'
       when b.rank = 4 then 'unknown'
       when b.rank = 3 then 'no_subscriber'
       when b.rank = 2 then 'no_topic'
       when b.rank = 1 then 'no_alarm'
       when exists (select 1 from delivery d where d.account_id = a.account_id) then 'no_filter'
       when g.unknown then 'unknown'
       else 'no_delivery' end as stage,
  b.trails,
  b.log_group_name,
  b.region as log_group_region,
  b.filter_name,
  b.metric_namespace,
  b.metric_name,
  b.alarm_name,
  b.topic_arn,
  b.confirmed as confirmed_subscriptions,
  case
    when b.rank = 5 and split_part(b.topic_arn, ':', 5) <> a.account_id
      then 'Metric filter ' || b.filter_name || ' on log group ' || b.log_group_name || ' (' || b.region
           || ', from trail ' || b.trails || ') counts ' || m.events || ', and alarm ' || b.alarm_name
           || ' notifies topic ' || b.topic_arn || ' of another account, whose subscribers are not visible from here.'
    when b.rank = 5
      then 'Metric filter ' || b.filter_name || ' on log group ' || b.log_group_name || ' (' || b.region
           || ', from trail ' || b.trails || ') counts ' || m.events || ', and alarm ' || b.alarm_name
           || ' notifies topic ' || b.topic_arn || ', which has ' || b.confirmed || ' confirmed subscription(s).'
    when b.rank = 4
      then 'Not decided: alarm ' || b.alarm_name || ' on the metric of filter ' || b.filter_name || ' notifies topic '
           || b.topic_arn || ', whose subscriptions could not be read; see the error row for why.'
    when b.rank = 3
      then 'Metric filter ' || b.filter_name || ' on log group ' || b.log_group_name || ' counts ' || m.events
           || ' and alarm ' || b.alarm_name || ' notifies topic ' || b.topic_arn || ', but '
           || case when b.confirmed is null then 'no such topic exists in the account'
                   else 'the topic has no confirmed subscription' end || ': nobody receives the alarm.'
    when b.rank = 2
      then 'Metric filter ' || b.filter_name || ' on log group ' || b.log_group_name || ' counts ' || m.events
           || ' and alarm ' || b.alarm_name || ' watches its metric, but it notifies no SNS topic'
           || ' (its actions are off, or none is a topic).'
    when b.rank = 1
      then 'Metric filter ' || b.filter_name || ' on log group ' || b.log_group_name || ' counts ' || m.events
           || ', but no alarm with actions watches its metric ' || coalesce(b.metric_namespace, '?') || '/'
           || coalesce(b.metric_name, '?') || ' in ' || b.region || '.'
    when exists (select 1 from delivery d where d.account_id = a.account_id)
      then 'No metric filter on ' || (select string_agg(d.region || ':' || d.log_group_name || ' (trail ' || d.trails
                                                        || ')', ', ' order by d.region, d.log_group_name)
                                      from delivery d where d.account_id = a.account_id)
           || ' matches every event of the recommended pattern ' || m.pattern || ', so no alarm counts '
           || m.events || '.'
    when g.unknown
      then 'Not decided: whether a trail that delivers to CloudWatch Logs records every management event is not '
           || 'known: ' || g.why || '.'
    else 'No multi-region trail that is logging and records every management event delivers to a CloudWatch Logs '
         || 'log group of this account, so nothing can count ' || m.events
         || coalesce(' (' || g.why || ')', '') || '.' end as reason
from account a
cross join reference_metric_filter m
left join best b on b.account_id = a.account_id and b.id = m.id
left join trail_gaps g on g.account_id = a.account_id
