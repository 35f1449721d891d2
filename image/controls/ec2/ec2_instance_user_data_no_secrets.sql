-- secrets holds where each credential is and its kind, never its value.
select
  arn as resource,
  case when jsonb_array_length(coalesce(secrets, '[]')) > 0 then 'alarm'
       when not readable then 'info'
       else 'ok' end as status,
  'Instance ' || instance_id || coalesce(' (' || name || ')', '')
    || case when jsonb_array_length(coalesce(secrets, '[]')) > 0
              then ' has credentials in its user data: '
                   || (select string_agg(s ->> 'detail', '; ') from jsonb_array_elements(secrets) s) || '.'
            when not has_user_data then ' has no user data.'
            when not readable then ' has user data that could not be unpacked (not base64 or broken gzip), so it was not searched.'
            else ' has user data without AWS access keys, private keys or secret assignments.' end as reason,
  region,
  account_id
from aws_ec2_instance_user_data
