select
  arn as resource,
  case when point_in_time_recovery_status = 'ENABLED' then 'ok' else 'alarm' end as status,
  'Table ' || table_name
    || case when point_in_time_recovery_status = 'ENABLED'
              then ' has point-in-time recovery' || coalesce(' over ' || recovery_period_in_days || ' days', '') || '.'
            else ' has no point-in-time recovery.' end as reason,
  region,
  account_id
from aws_dynamodb_table_continuous_backups
