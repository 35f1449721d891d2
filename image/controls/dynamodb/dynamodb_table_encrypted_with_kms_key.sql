select
  arn as resource,
  case when sse_type = 'KMS' then 'ok' else 'alarm' end as status,
  'Table ' || table_name
    || case when sse_type = 'KMS' then ' is encrypted with KMS key ' || coalesce(kms_master_key_arn, '(not shown)') || '.'
            else ' is encrypted with an AWS owned key, which the account cannot see, audit or control.' end as reason,
  region,
  account_id
from aws_dynamodb_table
