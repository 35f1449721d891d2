select
  arn as resource,
  case when public then 'alarm' else 'ok' end as status,
  'AMI ' || image_id || coalesce(' (' || name || ')', '')
    || case when public then ' is public: any AWS account can launch it and read its disks.'
            else ' is private.' end as reason,
  region,
  account_id
from aws_ec2_ami
where coalesce(state, '') not in ('deregistered')
