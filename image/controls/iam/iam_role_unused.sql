select
  arn as resource,
  case when coalesce(last_used_date, create_date) < now() - interval '90 days' then 'alarm' else 'ok' end as status,
  'IAM role ' || name || case
    when last_used_date is null and create_date < now() - interval '90 days'
      then ' has not been used since it was created on ' || to_char(create_date at time zone 'UTC', 'YYYY-MM-DD')
        || ' (AWS reports role use over the last 400 days).'
    when last_used_date is null
      then ' was created on ' || to_char(create_date at time zone 'UTC', 'YYYY-MM-DD')
        || ', less than 90 days ago, and has not been used yet.'
    else ' was last used on ' || to_char(last_used_date at time zone 'UTC', 'YYYY-MM-DD')
      || coalesce(' in ' || last_used_region, '') || ', '
      || case ((now() at time zone 'UTC')::date - (last_used_date at time zone 'UTC')::date) when 0 then 'today' when 1 then '1 day ago' else ((now() at time zone 'UTC')::date - (last_used_date at time zone 'UTC')::date) || ' days ago' end
      || case when last_used_date < now() - interval '90 days' then ': it has not been used for more than 90 days.'
              else '.' end
  end as reason,
  region,
  account_id
from aws_iam_role
where not is_aws_reserved
