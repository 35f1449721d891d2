select
  arn as resource,
  case when account_access_keys_present then 'alarm' else 'ok' end as status,
  case when account_access_keys_present then 'The root user of account ' || account_id || ' has an access key.'
       else 'The root user of account ' || account_id || ' has no access key.' end as reason,
  region,
  account_id
from aws_iam_account_summary
