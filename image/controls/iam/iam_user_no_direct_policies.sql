with users as (
  select arn, name, region, account_id,
    (select string_agg(p ->> 'PolicyName', ', ' order by p ->> 'PolicyName')
       from jsonb_array_elements(coalesce(attached_policies, '[]'::jsonb)) p) as attached,
    (select string_agg(p ->> 'PolicyName', ', ' order by p ->> 'PolicyName')
       from jsonb_array_elements(coalesce(inline_policies, '[]'::jsonb)) p) as inline
  from aws_iam_user
)
select
  arn as resource,
  case when attached is null and inline is null then 'ok' else 'alarm' end as status,
  case when attached is null and inline is null
         then 'IAM user ' || name || ' has no policy of its own; its permissions come from its groups.'
       else 'IAM user ' || name || ' has policies of its own: '
         || concat_ws('; ', 'attached managed policies ' || attached, 'inline policies ' || inline) || '.' end as reason,
  region,
  account_id
from users
