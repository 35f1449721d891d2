select
  arn as resource,
  case when endpoint_public_access then 'alarm' else 'ok' end as status,
  'Cluster ' || name
    || case when not endpoint_public_access then '''s API server endpoint is private to its VPC.'
            when public_access_cidrs && array['0.0.0.0/0', '::/0']
              then '''s API server endpoint is public and open to the whole internet ('
                   || array_to_string(public_access_cidrs, ', ') || ').'
            else '''s API server endpoint is public, limited to ' || cardinality(public_access_cidrs) || ' address range'
                 || case when cardinality(public_access_cidrs) = 1 then '' else 's' end || ': '
                 || array_to_string(public_access_cidrs, ', ') || '.' end as reason,
  region,
  account_id
from aws_eks_cluster
