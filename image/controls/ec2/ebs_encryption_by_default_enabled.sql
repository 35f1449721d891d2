select
  arn as resource,
  case when enabled then 'ok' else 'alarm' end as status,
  case when enabled then 'EBS encryption by default is on in ' || region || ': new volumes are encrypted.'
       else 'EBS encryption by default is off in ' || region || ': new volumes are encrypted only when asked.' end as reason,
  region,
  account_id
from aws_ebs_encryption_by_default
