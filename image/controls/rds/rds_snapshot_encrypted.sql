with snapshots as (
  select arn, 'Manual DB snapshot ' || db_snapshot_identifier || ' of DB instance '
         || coalesce(db_instance_identifier, '(unknown)') as name, encrypted, kms_key_id, region, account_id
  from aws_rds_db_snapshot
  where snapshot_type = 'manual'
  union all
  select arn, 'Manual DB cluster snapshot ' || db_cluster_snapshot_identifier || ' of DB cluster '
         || coalesce(db_cluster_identifier, '(unknown)'), storage_encrypted, kms_key_id, region, account_id
  from aws_rds_db_cluster_snapshot
  where snapshot_type = 'manual'
)
select
  arn as resource,
  case when encrypted then 'ok' else 'alarm' end as status,
  name || case when encrypted then ' is encrypted with KMS key ' || coalesce(kms_key_id, '(not shown)') || '.'
               else ' is not encrypted.' end as reason,
  region,
  account_id
from snapshots
