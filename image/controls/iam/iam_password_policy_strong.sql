with shortfalls as (
  select arn, region, account_id, policy_exists,
    concat_ws('; ',
      case when coalesce(minimum_password_length, 0) < 14
        then 'it accepts passwords of ' || coalesce(minimum_password_length, 0) || ' characters (14 needed)' end,
      case when coalesce(password_reuse_prevention, 0) = 0 then 'it does not prevent password reuse'
           when password_reuse_prevention < 24
        then 'it prevents the reuse of only the last ' || password_reuse_prevention || ' passwords (24 needed)' end
    ) as problems
  from aws_iam_password_policy
)
select
  arn as resource,
  case when policy_exists and problems = '' then 'ok' else 'alarm' end as status,
  case when not policy_exists
         then 'Account ' || account_id || ' has no password policy: IAM applies the default, passwords of 8 characters and no reuse prevention.'
       when problems = ''
         then 'The password policy of account ' || account_id || ' requires 14 characters or more and prevents the reuse of the last 24 passwords.'
       else 'The password policy of account ' || account_id || ' is weak: ' || problems || '.' end as reason,
  region,
  account_id
from shortfalls
