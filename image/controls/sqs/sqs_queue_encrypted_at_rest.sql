select
  arn as resource,
  case when kms_master_key_id is not null or sqs_managed_sse_enabled then 'ok' else 'alarm' end as status,
  'Queue ' || queue_name
    || case when kms_master_key_id is not null then ' encrypts messages at rest with KMS key ' || kms_master_key_id || '.'
            when sqs_managed_sse_enabled then ' encrypts messages at rest with keys SQS manages (SSE-SQS).'
            else ' does not encrypt messages at rest.' end as reason,
  region,
  account_id
from aws_sqs_queue
