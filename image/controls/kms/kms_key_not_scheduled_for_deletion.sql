select
  arn as resource,
  case when key_state in ('PendingDeletion', 'PendingReplicaDeletion') then 'alarm' else 'ok' end as status,
  case when key_state in ('PendingDeletion', 'PendingReplicaDeletion')
         then 'Key ' || key_id || coalesce(' (' || nullif(description, '') || ')', '') || ' is scheduled for deletion'
              || coalesce(' on ' || to_char(deletion_date at time zone 'UTC', 'YYYY-MM-DD HH24:MI "UTC"'), '')
              || ': data encrypted under it will be unrecoverable.'
       else 'Key ' || key_id || coalesce(' (' || nullif(description, '') || ')', '') || ' is not scheduled for deletion (' || key_state || ').' end as reason,
  region,
  account_id
from aws_kms_key
where key_manager = 'CUSTOMER'
