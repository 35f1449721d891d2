select
  region_arn as resource,
  case when lambda_code_status = 'ENABLED' then 'ok' else 'alarm' end as status,
  case when lambda_code_status = 'ENABLED' then 'Inspector scans the code of Lambda functions for vulnerabilities in ' || region || '.'
       else 'Inspector does not scan the code of Lambda functions in ' || region
            || coalesce(' (its status there is ' || lambda_code_status || ').',
                        ': Inspector lists no status for the account there, so it was never enabled.') end as reason,
  region,
  account_id
from aws_inspector2_account_status
