-- A credential counts as unused after unused_credential_days without use
-- (reference_threshold). One never used counts from when it was set: the
-- password from its last change (or the user's creation), a key from its
-- creation.
with threshold as (
  select value as days, make_interval(days => value) as span
  from reference_threshold where name = 'unused_credential_days'
),
users as (
  select r.arn, r.user_name, r.region, r.account_id, t.days,
    case when password_enabled
          and coalesce(password_last_used, password_last_changed, user_creation_time) < now() - t.span
      then 'its console password ' || case when password_last_used is null then 'has never been used'
        else 'was last used on ' || to_char(password_last_used at time zone 'UTC', 'YYYY-MM-DD') end
    end as password_problem,
    case when access_key_1_active
          and coalesce(access_key_1_last_used_date, access_key_1_last_rotated) < now() - t.span
      then 'its active access key 1 ' || case when access_key_1_last_used_date is null
        then 'has never been used since ' || to_char(access_key_1_last_rotated at time zone 'UTC', 'YYYY-MM-DD')
        else 'was last used on ' || to_char(access_key_1_last_used_date at time zone 'UTC', 'YYYY-MM-DD') end
    end as key_1_problem,
    case when access_key_2_active
          and coalesce(access_key_2_last_used_date, access_key_2_last_rotated) < now() - t.span
      then 'its active access key 2 ' || case when access_key_2_last_used_date is null
        then 'has never been used since ' || to_char(access_key_2_last_rotated at time zone 'UTC', 'YYYY-MM-DD')
        else 'was last used on ' || to_char(access_key_2_last_used_date at time zone 'UTC', 'YYYY-MM-DD') end
    end as key_2_problem
  from aws_iam_credential_report r
  cross join threshold t
  where not is_root and (password_enabled or access_key_1_active or access_key_2_active)
)
select
  arn as resource,
  case when coalesce(password_problem, key_1_problem, key_2_problem) is null then 'ok' else 'alarm' end as status,
  case when coalesce(password_problem, key_1_problem, key_2_problem) is null
         then 'IAM user ' || user_name || ' has no credential left unused for ' || days
              || ' days: each was used, or set, within them.'
       else 'IAM user ' || user_name || ' has credentials unused for more than ' || days || ' days: '
         || concat_ws('; ', password_problem, key_1_problem, key_2_problem) || '.' end as reason,
  region,
  account_id
from users
