select
  arn as resource,
  case when public then 'alarm' else 'ok' end as status,
  'Snapshot ' || snapshot_id || coalesce(' (' || name || ')', '') || coalesce(' of ' || volume_id, '')
    || case when public then ' is public: any AWS account can create a volume from it and read it.'
            else ' is not public.' end as reason,
  region,
  account_id
from aws_ebs_snapshot
