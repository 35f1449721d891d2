-- Anyone can query a domain when it has a public endpoint, its access
-- policy lets anyone in, and no fine-grained access control asks callers
-- to sign in (or it lets anonymous callers in). With fine-grained access
-- control an open access policy is AWS's own recommended set-up.
select
  arn as resource,
  case when not in_vpc and jsonb_array_length(coalesce(public_statements, '[]'::jsonb)) > 0
            and (not fine_grained_access_control or anonymous_auth_enabled) then 'alarm' else 'ok' end as status,
  'Domain ' || domain_name
    || case when in_vpc then ' is reachable only from ' || coalesce('VPC ' || vpc_id, 'its VPC') || '.'
            when jsonb_array_length(coalesce(public_statements, '[]'::jsonb)) = 0
              then ' lets in only the principals or addresses its access policy names.'
            when fine_grained_access_control and not anonymous_auth_enabled
              then ' has an open access policy, but fine-grained access control makes every caller sign in.'
            else ' can be queried by anyone on the internet: its access policy lets anyone call '
                 || (select string_agg(a, ', ' order by a) from (
                       select distinct jsonb_array_elements_text(s -> 'actions') as a
                       from jsonb_array_elements(public_statements) as s) as actions)
                 || case when anonymous_auth_enabled then ', and fine-grained access control admits anonymous callers.'
                         else ', and no fine-grained access control asks callers to sign in.' end end as reason,
  region,
  account_id
from aws_opensearch_domain
where not deleted
