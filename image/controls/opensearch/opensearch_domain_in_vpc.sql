select
  arn as resource,
  case when in_vpc then 'ok' else 'alarm' end as status,
  'Domain ' || domain_name
    || case when in_vpc then ' is in ' || coalesce('VPC ' || vpc_id, 'a VPC') || ': only that network reaches its endpoint.'
            else ' has a public endpoint' || coalesce(' (' || endpoint || ')', '')
                 || ': anyone on the internet reaches it, and only its access policy stands in the way.' end as reason,
  region,
  account_id
from aws_opensearch_domain
where not deleted
