-- Every trail once, from the copy whose status was read: its home
-- region's, or, when the home region was not assessed, the copy the
-- collection asked about by ARN; where neither could be read, whether it
-- logs and what it selects are null (settings_read false), and the
-- collection's error rows say why. An organisation trail seen from a member
-- account is the management account's to change (managed_by).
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
  select s.arn, s.region,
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
  select distinct on (t.arn) t.*, st.is_logging
  from aws_cloudtrail_trail t
  left join aws_cloudtrail_trail_status st on st.arn = t.arn and st.region = t.region
  order by t.arn, st.is_logging is null, t.is_shadow
)
select
  t.account_id,
  t.arn,
  t.name,
  t.home_region,
  t.owner_account,
  t.is_organization_trail,
  t.is_multi_region_trail,
  case when t.is_organization_trail and t.owner_account <> t.account_id then t.owner_account end as managed_by,
  t.is_logging is not null and c.arn is not null as settings_read,
  t.is_logging,
  c.reads and c.writes as records_all_management_events,
  case when c.arn is null or (c.reads and c.writes) then null
       when c.excluded_sources is not null then 'leaves out the management events of ' || c.excluded_sources
       when c.narrowing_fields is not null
         then 'selects management events by ' || c.narrowing_fields || ' as well, which leaves some out'
       when c.reads then 'records only read-only management events'
       when c.writes then 'records only write management events'
       else 'records no management events' end as management_events_gap,
  t.is_multi_region_trail and t.is_logging and c.reads and c.writes as qualifies,
  t.cloudwatch_logs_log_group_arn as log_group_arn,
  split_part(t.cloudwatch_logs_log_group_arn, ':', 5) as log_group_account,
  t.cloudwatch_logs_region as log_group_region,
  t.cloudwatch_logs_log_group_name as log_group_name
from trail t
left join coverage c on c.arn = t.arn and c.region = t.region
