with latest as (
  select region, account_id, volume_id, max(start_time) as taken
  from aws_ebs_snapshot
  where state = 'completed'
  group by region, account_id, volume_id
)
select
  v.arn as resource,
  case when l.taken >= now() - interval '7 days' then 'ok' else 'alarm' end as status,
  'Volume ' || v.volume_id || coalesce(' (' || v.name || ')', '')
    || case when l.taken is null then ' has no completed snapshot.'
            when l.taken >= now() - interval '7 days'
              then ' has a snapshot from ' || to_char(l.taken at time zone 'UTC', 'YYYY-MM-DD HH24:MI') || ' UTC.'
            else '''s latest completed snapshot is from ' || to_char(l.taken at time zone 'UTC', 'YYYY-MM-DD')
                 || ', more than 7 days ago.' end as reason,
  v.region,
  v.account_id
from aws_ebs_volume v
left join latest l on l.volume_id = v.volume_id and l.region = v.region and l.account_id = v.account_id
where v.state in ('available', 'in-use')
