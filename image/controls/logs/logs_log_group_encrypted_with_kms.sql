select
  arn as resource,
  case when kms_key_id is not null then 'ok' else 'alarm' end as status,
  case when kms_key_id is not null then 'Log group ' || name || ' is encrypted with KMS key ' || kms_key_id || '.'
       else 'Log group ' || name || ' is encrypted only with keys that CloudWatch Logs manages.' end as reason,
  region,
  account_id
from aws_logs_log_group
