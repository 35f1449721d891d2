-- A region is recorded when its recorder records every supported resource
-- type, is on, and did not fail its last recording.
with recorder as (
  select r.region, r.account_id, r.region_arn, r.name, r.all_supported, r.recording_strategy,
         cardinality(r.resource_types) as type_count, r.excluded_resource_types,
         s.recording, lower(s.last_status) as last_status, s.last_error_code
  from aws_config_recorder r
  left join aws_config_recorder_status s on s.region = r.region and s.name = r.name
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
