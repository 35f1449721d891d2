-- A cluster member's storage is the cluster's: judged once, on the cluster.
select
  arn as resource,
  case when storage_encrypted then 'ok' else 'alarm' end as status,
  'DB instance ' || db_instance_identifier || ' (' || coalesce(engine, 'unknown engine') || ') '
    || case when storage_encrypted then 'encrypts its storage with KMS key ' || coalesce(kms_key_id, '(not shown)') || '.'
            else 'does not encrypt its storage.' end as reason,
  region,
  account_id
from aws_rds_db_instance
where db_cluster_identifier is null
union all
select
  arn,
  case when storage_encrypted then 'ok' else 'alarm' end,
  'DB cluster ' || db_cluster_identifier || ' (' || coalesce(engine, 'unknown engine') || ') '
    || case when storage_encrypted then 'encrypts its storage with KMS key ' || coalesce(kms_key_id, '(not shown)') || '.'
            else 'does not encrypt its storage.' end,
  region,
  account_id
from aws_rds_db_cluster
