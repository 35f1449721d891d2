-- A trail counts when it applies to every region, is logging and records
-- every management event, read and write, from every event source
-- (evidence_management_trail). A trail whose settings were not read
-- leaves the verdict open unless another trail settles it.
with account as (
  select c.account_id, min(c.partition) as partition,
         string_agg(t.name, ', ' order by t.name) filter (where t.qualifies) as good,
         string_agg(t.name || case
             when not t.seen_from_home then ' has its home in ' || t.home_region || ', which was not assessed'
             when t.is_logging is null or t.records_all_management_events is null then '''s settings could not be read'
             when not t.is_logging then ' is not logging'
             else ' ' || t.management_events_gap end,
           '; ' order by t.name) filter (where not coalesce(t.qualifies, false)) as flawed,
         coalesce(bool_or(t.arn is not null and t.qualifies is null), false) as unknown
  from (select distinct account_id, partition from aws_cloudtrail_region) as c
  left join evidence_management_trail t on t.account_id = c.account_id and t.is_multi_region_trail
  group by c.account_id
)
select
  'arn:' || partition || ':cloudtrail::' || account_id as resource,
  case when good is not null then 'ok' when unknown then 'info' else 'alarm' end as status,
  case when good is not null then 'Multi-region trail ' || good || ' is logging and records every management event.'
       when unknown then 'Whether a multi-region trail records every management event is not known: ' || flawed || '.'
       when flawed is not null then 'No multi-region trail both logs and records every management event: ' || flawed || '.'
       else 'Account ' || account_id || ' has no multi-region trail.' end as reason,
  '' as region,
  account_id
from account
