select
  region_arn as resource,
  case when lambda_status = 'ENABLED' then 'ok' else 'alarm' end as status,
  case when lambda_status = 'ENABLED' then 'Inspector scans Lambda functions and their layers for vulnerabilities in ' || region || '.'
       else 'Inspector does not scan Lambda functions and their layers in ' || region
            || coalesce(' (its status there is ' || lambda_status || ').',
                        ': Inspector lists no status for the account there, so it was never enabled.') end as reason,
  region,
  account_id
from aws_inspector2_account_status
