select
  region_arn as resource,
  case when ecr_status = 'ENABLED' then 'ok' else 'alarm' end as status,
  case when ecr_status = 'ENABLED' then 'Inspector scans container images in ECR for vulnerabilities in ' || region || '.'
       else 'Inspector does not scan container images in ECR in ' || region
            || coalesce(' (its status there is ' || ecr_status || ').',
                        ': Inspector lists no status for the account there, so it was never enabled.') end as reason,
  region,
  account_id
from aws_inspector2_account_status
