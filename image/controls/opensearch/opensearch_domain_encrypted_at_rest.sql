select
  arn as resource,
  case when encrypted_at_rest then 'ok' else 'alarm' end as status,
  'Domain ' || domain_name
    || case when encrypted_at_rest then ' encrypts its data at rest with ' || coalesce(kms_key_id, 'a KMS key') || '.'
            else ' keeps its indices, logs and snapshots unencrypted at rest.' end as reason,
  region,
  account_id
from aws_opensearch_domain
where not deleted
