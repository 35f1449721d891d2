select
  arn as resource,
  case when mfa_active then 'ok' else 'alarm' end as status,
  case when mfa_active then 'IAM user ' || user_name || ' signs in to the console with MFA.'
       else 'IAM user ' || user_name || ' has a console password but no MFA device.' end as reason,
  region,
  account_id
from aws_iam_credential_report
where not is_root and password_enabled
