with databases as (
  select arn, 'DB instance ' || db_instance_identifier as name, engine, backup_retention_period as days, region, account_id
  from aws_rds_db_instance
  where db_cluster_identifier is null and read_replica_source is null
  union all
  select arn, 'DB cluster ' || db_cluster_identifier, engine, backup_retention_period, region, account_id
  from aws_rds_db_cluster
)
select
  arn as resource,
  case when coalesce(days, 0) >= 7 then 'ok' else 'alarm' end as status,
  name || ' (' || coalesce(engine, 'unknown engine') || ') '
    || case when coalesce(days, 0) = 0 then 'has automated backups turned off (retention 0 days).'
            when days = 1 then 'keeps automated backups for 1 day only; at least 7 are expected.'
            when days < 7 then 'keeps automated backups for ' || days || ' days only; at least 7 are expected.'
            else 'keeps automated backups for ' || days || ' days.' end as reason,
  region,
  account_id
from databases
