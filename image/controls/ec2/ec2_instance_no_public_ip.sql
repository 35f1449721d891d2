select
  arn as resource,
  case when public_ip_address is null then 'ok' else 'alarm' end as status,
  'Instance ' || instance_id || coalesce(' (' || name || ')', '')
    || case when public_ip_address is null then ' has no public IPv4 address.'
            else ' has the public IPv4 address ' || public_ip_address || '.' end as reason,
  region,
  account_id
from aws_ec2_instance
where state not in ('shutting-down', 'terminated')
