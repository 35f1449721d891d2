with support_roles as (
  select r.account_id, string_agg(r.name, ', ' order by r.name) as names
  from aws_iam_role r
  where exists (select 1 from jsonb_array_elements(coalesce(r.attached_policies, '[]'::jsonb)) p
                where p ->> 'PolicyArn' ~ '^arn:[a-z-]+:iam::aws:policy/AWSSupportAccess$')
  group by r.account_id
)
select
  'arn:' || split_part(s.arn, ':', 2) || ':::' || s.account_id as resource,
  case when r.names is null then 'alarm' else 'ok' end as status,
  case when r.names is null
         then 'Account ' || s.account_id || ' has no IAM role with the AWSSupportAccess policy attached.'
       else 'Account ' || s.account_id || ' has IAM roles for AWS Support: ' || r.names || '.' end as reason,
  s.region,
  s.account_id
from aws_iam_account_summary s
left join support_roles r on r.account_id = s.account_id
