select
  arn as resource,
  case when inbound = 0 and outbound = 0 then 'ok' else 'alarm' end as status,
  case when inbound = 0 and outbound = 0
       then 'The default security group ' || group_id || ' of ' || vpc_id || ' has no inbound and no outbound rule.'
       else 'The default security group ' || group_id || ' of ' || vpc_id || ' still has ' || inbound
            || ' inbound and ' || outbound || ' outbound rule(s).' end as reason,
  region,
  account_id
from (
  select arn, group_id, vpc_id, region, account_id,
         jsonb_array_length(coalesce(ip_permissions, '[]')) as inbound,
         jsonb_array_length(coalesce(ip_permissions_egress, '[]')) as outbound
  from aws_ec2_security_group
  where group_name = 'default' and vpc_id is not null
) as defaults
