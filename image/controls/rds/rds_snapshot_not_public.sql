with snapshots as (
  select arn, 'Manual DB snapshot ' || snapshot_identifier as name, public, restore_accounts, region, account_id
  from aws_rds_db_snapshot_restore
  union all
  select arn, 'Manual DB cluster snapshot ' || snapshot_identifier, public, restore_accounts, region, account_id
  from aws_rds_db_cluster_snapshot_restore
)
select
  arn as resource,
  case when public then 'alarm' else 'ok' end as status,
  name || case
    when public then ' is public: any AWS account can restore it.'
    when cardinality(restore_accounts) > 0
      then ' is not public; it is shared only with ' || array_to_string(restore_accounts, ', ') || '.'
    else ' is not public and not shared.' end as reason,
  region,
  account_id
from snapshots
