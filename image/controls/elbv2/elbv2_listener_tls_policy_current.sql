-- The versions a policy allows come from AWS (aws_elbv2_ssl_policy), so
-- new policies need no change here.
select
  l.arn as resource,
  case when p.name is null then 'info'
       when p.ssl_protocols && array['SSLv3', 'TLSv1', 'TLSv1.1'] then 'alarm'
       else 'ok' end as status,
  'Listener ' || l.protocol || ':' || coalesce(l.port::text, '?') || ' of load balancer '
    || coalesce(l.load_balancer_name, l.load_balancer_arn) || ' uses ' || coalesce(l.ssl_policy, 'no security policy')
    || case when p.name is null then ', a policy that DescribeSSLPolicies does not list.'
            when p.ssl_protocols && array['SSLv3', 'TLSv1', 'TLSv1.1']
              then ', which allows ' || array_to_string(array(select v from unnest(p.ssl_protocols) v
                                                             where v in ('SSLv3', 'TLSv1', 'TLSv1.1') order by v), ', ') || '.'
            else ', which allows only ' || array_to_string(p.ssl_protocols, ', ') || '.' end as reason,
  l.region,
  l.account_id
from aws_elbv2_listener l
left join aws_elbv2_ssl_policy p on p.name = l.ssl_policy and p.region = l.region and p.account_id = l.account_id
where l.protocol in ('HTTPS', 'TLS')
