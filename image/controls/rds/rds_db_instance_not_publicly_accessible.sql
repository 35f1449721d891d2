select
  arn as resource,
  case when publicly_accessible then 'alarm' else 'ok' end as status,
  case when publicly_accessible
       then 'DB instance ' || db_instance_identifier || ' (' || coalesce(engine, 'unknown engine')
            || ') is publicly accessible: its endpoint resolves to a public IP address.'
       else 'DB instance ' || db_instance_identifier || ' (' || coalesce(engine, 'unknown engine')
            || ') is not publicly accessible.' end as reason,
  region,
  account_id
from aws_rds_db_instance
