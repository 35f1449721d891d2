-- Grants of nearly everything (iam_grant: all_but_actions, all_but_resources)
-- in customer-managed policies (one row per policy) and in the inline
-- policies of users, groups and roles (one row per identity that has any).
-- Full administration itself is the two *_no_full_admin controls' finding.
with policies as (
  select arn, 'Customer-managed policy ' || name as label, jsonb_build_array(jsonb_build_object(
           'PolicyName', name, 'PolicyDocument', document)) as documents, region, account_id
  from aws_iam_policy
  union all
  select arn, 'IAM user ' || name, inline_policies, region, account_id from aws_iam_user
  union all
  select arn, 'IAM group ' || name, inline_policies, region, account_id from aws_iam_group
  union all
  select arn, 'IAM role ' || name, inline_policies, region, account_id from aws_iam_role
),
statements as (
  select o.arn, p.policy ->> 'PolicyName' as policy_name, st.statement, st.position
  from policies o
  cross join lateral jsonb_array_elements(coalesce(o.documents, '[]'::jsonb)) as p(policy)
  cross join lateral jsonb_array_elements(
    case jsonb_typeof(p.policy -> 'PolicyDocument' -> 'Statement')
      when 'array' then p.policy -> 'PolicyDocument' -> 'Statement'
      when 'object' then jsonb_build_array(p.policy -> 'PolicyDocument' -> 'Statement')
      else '[]'::jsonb end) with ordinality as st(statement, position)
),
broad as (
  select arn, string_agg(policy_name || ' statement ' || coalesce(statement ->> 'Sid', '#' || position)
                         || case iam_grant(statement)
                              when 'all_but_actions' then ' allows every action except ' || (statement -> 'NotAction')::text
                              else ' allows every action on every resource except ' || (statement -> 'NotResource')::text end,
                         '; ' order by policy_name, position) as statements
  from statements
  where iam_grant(statement) in ('all_but_actions', 'all_but_resources')
  group by arn
)
select
  o.arn as resource,
  case when b.arn is null then 'ok' else 'alarm' end as status,
  case when b.arn is null then o.label || ' grants nothing through NotAction or NotResource on every resource.'
       else o.label || ' grants nearly everything: ' || b.statements || '.' end as reason,
  o.region,
  o.account_id
from policies o
left join broad b on b.arn = o.arn
where jsonb_array_length(coalesce(o.documents, '[]'::jsonb)) > 0
