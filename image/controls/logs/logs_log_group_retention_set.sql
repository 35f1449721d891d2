select
  arn as resource,
  case when retention_in_days is not null then 'ok' else 'alarm' end as status,
  case when retention_in_days is not null then 'Log group ' || name || ' keeps its events for ' || retention_in_days || ' days.'
       else 'Log group ' || name || ' keeps its events forever: no retention period is set.' end as reason,
  region,
  account_id
from aws_logs_log_group
