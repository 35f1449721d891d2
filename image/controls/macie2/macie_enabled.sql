select
  region_arn as resource,
  case when enabled and status = 'ENABLED' then 'ok' else 'alarm' end as status,
  case when not enabled then 'Macie is not enabled in ' || region || '.'
       when status = 'ENABLED' then 'Macie is enabled in ' || region
                                    || coalesce(', managed by the Macie administrator account ' || administrator_account_id, '') || '.'
       else 'Macie is ' || lower(coalesce(status, 'in an unknown state')) || ' in ' || region
            || ': it runs no discovery and no jobs.' end as reason,
  region,
  account_id
from aws_macie_session
