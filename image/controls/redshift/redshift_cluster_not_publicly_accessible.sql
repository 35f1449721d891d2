select
  arn as resource,
  case when publicly_accessible then 'alarm' else 'ok' end as status,
  'Cluster ' || cluster_identifier
    || case when publicly_accessible
              then ' is publicly accessible: its endpoint has a public address, and only its security groups stand '
                   || 'between the internet and the database.'
            else ' is reachable only from inside its VPC.' end as reason,
  region,
  account_id
from aws_redshift_cluster
