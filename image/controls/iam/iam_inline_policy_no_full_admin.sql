-- Same reading as iam_policy_no_full_admin (iam_grant), over the inline
-- policies of every user, group and role; one row per identity that has
-- inline policies.
with identities as (
  select arn, 'IAM user ' || name as label, inline_policies, region, account_id from aws_iam_user
  union all
  select arn, 'IAM group ' || name, inline_policies, region, account_id from aws_iam_group
  union all
  select arn, 'IAM role ' || name, inline_policies, region, account_id from aws_iam_role
),
statements as (
  select i.arn, p.policy ->> 'PolicyName' as policy_name, st.statement
  from identities i
  cross join lateral jsonb_array_elements(coalesce(i.inline_policies, '[]'::jsonb)) as p(policy)
  cross join lateral jsonb_array_elements(
    case jsonb_typeof(p.policy -> 'PolicyDocument' -> 'Statement')
      when 'array' then p.policy -> 'PolicyDocument' -> 'Statement'
      when 'object' then jsonb_build_array(p.policy -> 'PolicyDocument' -> 'Statement')
      else '[]'::jsonb end) as st(statement)
),
admin as (
  select arn, string_agg(distinct policy_name, ', ') as policy_names
  from statements
  where iam_grant(statement) = 'full_admin'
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
