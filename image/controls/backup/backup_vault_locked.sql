select
  arn as resource,
  case when locked then 'ok' else 'alarm' end as status,
  'Backup vault ' || backup_vault_name || ' holds ' || number_of_recovery_points || ' recovery points and '
    || case when locked then 'is protected by Vault Lock'
              || coalesce(' (minimum retention ' || min_retention_days || ' days)', '') || '.'
            else 'is not protected by Vault Lock: its recovery points can be deleted early.' end as reason,
  region,
  account_id
from aws_backup_vault
where number_of_recovery_points > 0
