select
  arn as resource,
  case when kms_master_key_id is not null then 'ok' else 'alarm' end as status,
  'Topic ' || topic_name
    || case when kms_master_key_id is not null then ' encrypts messages at rest with KMS key ' || kms_master_key_id || '.'
            else ' does not encrypt messages at rest.' end as reason,
  region,
  account_id
from aws_sns_topic
