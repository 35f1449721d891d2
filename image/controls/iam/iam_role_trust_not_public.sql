-- An Allow statement of a trust policy is open to everyone when its
-- Principal is "*" (or {"AWS": "*"}), or when it uses NotPrincipal, and no
-- condition names the caller's organization, account, ARN or user id.
with statements as (
  select r.arn, st.statement, st.position
  from aws_iam_role r
  cross join lateral jsonb_array_elements(
    case jsonb_typeof(r.assume_role_policy -> 'Statement')
      when 'array' then r.assume_role_policy -> 'Statement'
      when 'object' then jsonb_build_array(r.assume_role_policy -> 'Statement')
      else '[]'::jsonb end) with ordinality as st(statement, position)
  where not r.is_service_linked and st.statement ->> 'Effect' = 'Allow'
),
open_statements as (
  select s.arn, s.statement, s.position
  from statements s
  where (s.statement ? 'NotPrincipal'
      or s.statement -> 'Principal' = '"*"'::jsonb
      or s.statement -> 'Principal' -> 'AWS' = '"*"'::jsonb
      or (jsonb_typeof(s.statement -> 'Principal' -> 'AWS') = 'array' and s.statement -> 'Principal' -> 'AWS' ? '*'))
    and not exists (
      select 1
      from jsonb_each(case jsonb_typeof(s.statement -> 'Condition') when 'object' then s.statement -> 'Condition'
                           else '{}'::jsonb end) as operator(name, body)
      cross join lateral jsonb_object_keys(case jsonb_typeof(operator.body) when 'object' then operator.body
                                                else '{}'::jsonb end) as condition_key
      where lower(condition_key) in ('aws:principalorgid', 'aws:principalorgpaths', 'aws:principalaccount',
                                     'aws:principalarn', 'aws:userid'))
),
open_roles as (
  select arn, string_agg(coalesce(statement ->> 'Sid', '#' || position), ', ' order by position) as statements
  from open_statements
  group by arn
)
select
  r.arn as resource,
  case when o.arn is null then 'ok' else 'alarm' end as status,
  case when o.arn is null then 'The trust policy of IAM role ' || r.name || ' does not let every AWS principal assume it.'
       else 'The trust policy of IAM role ' || r.name || ' lets any principal of any AWS account assume it (statement '
         || o.statements || ': Principal "*" or NotPrincipal, with no condition on the caller''s organization, account or ARN).'
  end as reason,
  r.region,
  r.account_id
from aws_iam_role r
left join open_roles o on o.arn = r.arn
where not r.is_service_linked
