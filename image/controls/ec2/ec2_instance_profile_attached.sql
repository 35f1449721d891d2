select
  arn as resource,
  case when iam_instance_profile_arn is not null then 'ok' else 'alarm' end as status,
  'Instance ' || instance_id || coalesce(' (' || name || ')', '')
    || case when iam_instance_profile_arn is not null then ' runs with the instance profile ' || iam_instance_profile_arn || '.'
            else ' has no IAM instance profile.' end as reason,
  region,
  account_id
from aws_ec2_instance
where state not in ('shutting-down', 'terminated')
