select
  arn as resource,
  case when rotation_enabled then 'ok' else 'alarm' end as status,
  'Secret ' || name
    || case when not rotation_enabled then ' does not rotate automatically.'
            when (rotation_rules ->> 'ScheduleExpression') is not null
              then ' rotates automatically (schedule ' || (rotation_rules ->> 'ScheduleExpression') || ').'
            when (rotation_rules ->> 'AutomaticallyAfterDays') is not null
              then ' rotates automatically every ' || (rotation_rules ->> 'AutomaticallyAfterDays') || ' days.'
            else ' rotates automatically.' end as reason,
  region,
  account_id
from aws_secretsmanager_secret
