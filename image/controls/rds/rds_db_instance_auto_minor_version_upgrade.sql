select
  arn as resource,
  case when auto_minor_version_upgrade then 'ok' else 'alarm' end as status,
  'DB instance ' || db_instance_identifier || ' (' || coalesce(engine, 'unknown engine') || ' '
    || coalesce(engine_version, '') || ') '
    || case when auto_minor_version_upgrade then 'applies minor engine upgrades automatically.'
            else 'does not apply minor engine upgrades automatically.' end as reason,
  region,
  account_id
from aws_rds_db_instance
