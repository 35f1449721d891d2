select
  k.arn as resource,
  case when r.rotation_enabled then 'ok' else 'alarm' end as status,
  case when r.rotation_enabled
         then 'Key ' || k.key_id || coalesce(' (' || nullif(k.description, '') || ')', '') || ' rotates automatically every '
              || coalesce(r.rotation_period_in_days, 365) || ' days.'
       else 'Key ' || k.key_id || coalesce(' (' || nullif(k.description, '') || ')', '') || ' does not rotate automatically.' end as reason,
  k.region,
  k.account_id
from aws_kms_key_rotation r
join aws_kms_key k on k.arn = r.arn and k.region = r.region
