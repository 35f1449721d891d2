-- Read replicas and cluster members are judged through their source or
-- cluster; serverless v1 clusters have no instances to place.
with databases as (
  select arn, 'DB instance ' || db_instance_identifier as name, engine, multi_az, region, account_id
  from aws_rds_db_instance
  where db_cluster_identifier is null and read_replica_source is null
  union all
  select arn, 'DB cluster ' || db_cluster_identifier, engine, multi_az, region, account_id
  from aws_rds_db_cluster
  where coalesce(engine_mode, 'provisioned') <> 'serverless'
)
select
  arn as resource,
  case when multi_az then 'ok' else 'alarm' end as status,
  name || ' (' || coalesce(engine, 'unknown engine') || ') '
    || case when multi_az then 'is deployed across several Availability Zones.'
            else 'runs in a single Availability Zone.' end as reason,
  region,
  account_id
from databases
