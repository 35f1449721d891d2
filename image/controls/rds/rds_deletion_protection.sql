with databases as (
  select arn, 'DB instance ' || db_instance_identifier as name, engine, deletion_protection, region, account_id
  from aws_rds_db_instance
  where db_cluster_identifier is null
  union all
  select arn, 'DB cluster ' || db_cluster_identifier, engine, deletion_protection, region, account_id
  from aws_rds_db_cluster
)
select
  arn as resource,
  case when deletion_protection then 'ok' else 'alarm' end as status,
  name || ' (' || coalesce(engine, 'unknown engine') || ') '
    || case when deletion_protection then 'has deletion protection.'
            else 'has no deletion protection.' end as reason,
  region,
  account_id
from databases
