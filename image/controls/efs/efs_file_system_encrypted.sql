select
  arn as resource,
  case when encrypted then 'ok' else 'alarm' end as status,
  'File system ' || file_system_id || coalesce(' (' || name || ')', '')
    || case when encrypted then ' is encrypted at rest with ' || coalesce(kms_key_id, 'a KMS key') || '.'
            else ' is not encrypted at rest; encryption can only be chosen when a file system is created.' end as reason,
  region,
  account_id
from aws_efs_file_system
where life_cycle_state is distinct from 'deleted' and life_cycle_state is distinct from 'deleting'
