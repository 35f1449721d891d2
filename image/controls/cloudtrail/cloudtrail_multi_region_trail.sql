-- Management events are recorded, read and write, by a basic selector
-- with IncludeManagementEvents and ReadWriteType All, or by an advanced
-- selector on eventCategory Management that does not narrow readOnly.
with selectors as (
  select s.arn,
         exists (select 1 from jsonb_array_elements(s.event_selectors) as e
                 where (e ->> 'IncludeManagementEvents')::boolean and e ->> 'ReadWriteType' = 'All')
      or exists (select 1 from jsonb_array_elements(s.advanced_event_selectors) as a
                 where exists (select 1 from jsonb_array_elements(a -> 'FieldSelectors') as f
                               where f ->> 'Field' = 'eventCategory' and f -> 'Equals' ? 'Management')
                   and not exists (select 1 from jsonb_array_elements(a -> 'FieldSelectors') as f
                                   where f ->> 'Field' = 'readOnly')) as records_management
  from aws_cloudtrail_event_selectors s
),
-- Each multi-region trail once: from its home region where that region was
-- assessed (its status and selectors are asked there), else from a copy.
trail as (
  select distinct on (t.arn) t.account_id, t.name, t.home_region, t.is_shadow, st.is_logging, s.records_management
  from aws_cloudtrail_trail t
  left join aws_cloudtrail_trail_status st on st.arn = t.arn and st.region = t.region
  left join selectors s on s.arn = t.arn
  where t.is_multi_region_trail
  order by t.arn, t.is_shadow
),
account as (
  select c.account_id, min(c.partition) as partition,
         string_agg(t.name, ', ' order by t.name) filter (where t.is_logging and t.records_management) as good,
         string_agg(t.name || case when t.is_shadow then ' has its home in ' || t.home_region || ', which was not assessed'
                                   when t.is_logging is null or t.records_management is null then '''s settings could not be read'
                                   when not t.is_logging then ' is not logging'
                                   else ' does not record all management events, read and write' end,
                    '; ' order by t.name)
           filter (where not (coalesce(t.is_logging, false) and coalesce(t.records_management, false))) as flawed
  from (select distinct account_id, partition from aws_cloudtrail_region) as c
  left join trail t on t.account_id = c.account_id
  group by c.account_id
)
select
  'arn:' || partition || ':cloudtrail::' || account_id as resource,
  case when good is not null then 'ok' else 'alarm' end as status,
  case when good is not null then 'Multi-region trail ' || good || ' is logging and records all management events.'
       when flawed is not null then 'No multi-region trail both logs and records all management events: ' || flawed || '.'
       else 'Account ' || account_id || ' has no multi-region trail.' end as reason,
  '' as region,
  account_id
from account
