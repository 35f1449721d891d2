select
  arn as resource,
  case when deletion_protection_enabled then 'ok' else 'alarm' end as status,
  'Table ' || table_name
    || case when deletion_protection_enabled then ' has deletion protection.'
            else ' has no deletion protection.' end as reason,
  region,
  account_id
from aws_dynamodb_table
