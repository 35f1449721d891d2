select
  arn as resource,
  case when deletion_protection then 'ok' else 'alarm' end as status,
  initcap(coalesce(type, 'load')) || ' load balancer ' || coalesce(name, arn)
    || case when deletion_protection then ' is protected from deletion.'
            else ' has no deletion protection: one call deletes it.' end as reason,
  region,
  account_id
from aws_elbv2_load_balancer_attribute
