select
  region_arn as resource,
  case when enabled then 'ok' else 'alarm' end as status,
  case when enabled then 'Security Hub is enabled in ' || region || coalesce(' since ' || to_char(subscribed_at at time zone 'UTC', 'YYYY-MM-DD'), '') || '.'
       else 'Security Hub is not enabled in ' || region || '.' end as reason,
  region,
  account_id
from aws_securityhub_hub
