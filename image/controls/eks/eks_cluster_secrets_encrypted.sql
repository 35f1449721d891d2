select
  arn as resource,
  case when 'secrets' = any(encrypted_resources) then 'ok' else 'alarm' end as status,
  'Cluster ' || name
    || case when 'secrets' = any(encrypted_resources) then ' encrypts Kubernetes secrets with a KMS key of its own.'
            else ' keeps Kubernetes secrets without envelope encryption under a KMS key.' end as reason,
  region,
  account_id
from aws_eks_cluster
