-- ConsoleLogin events whose errorMessage is "Failed authentication".
-- A filter counts them when its pattern names each of these words.
with wanted(term) as (
  values ('ConsoleLogin'), ('Failed authentication')
),
counted(events) as (values ('failed console sign-ins')),
-- From here on the query is the same in every cloudwatch_alarm_* control:
-- a logging trail delivers to a log group, a filter on it counts the events,
-- an alarm with an action watches the filter's metric.
delivered as (
  select distinct t.account_id, t.cloudwatch_logs_region as region, t.cloudwatch_logs_log_group_name as log_group_name
  from aws_cloudtrail_trail t
  join aws_cloudtrail_trail_status s on s.arn = t.arn and s.region = t.region
  where not t.is_shadow and s.is_logging and t.cloudwatch_logs_log_group_name is not null
),
-- Each filter on a delivered group whose pattern names every wanted term,
-- with each alarm that notifies when the filter's metric (alone or in
-- metric math) fires; alarm_name is null when there is none.
counting as (
  select f.account_id, f.name as filter_name, f.log_group_name, f.metric_namespace, f.metric_name, a.name as alarm_name
  from aws_logs_metric_filter f
  join delivered d on d.account_id = f.account_id and d.region = f.region and d.log_group_name = f.log_group_name
  left join aws_cloudwatch_alarm a
    on a.account_id = f.account_id and a.region = f.region and a.actions_enabled and cardinality(a.alarm_actions) > 0
       and a.watched_metrics @> jsonb_build_array(jsonb_build_object('namespace', f.metric_namespace,
                                                                     'metric_name', f.metric_name))
  where not exists (select 1 from wanted w where f.filter_pattern !~ ('\m' || w.term || '\M'))
),
account as (
  select account_id, min(partition) as partition from aws_cloudtrail_region group by account_id
)
select
  'arn:' || a.partition || ':cloudwatch::' || a.account_id as resource,
  case when f.alarm_name is not null then 'ok' else 'alarm' end as status,
  case when f.alarm_name is not null
         then 'Metric filter ' || f.filter_name || ' on log group ' || f.log_group_name || ' counts ' || c.events
              || ', and alarm ' || f.alarm_name || ' notifies when it fires.'
       when f.filter_name is not null
         then 'Metric filter ' || f.filter_name || ' on log group ' || f.log_group_name || ' counts ' || c.events
              || ', but no alarm with an action watches its metric '
              || coalesce(f.metric_namespace, '?') || '/' || coalesce(f.metric_name, '?') || '.'
       when d.groups is not null
         then 'No metric filter on ' || d.groups || ', where trails deliver their events, counts ' || c.events
              || ': a filter pattern must name ' || (select string_agg(term, ', ') from wanted) || '.'
       else 'No logging trail delivers its events to CloudWatch Logs, so no metric filter can count '
            || c.events || '.' end as reason,
  '' as region,
  a.account_id
from account a
cross join counted c
-- A notifying alarm first, then a counting filter, by name.
left join lateral (select * from counting f where f.account_id = a.account_id
                   order by f.alarm_name nulls last, f.filter_name limit 1) f on true
left join lateral (select string_agg(distinct d.region || ':' || d.log_group_name, ', ') as groups
                   from delivered d where d.account_id = a.account_id) d on true
