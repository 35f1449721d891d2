-- Statement, Action and Resource may each be one value or a list; what a
-- statement grants is iam_grant's reading. Full administration is every
-- action on every resource; grants of all but a few actions or resources
-- are iam_policy_no_broad_notaction's.
with statements as (
  select p.arn, st.statement, st.position
  from aws_iam_policy p
  cross join lateral jsonb_array_elements(
    case jsonb_typeof(p.document -> 'Statement')
      when 'array' then p.document -> 'Statement'
      when 'object' then jsonb_build_array(p.document -> 'Statement')
      else '[]'::jsonb end) with ordinality as st(statement, position)
),
admin as (
  select arn, string_agg('statement ' || coalesce(statement ->> 'Sid', '#' || position), ', ' order by position)
           as statements
  from statements
  where iam_grant(statement) = 'full_admin'
  group by arn
)
select
  p.arn as resource,
  case when a.arn is null then 'ok' else 'alarm' end as status,
  case when a.arn is null then 'Customer-managed policy ' || p.name || ' grants no full administrative access.'
       else 'Customer-managed policy ' || p.name || ' (' || case coalesce(p.attachment_count, 0) when 0 then 'not attached'
         when 1 then 'attached once' else 'attached ' || p.attachment_count || ' times' end
         || ') allows every action on every resource: ' || a.statements || '.' end as reason,
  p.region,
  p.account_id
from aws_iam_policy p
left join admin a on a.arn = p.arn
