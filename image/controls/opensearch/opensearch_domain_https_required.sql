-- TLS policies that require TLS 1.2 or later, from the OpenSearch Service
-- API's TLSSecurityPolicy values; Policy-Min-TLS-1-0-2019-07 still takes
-- TLS 1.0 and 1.1.
with modern_policy(name) as (values ('Policy-Min-TLS-1-2-2019-07'), ('Policy-Min-TLS-1-2-PFS-2023-10'))
select
  arn as resource,
  case when enforce_https and tls_security_policy in (select name from modern_policy) then 'ok' else 'alarm' end as status,
  'Domain ' || domain_name
    || case when not enforce_https then ' accepts requests over plain HTTP.'
            when tls_security_policy in (select name from modern_policy)
              then ' requires HTTPS with TLS 1.2 or later (' || tls_security_policy || ').'
            else ' requires HTTPS but still accepts TLS 1.0 and 1.1 (' || coalesce(tls_security_policy, 'no TLS policy')
                 || ').' end as reason,
  region,
  account_id
from aws_opensearch_domain
where not deleted
