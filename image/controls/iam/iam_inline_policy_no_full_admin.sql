-- Same test as iam_policy_no_full_admin, over the inline policies of every
-- user, group and role; one row per identity that has inline policies.
with identities as (
  select arn, 'IAM user ' || name as label, inline_policies, region, account_id from aws_iam_user
  union all
  select arn, 'IAM group ' || name, inline_policies, region, account_id from aws_iam_group
  union all
  select arn, 'IAM role ' || name, inline_policies, region, account_id from aws_iam_role
),
policies as (
  select i.arn, p.policy ->> 'PolicyName' as policy_name, p.policy -> 'PolicyDocument' as document
  from identities i
  cross join lateral jsonb_array_elements(coalesce(i.inline_policies, '[]'::jsonb)) as p(policy)
),
statements as (
  select pol.arn, pol.policy_name, st.statement,
    case when st.statement -> 'Action' is null then '[]'::jsonb
         when jsonb_typeof(st.statement -> 'Action') = 'array' then st.statement -> 'Action'
         else jsonb_build_array(st.statement -> 'Action') end as actions,
    case when st.statement -> 'Resource' is null then '[]'::jsonb
         when jsonb_typeof(st.statement -> 'Resource') = 'array' then st.statement -> 'Resource'
         else jsonb_build_array(st.statement -> 'Resource') end as resources
  from policies pol
  cross join lateral jsonb_array_elements(
    case jsonb_typeof(pol.document -> 'Statement')
      when 'array' then pol.document -> 'Statement'
      when 'object' then jsonb_build_array(pol.document -> 'Statement')
      else '[]'::jsonb end) as st(statement)
),
admin as (
  select arn, string_agg(distinct policy_name, ', ') as policy_names
  from statements
  where statement ->> 'Effect' = 'Allow'
    and (statement ? 'NotResource' or resources ? '*')
    and (statement ? 'NotAction' or actions ?| array['*', '*:*'])
  group by arn
)
select
  i.arn as resource,
  case when a.arn is null then 'ok' else 'alarm' end as status,
  case when a.arn is null
         then i.label || ' has ' || jsonb_array_length(i.inline_policies)
           || ' inline policy(ies), none of which grants full administrative access.'
       else i.label || ' has inline policies that allow every action on every resource: ' || a.policy_names || '.'
  end as reason,
  i.region,
  i.account_id
from identities i
left join admin a on a.arn = i.arn
where jsonb_array_length(coalesce(i.inline_policies, '[]'::jsonb)) > 0
