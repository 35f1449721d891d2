-- Statement, Action, NotAction and Resource may each be one value or a list.
-- An Allow statement grants full administration when it covers every
-- resource (Resource "*" or NotResource) and every action ("*", "*:*") or
-- every action but those a NotAction lists.
with statements as (
  select p.arn, st.statement, st.position,
    case when st.statement -> 'Action' is null then '[]'::jsonb
         when jsonb_typeof(st.statement -> 'Action') = 'array' then st.statement -> 'Action'
         else jsonb_build_array(st.statement -> 'Action') end as actions,
    case when st.statement -> 'Resource' is null then '[]'::jsonb
         when jsonb_typeof(st.statement -> 'Resource') = 'array' then st.statement -> 'Resource'
         else jsonb_build_array(st.statement -> 'Resource') end as resources
  from aws_iam_policy p
  cross join lateral jsonb_array_elements(
    case jsonb_typeof(p.document -> 'Statement')
      when 'array' then p.document -> 'Statement'
      when 'object' then jsonb_build_array(p.document -> 'Statement')
      else '[]'::jsonb end) with ordinality as st(statement, position)
),
admin as (
  select arn,
    string_agg('statement ' || coalesce(statement ->> 'Sid', '#' || position) || ' allows '
      || case when statement ? 'NotAction' then 'every action except ' || (statement -> 'NotAction')::text
              else 'every action' end
      || case when statement ? 'NotResource' then ' on every resource except ' || (statement -> 'NotResource')::text
              else ' on every resource' end, '; ' order by position) as statements
  from statements
  where statement ->> 'Effect' = 'Allow'
    and (statement ? 'NotResource' or resources ? '*')
    and (statement ? 'NotAction' or actions ?| array['*', '*:*'])
  group by arn
)
select
  p.arn as resource,
  case when a.arn is null then 'ok' else 'alarm' end as status,
  case when a.arn is null then 'Customer-managed policy ' || p.name || ' grants no full administrative access.'
       else 'Customer-managed policy ' || p.name || ' (' || case coalesce(p.attachment_count, 0) when 0 then 'not attached'
         when 1 then 'attached once' else 'attached ' || p.attachment_count || ' times' end
         || ') grants full administrative access: ' || a.statements || '.' end as reason,
  p.region,
  p.account_id
from aws_iam_policy p
left join admin a on a.arn = p.arn
