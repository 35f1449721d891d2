select
  arn as resource,
  case when encrypted then 'ok' else 'alarm' end as status,
  'Snapshot ' || snapshot_id || coalesce(' (' || name || ')', '') || coalesce(' of ' || volume_id, '')
    || case when encrypted then ' is encrypted.' else ' is not encrypted.' end as reason,
  region,
  account_id
from aws_ebs_snapshot
