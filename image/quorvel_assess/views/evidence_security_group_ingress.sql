-- Every inbound rule of every security group, one row per rule and source
-- address range: protocol tcp, udp, all, or the protocol's own name or
-- number (then no ports); ports from and to (0 to 65535 for all
-- protocols); and whether the source is the internet (is_internet).
-- Security groups only allow.
with rule as (
  select g.account_id, g.region, g.arn, g.group_id, g.group_name, g.vpc_id,
         lower(rule ->> 'IpProtocol') as raw_protocol,
         (rule ->> 'FromPort')::integer as raw_from, (rule ->> 'ToPort')::integer as raw_to,
         coalesce(r ->> 'CidrIp', r ->> 'CidrIpv6') as source
  from aws_ec2_security_group g
  cross join lateral jsonb_array_elements(coalesce(g.ip_permissions, '[]'::jsonb)) as rule
  cross join lateral jsonb_array_elements(coalesce(rule -> 'IpRanges', '[]'::jsonb)
                                          || coalesce(rule -> 'Ipv6Ranges', '[]'::jsonb)) as r
),
normal as (
  select *,
         case when raw_protocol in ('-1', 'all') then 'all' when raw_protocol in ('6', 'tcp') then 'tcp'
              when raw_protocol in ('17', 'udp') then 'udp' else raw_protocol end as protocol,
         case when pg_input_is_valid(source, 'inet') then source::inet end as source_range
  from rule
)
select
  account_id, region, arn, group_id, group_name, vpc_id, protocol,
  case when protocol = 'all' then 0 when protocol in ('tcp', 'udp') then coalesce(raw_from, 0) end as from_port,
  case when protocol = 'all' then 65535 when protocol in ('tcp', 'udp') then coalesce(raw_to, 65535) end as to_port,
  source,
  source_range,
  coalesce(is_internet(source_range), false) as internet
from normal
