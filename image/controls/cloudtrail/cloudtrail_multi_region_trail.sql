-- A trail counts when it applies to every region, is logging and records
-- every management event, read and write, from every event source
-- (evidence_management_trail). A trail whose status or selectors could not
-- be read leaves the verdict open unless another trail settles it; an
-- organisation trail seen from a member account is the management
-- account's to fix.
with judged as (
  select t.*, coalesce(' (an organisation trail managed by account ' || t.managed_by || ')', '') as owner
  from evidence_management_trail t
  where t.is_multi_region_trail
),
account as (
  select c.account_id, min(c.partition) as partition,
         string_agg(t.name || t.owner, ', ' order by t.name) filter (where t.qualifies) as good,
         string_agg(t.name || t.owner || case
             when not t.settings_read
               then '''s status or event selectors could not be read (home region ' || t.home_region || ')'
             when not t.is_logging then ' is not logging'
             else ' ' || t.management_events_gap end,
           '; ' order by t.name) filter (where not coalesce(t.qualifies, false)) as flawed,
         coalesce(bool_or(t.arn is not null and not t.settings_read), false) as unknown,
         string_agg(distinct t.managed_by, ', ') filter (where not coalesce(t.qualifies, false)) as managed_by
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
       when flawed is not null then 'No multi-region trail both logs and records every management event: ' || flawed || '.'
            || coalesce(' This account cannot change the organisation''s trail: raise it with the administrators of '
                        || 'account ' || managed_by || '.', '')
       else 'Account ' || account_id || ' has no multi-region trail.' end as reason,
  '' as region,
  account_id
from account
