select
  arn as resource,
  case when node_to_node_encryption then 'ok' else 'alarm' end as status,
  'Domain ' || domain_name
    || case when node_to_node_encryption then ' encrypts the traffic between its nodes with TLS.'
            else ' sends data between its nodes unencrypted.' end as reason,
  region,
  account_id
from aws_opensearch_domain
where not deleted
