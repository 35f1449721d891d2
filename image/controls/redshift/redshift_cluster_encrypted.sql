select
  arn as resource,
  case when encrypted then 'ok' else 'alarm' end as status,
  'Cluster ' || cluster_identifier
    || case when encrypted then ' encrypts its data and snapshots at rest with ' || coalesce(kms_key_id, 'a KMS key') || '.'
            else ' keeps its data and snapshots unencrypted at rest.' end as reason,
  region,
  account_id
from aws_redshift_cluster
