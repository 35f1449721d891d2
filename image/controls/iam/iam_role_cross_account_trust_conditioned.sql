-- A principal names a whole account when it is a bare 12-digit account id
-- or that account's :root ARN; a named role or user is narrower.
with statements as (
  select r.arn, r.account_id, st.statement
  from aws_iam_role r
  cross join lateral jsonb_array_elements(
    case jsonb_typeof(r.assume_role_policy -> 'Statement')
      when 'array' then r.assume_role_policy -> 'Statement'
      when 'object' then jsonb_build_array(r.assume_role_policy -> 'Statement')
      else '[]'::jsonb end) as st(statement)
  where not r.is_service_linked and st.statement ->> 'Effect' = 'Allow'
    and coalesce(st.statement -> 'Condition', '{}'::jsonb) in ('{}'::jsonb, 'null'::jsonb)
),
principals as (
  select s.arn, s.account_id,
    substring(p.principal #>> '{}' from '^(?:arn:aws[a-z-]*:iam::)?([0-9]{12})(?::root)?$') as trusted_account
  from statements s
  cross join lateral jsonb_array_elements(
    case jsonb_typeof(s.statement -> 'Principal' -> 'AWS')
      when 'array' then s.statement -> 'Principal' -> 'AWS'
      when 'string' then jsonb_build_array(s.statement -> 'Principal' -> 'AWS')
      else '[]'::jsonb end) as p(principal)
),
unconditioned as (
  select arn, string_agg(distinct trusted_account, ', ') as accounts
  from principals
  where trusted_account is not null and trusted_account <> account_id
  group by arn
)
select
  r.arn as resource,
  case when u.arn is null then 'ok' else 'alarm' end as status,
  case when u.arn is null
         then 'IAM role ' || r.name || ' trusts no other whole account without a condition.'
       else 'IAM role ' || r.name || ' trusts the whole account ' || u.accounts
         || ' without any condition (no sts:ExternalId, aws:PrincipalArn or other restriction): every identity there that may call sts:AssumeRole can assume it.'
  end as reason,
  r.region,
  r.account_id
from aws_iam_role r
left join unconditioned u on u.arn = r.arn
where not r.is_service_linked
