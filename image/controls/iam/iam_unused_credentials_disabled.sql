-- A credential never used counts from when it was set: the password from
-- its last change (or the user's creation), a key from its creation.
with users as (
  select arn, user_name, region, account_id,
    case when password_enabled
          and coalesce(password_last_used, password_last_changed, user_creation_time) < now() - interval '90 days'
      then 'its console password ' || case when password_last_used is null then 'has never been used'
        else 'was last used on ' || to_char(password_last_used at time zone 'UTC', 'YYYY-MM-DD') end
    end as password_problem,
    case when access_key_1_active
          and coalesce(access_key_1_last_used_date, access_key_1_last_rotated) < now() - interval '90 days'
      then 'its active access key 1 ' || case when access_key_1_last_used_date is null
        then 'has never been used since ' || to_char(access_key_1_last_rotated at time zone 'UTC', 'YYYY-MM-DD')
        else 'was last used on ' || to_char(access_key_1_last_used_date at time zone 'UTC', 'YYYY-MM-DD') end
    end as key_1_problem,
    case when access_key_2_active
          and coalesce(access_key_2_last_used_date, access_key_2_last_rotated) < now() - interval '90 days'
      then 'its active access key 2 ' || case when access_key_2_last_used_date is null
        then 'has never been used since ' || to_char(access_key_2_last_rotated at time zone 'UTC', 'YYYY-MM-DD')
        else 'was last used on ' || to_char(access_key_2_last_used_date at time zone 'UTC', 'YYYY-MM-DD') end
    end as key_2_problem
  from aws_iam_credential_report
  where not is_root and (password_enabled or access_key_1_active or access_key_2_active)
)
select
  arn as resource,
  case when coalesce(password_problem, key_1_problem, key_2_problem) is null then 'ok' else 'alarm' end as status,
  case when coalesce(password_problem, key_1_problem, key_2_problem) is null
         then 'IAM user ' || user_name || ' has no credential left unused for 90 days: each was used, or set, within them.'
       else 'IAM user ' || user_name || ' has credentials unused for more than 90 days: '
         || concat_ws('; ', password_problem, key_1_problem, key_2_problem) || '.' end as reason,
  region,
  account_id
from users
