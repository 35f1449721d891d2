select
  arn as resource,
  case when drop_invalid_header_fields then 'ok' else 'alarm' end as status,
  'Application load balancer ' || coalesce(name, arn)
    || case when drop_invalid_header_fields then ' drops header fields with invalid names.'
            else ' forwards header fields with invalid names to its targets.' end as reason,
  region,
  account_id
from aws_elbv2_load_balancer_attribute
where type = 'application'
