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
-- Each multi-region trail once: from the copy whose status was read (its
-- home region's, or the shadow asked about by ARN when the home region was
-- not assessed), the home copy first.
trail as (
  select distinct on (t.arn) t.account_id, t.name, t.home_region, t.is_shadow, st.is_logging, s.records_management,
         case when t.is_organization_trail and t.owner_account <> t.account_id then t.owner_account end as managed_by
  from aws_cloudtrail_trail t
  left join aws_cloudtrail_trail_status st on st.arn = t.arn and st.region = t.region
  left join selectors s on s.arn = t.arn
  where t.is_multi_region_trail
  order by t.arn, st.is_logging is null, t.is_shadow
),
judged as (
  select t.*,
         t.is_logging is null or (t.is_logging and t.records_management is null) as unknown,
         coalesce(' (an organisation trail managed by account ' || t.managed_by || ')', '') as owner
  from trail t
),
account as (
  select c.account_id, min(c.partition) as partition,
         string_agg(t.name || t.owner, ', ' order by t.name) filter (where t.is_logging and t.records_management) as good,
         string_agg(t.name || t.owner || case when t.unknown
                                                then '''s status or event selectors could not be read (home region '
                                                     || t.home_region || ')'
                                              when not t.is_logging then ' is not logging'
                                              else ' does not record all management events, read and write' end,
                    '; ' order by t.name)
           filter (where not coalesce(t.is_logging and t.records_management, false)) as flawed,
         bool_or(t.unknown) as unknown,
         string_agg(distinct t.managed_by, ', ') filter (where not coalesce(t.is_logging and t.records_management, false))
           as managed_by
  from (select distinct account_id, partition from aws_cloudtrail_region) as c
  left join judged t on t.account_id = c.account_id
  group by c.account_id
)
select
  'arn:' || partition || ':cloudtrail::' || account_id as resource,
  case when good is not null then 'ok' when unknown then 'error' else 'alarm' end as status,
  case when good is not null then 'Multi-region trail ' || good || ' is logging and records all management events.'
       when unknown then 'Not decided: ' || flawed || '. Fix: include the trail''s home region in the assessment, and let '
                         || 'the identity call cloudtrail:GetTrailStatus and cloudtrail:GetEventSelectors.'
       when flawed is not null then 'No multi-region trail both logs and records all management events: ' || flawed || '.'
            || coalesce(' This account cannot change the organisation''s trail: raise it with the administrators of '
                        || 'account ' || managed_by || '.', '')
       else 'Account ' || account_id || ' has no multi-region trail.' end as reason,
  '' as region,
  account_id
from account
