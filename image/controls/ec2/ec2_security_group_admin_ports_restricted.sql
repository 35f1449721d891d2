-- A rule exposes a port when its source is the whole IPv4 or IPv6 internet
-- and it allows all traffic, or TCP over a range holding the port.
with exposed as (
  select g.arn, array_agg(distinct port order by port) as ports
  from aws_ec2_security_group g
  cross join lateral jsonb_array_elements(g.ip_permissions) as rule
  cross join unnest(array[22, 3389]) as port
  where (
      exists (select 1 from jsonb_array_elements(coalesce(rule -> 'IpRanges', '[]')) r where r ->> 'CidrIp' = '0.0.0.0/0')
      or exists (select 1 from jsonb_array_elements(coalesce(rule -> 'Ipv6Ranges', '[]')) r where r ->> 'CidrIpv6' = '::/0'))
    and (rule ->> 'IpProtocol' = '-1'
      or (rule ->> 'IpProtocol' in ('tcp', '6')
          and port between (rule ->> 'FromPort')::int and (rule ->> 'ToPort')::int))
  group by g.arn
)
select
  g.arn as resource,
  case when e.arn is null then 'ok' else 'alarm' end as status,
  case when e.arn is null then g.group_id || ' (' || g.group_name || ') opens no administration port to the internet.'
       else g.group_id || ' (' || g.group_name || ') opens port ' || array_to_string(e.ports, ', ') || ' to the internet.' end as reason,
  g.region,
  g.account_id
from aws_ec2_security_group g
left join exposed e on e.arn = g.arn
