-- Each region: its recorder records every supported resource type (no
-- exclusions, no chosen list), is on, and did not fail its last recording.
-- The account (one more row): IAM's global resource types, which AWS
-- Config records only where asked (one region is enough), are recorded by a
-- working recorder of some assessed region: one that records every type
-- with includeGlobalResourceTypes, excludes none of them, or lists them all.
with iam_types(types) as (
  values (array['AWS::IAM::User', 'AWS::IAM::Group', 'AWS::IAM::Role', 'AWS::IAM::Policy'])
),
recorder as (
  select r.region, r.account_id, r.region_arn, r.name, r.all_supported, r.recording_strategy,
         r.include_global_resource_types, r.resource_types,
         cardinality(r.resource_types) as type_count, r.excluded_resource_types,
         s.recording, lower(s.last_status) as last_status, s.last_error_code,
         r.name is not null and s.recording and lower(s.last_status) is distinct from 'failure' as working
  from aws_config_recorder r
  left join aws_config_recorder_status s on s.region = r.region and s.name = r.name
),
global_types as (
  select r.account_id, min(split_part(r.region_arn, ':', 2)) as partition,
         string_agg(r.region, ', ' order by r.region) filter (
           where r.working and (
             (r.all_supported and r.include_global_resource_types)
             or (r.recording_strategy = 'EXCLUSION_BY_RESOURCE_TYPES'
                 and not coalesce(r.excluded_resource_types, '{}') && i.types)
             or (not r.all_supported and coalesce(r.recording_strategy, 'INCLUSION_BY_RESOURCE_TYPES')
                   = 'INCLUSION_BY_RESOURCE_TYPES' and coalesce(r.resource_types, '{}') @> i.types))) as regions
  from recorder r
  cross join iam_types i
  group by r.account_id
)
select
  region_arn as resource,
  case when name is not null and all_supported and recording and last_status is distinct from 'failure' then 'ok'
       else 'alarm' end as status,
  case when name is null then 'Region ' || region || ' has no AWS Config recorder.'
       when not all_supported and recording_strategy = 'EXCLUSION_BY_RESOURCE_TYPES'
         then 'Recorder ' || name || ' in ' || region || ' leaves out ' || array_to_string(excluded_resource_types, ', ') || '.'
       when not all_supported then 'Recorder ' || name || ' in ' || region || ' records only ' || type_count || ' chosen resource types.'
       when recording is null then 'Recorder ' || name || ' in ' || region || ' records every resource type, but its status could not be read.'
       when not recording then 'Recorder ' || name || ' in ' || region || ' records every resource type but is stopped.'
       when last_status = 'failure' then 'Recorder ' || name || ' in ' || region || ' is on, but its last recording failed: ' || coalesce(last_error_code, 'no error code') || '.'
       else 'Recorder ' || name || ' records every resource type in ' || region || ' and is on.' end as reason,
  region,
  account_id
from recorder
union all
select
  'arn:' || partition || ':config::' || account_id,
  case when regions is not null then 'ok' else 'alarm' end,
  case when regions is not null
         then 'IAM''s global resource types (users, groups, roles, policies) are recorded in ' || regions || '.'
       else 'No working recorder of the assessed regions records IAM''s global resource types (users, groups, '
            || 'roles, policies): changes to identities and their permissions leave no configuration history.' end,
  '',
  account_id
from global_types
