select
  arn as resource,
  case when encrypted then 'ok' else 'alarm' end as status,
  'Volume ' || volume_id || coalesce(' (' || name || ')', '')
    || case when encrypted then ' is encrypted with ' || coalesce(kms_key_id, 'a KMS key') || '.'
            else ' is not encrypted.' end as reason,
  region,
  account_id
from aws_ebs_volume
where state not in ('deleting', 'deleted')
