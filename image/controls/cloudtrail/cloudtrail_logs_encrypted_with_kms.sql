select
  arn as resource,
  case when kms_key_id is not null then 'ok' else 'alarm' end as status,
  case when kms_key_id is not null then 'Trail ' || name || ' encrypts its log files with KMS key ' || kms_key_id || '.'
       else 'Trail ' || name || ' leaves its log files encrypted with S3-managed keys only.' end as reason,
  region,
  account_id
from aws_cloudtrail_trail
where not is_shadow
