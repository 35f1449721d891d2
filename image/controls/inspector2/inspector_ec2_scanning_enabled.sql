select
  region_arn as resource,
  case when ec2_status = 'ENABLED' then 'ok' else 'alarm' end as status,
  case when ec2_status = 'ENABLED' then 'Inspector scans EC2 instances for vulnerabilities in ' || region || '.'
       else 'Inspector does not scan EC2 instances in ' || region
            || coalesce(' (its status there is ' || ec2_status || ').',
                        ': Inspector lists no status for the account there, so it was never enabled.') end as reason,
  region,
  account_id
from aws_inspector2_account_status
