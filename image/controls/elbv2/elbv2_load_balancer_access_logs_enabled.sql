select
  arn as resource,
  case when access_logs_enabled then 'ok' else 'alarm' end as status,
  'Application load balancer ' || coalesce(name, arn)
    || case when access_logs_enabled then ' writes access logs to ' || coalesce('S3 bucket ' || access_logs_bucket, 'S3') || '.'
            else ' writes no access logs.' end as reason,
  region,
  account_id
from aws_elbv2_load_balancer_attribute
where type = 'application'
