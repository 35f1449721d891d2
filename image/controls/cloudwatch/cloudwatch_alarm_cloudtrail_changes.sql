-- The CloudTrail API calls that create, change, delete, start or stop a trail, or change the
-- events it records.
-- A filter matches when its pattern names each of these words.
with wanted(term) as (
  values ('CreateTrail'), ('UpdateTrail'), ('DeleteTrail'), ('StartLogging'), ('StopLogging'), ('PutEventSelectors')
),
-- Log groups that a logging trail delivers its events to.
delivered as (
  select distinct t.account_id, t.cloudwatch_logs_region as region, t.cloudwatch_logs_log_group_name as log_group_name
  from aws_cloudtrail_trail t
  join aws_cloudtrail_trail_status s on s.arn = t.arn and s.region = t.region
  where not t.is_shadow and s.is_logging and t.cloudwatch_logs_log_group_name is not null
),
matching_filter as (
  select f.account_id, f.region, f.name, f.log_group_name, f.metric_name, f.metric_namespace
  from aws_logs_metric_filter f
  join delivered d on d.account_id = f.account_id and d.region = f.region and d.log_group_name = f.log_group_name
  where not exists (select 1 from wanted w where f.filter_pattern !~ ('\m' || w.term || '\M'))
),
-- Alarms that watch a matching filter's metric, directly or in a metric
-- math expression, and notify someone when they fire.
watched as (
  select f.account_id, f.name as filter_name, f.log_group_name, a.name as alarm_name
  from matching_filter f
  join aws_cloudwatch_alarm a on a.account_id = f.account_id and a.region = f.region
  where a.actions_enabled and cardinality(a.alarm_actions) > 0
    and ((a.metric_name = f.metric_name and a.namespace = f.metric_namespace)
         or exists (select 1 from jsonb_array_elements(a.metrics) as m
                    where m -> 'MetricStat' -> 'Metric' ->> 'MetricName' = f.metric_name
                      and m -> 'MetricStat' -> 'Metric' ->> 'Namespace' = f.metric_namespace))
),
account as (
  select account_id, min(partition) as partition from aws_cloudtrail_region group by account_id
)
select
  'arn:' || a.partition || ':cloudwatch::' || a.account_id as resource,
  case when w.alarm_name is not null then 'ok' else 'alarm' end as status,
  case when w.alarm_name is not null
         then 'Metric filter ' || w.filter_name || ' on log group ' || w.log_group_name || ' counts changes to CloudTrail trails, and alarm ' || w.alarm_name || ' notifies when it fires.'
       when f.name is not null
         then 'Metric filter ' || f.name || ' on log group ' || f.log_group_name || ' counts changes to CloudTrail trails, but no alarm with an action watches its metric '
              || coalesce(f.metric_namespace, '?') || '/' || coalesce(f.metric_name, '?') || '.'
       when d.groups is not null
         then 'No metric filter on ' || d.groups || ', where trails deliver their events, counts changes to CloudTrail trails: a filter pattern must name '
              || (select string_agg(term, ', ') from wanted) || '.'
       else 'No logging trail delivers its events to CloudWatch Logs, so no metric filter can count changes to CloudTrail trails.' end as reason,
  '' as region,
  a.account_id
from account a
left join lateral (select * from watched w where w.account_id = a.account_id order by w.alarm_name limit 1) w on true
left join lateral (select * from matching_filter f where f.account_id = a.account_id order by f.name limit 1) f on true
left join lateral (select string_agg(distinct d.region || ':' || d.log_group_name, ', ') as groups
                   from delivered d where d.account_id = a.account_id) d on true
