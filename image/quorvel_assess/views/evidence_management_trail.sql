-- Every trail once: from its home region when that region was assessed
-- (its status and event selectors are asked there), else from a copy seen
-- in another region, which tells neither whether it logs nor what it
-- selects (null).
--
-- A trail records every management event, read and write, when its basic
-- selectors include management events with ReadWriteType All (or ReadOnly
-- and WriteOnly together) and exclude no event source; or when advanced
-- selectors on eventCategory Management, filtering on readOnly at most,
-- together take readOnly true and false. Any other field of a management
-- selector (eventSource above all, with any operator) leaves events out.
with basic as (
  select s.arn,
         coalesce((e ->> 'IncludeManagementEvents')::boolean, true) as includes,
         coalesce(e ->> 'ReadWriteType', 'All') as read_write,
         coalesce(e -> 'ExcludeManagementEventSources', '[]'::jsonb) as excluded
  from aws_cloudtrail_event_selectors s
  cross join lateral jsonb_array_elements(coalesce(s.event_selectors, '[]'::jsonb)) as e
),
advanced as (
  select s.arn, a -> 'FieldSelectors' as fields
  from aws_cloudtrail_event_selectors s
  cross join lateral jsonb_array_elements(coalesce(s.advanced_event_selectors, '[]'::jsonb)) as a
  where exists (select 1 from jsonb_array_elements(a -> 'FieldSelectors') f
                where f ->> 'Field' = 'eventCategory' and f -> 'Equals' ? 'Management')
),
advanced_reach as (
  select arn,
         (select string_agg(distinct f ->> 'Field', ', ') from jsonb_array_elements(fields) f
          where f ->> 'Field' not in ('eventCategory', 'readOnly')) as narrowing_fields,
         not exists (select 1 from jsonb_array_elements(fields) f
                     where f ->> 'Field' = 'readOnly' and not coalesce(f -> 'Equals' ? 'true', false)) as takes_read,
         not exists (select 1 from jsonb_array_elements(fields) f
                     where f ->> 'Field' = 'readOnly' and not coalesce(f -> 'Equals' ? 'false', false)) as takes_write
  from advanced
),
coverage as (
  select s.arn,
         exists (select 1 from basic b where b.arn = s.arn and b.includes and b.excluded = '[]'::jsonb
                                            and b.read_write in ('All', 'ReadOnly'))
      or exists (select 1 from advanced_reach r where r.arn = s.arn and r.narrowing_fields is null and r.takes_read)
           as reads,
         exists (select 1 from basic b where b.arn = s.arn and b.includes and b.excluded = '[]'::jsonb
                                            and b.read_write in ('All', 'WriteOnly'))
      or exists (select 1 from advanced_reach r where r.arn = s.arn and r.narrowing_fields is null and r.takes_write)
           as writes,
         (select string_agg(distinct source, ', ' order by source) from basic b
          cross join lateral jsonb_array_elements_text(b.excluded) as source
          where b.arn = s.arn and b.includes) as excluded_sources,
         (select string_agg(distinct r.narrowing_fields, ', ') from advanced_reach r where r.arn = s.arn)
           as narrowing_fields
  from aws_cloudtrail_event_selectors s
),
trail as (
  select distinct on (t.arn) t.*
  from aws_cloudtrail_trail t
  order by t.arn, t.is_shadow
)
select
  t.account_id,
  t.arn,
  t.name,
  t.home_region,
  t.owner_account,
  t.is_organization_trail,
  t.is_multi_region_trail,
  not t.is_shadow as seen_from_home,
  st.is_logging,
  c.reads and c.writes as records_all_management_events,
  case when c.arn is null or (c.reads and c.writes) then null
       when c.excluded_sources is not null then 'leaves out the management events of ' || c.excluded_sources
       when c.narrowing_fields is not null
         then 'selects management events by ' || c.narrowing_fields || ' as well, which leaves some out'
       when c.reads then 'records only read-only management events'
       when c.writes then 'records only write management events'
       else 'records no management events' end as management_events_gap,
  t.is_multi_region_trail and st.is_logging and c.reads and c.writes as qualifies,
  t.cloudwatch_logs_log_group_arn as log_group_arn,
  split_part(t.cloudwatch_logs_log_group_arn, ':', 5) as log_group_account,
  t.cloudwatch_logs_region as log_group_region,
  t.cloudwatch_logs_log_group_name as log_group_name
from trail t
left join aws_cloudtrail_trail_status st on st.arn = t.arn and st.region = t.region and not t.is_shadow
left join coverage c on c.arn = t.arn and not t.is_shadow
