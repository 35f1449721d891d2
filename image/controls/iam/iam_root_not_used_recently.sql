with root as (
  select arn, region, account_id, password_last_used,
         greatest(access_key_1_last_used_date, access_key_2_last_used_date) as key_last_used,
         greatest(password_last_used, access_key_1_last_used_date, access_key_2_last_used_date) as last_used
  from aws_iam_credential_report
  where is_root
)
select
  arn as resource,
  case when last_used > now() - interval '30 days' then 'alarm' else 'ok' end as status,
  case when last_used is null
         then 'The root user of account ' || account_id || ' has no recorded sign-in or access key use.'
       else 'The root user of account ' || account_id || ' was last used on '
         || to_char(last_used at time zone 'UTC', 'YYYY-MM-DD') || ' ('
         || concat_ws(', ',
              'password sign-in: ' || to_char(password_last_used at time zone 'UTC', 'YYYY-MM-DD'),
              'access key: ' || to_char(key_last_used at time zone 'UTC', 'YYYY-MM-DD'))
         || '), ' || case ((now() at time zone 'UTC')::date - (last_used at time zone 'UTC')::date) when 0 then 'today' when 1 then '1 day ago' else ((now() at time zone 'UTC')::date - (last_used at time zone 'UTC')::date) || ' days ago' end
         || case when last_used > now() - interval '30 days' then ', within the last 30 days.'
                 else '.' end end as reason,
  region,
  account_id
from root
