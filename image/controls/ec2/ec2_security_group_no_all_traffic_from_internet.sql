-- A rule opens everything when it allows every protocol, or a TCP or UDP
-- range from port 0 or 1 to 65535, from the whole IPv4 or IPv6 internet.
with wide as (
  select g.arn, array_agg(distinct case
      when rule ->> 'IpProtocol' = '-1' then 'all traffic'
      when rule ->> 'IpProtocol' in ('tcp', '6') then 'every TCP port'
      else 'every UDP port' end) as openings
  from aws_ec2_security_group g
  cross join lateral jsonb_array_elements(coalesce(g.ip_permissions, '[]')) as rule
  where (
      exists (select 1 from jsonb_array_elements(coalesce(rule -> 'IpRanges', '[]')) r where r ->> 'CidrIp' = '0.0.0.0/0')
      or exists (select 1 from jsonb_array_elements(coalesce(rule -> 'Ipv6Ranges', '[]')) r where r ->> 'CidrIpv6' = '::/0'))
    and (rule ->> 'IpProtocol' = '-1'
      or (rule ->> 'IpProtocol' in ('tcp', '6', 'udp', '17')
          and (rule ->> 'FromPort')::int <= 1 and (rule ->> 'ToPort')::int >= 65535))
  group by g.arn
)
select
  g.arn as resource,
  case when w.arn is null then 'ok' else 'alarm' end as status,
  case when w.arn is null then g.group_id || ' (' || coalesce(g.group_name, '') || ') does not open all ports to the internet.'
       else g.group_id || ' (' || coalesce(g.group_name, '') || ') allows ' || array_to_string(w.openings, ' and ')
            || ' from the internet.' end as reason,
  g.region,
  g.account_id
from aws_ec2_security_group g
left join wide w on w.arn = g.arn
