select
  access_key_id as resource,
  case when create_date < now() - interval '90 days' then 'alarm' else 'ok' end as status,
  'Active access key ' || access_key_id || ' of IAM user ' || user_name || ' was created on '
    || to_char(create_date at time zone 'UTC', 'YYYY-MM-DD') || ', '
    || case ((now() at time zone 'UTC')::date - (create_date at time zone 'UTC')::date) when 0 then 'today' when 1 then '1 day ago' else ((now() at time zone 'UTC')::date - (create_date at time zone 'UTC')::date) || ' days ago' end
    || case when create_date < now() - interval '90 days' then ': it has not been rotated for more than 90 days.'
            else '.' end as reason,
  region,
  account_id
from aws_iam_access_key
where status = 'Active'
