select
  arn as resource,
  case when account_mfa_enabled then 'ok' else 'alarm' end as status,
  case when account_mfa_enabled then 'The root user has an MFA device.'
       else 'The root user has no MFA device.' end as reason,
  region,
  account_id
from aws_iam_account_summary
