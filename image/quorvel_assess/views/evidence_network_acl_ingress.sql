-- Every inbound entry of every network ACL the account owns (those of
-- subnets another account shares are that account's to change), one row
-- per entry: rule number and action (allow, deny), protocol tcp, udp, all,
-- or the protocol's own number (then no ports); ports from and to (0 to
-- 65535 for all protocols); and whether the source is the internet
-- (is_internet). AWS applies the lowest-numbered entry that matches.
with entry as (
  select a.account_id, a.region, a.arn, a.network_acl_id, a.name, a.vpc_id,
         (e ->> 'RuleNumber')::integer as rule_number, lower(e ->> 'RuleAction') as action,
         lower(e ->> 'Protocol') as raw_protocol,
         (e -> 'PortRange' ->> 'From')::integer as raw_from, (e -> 'PortRange' ->> 'To')::integer as raw_to,
         coalesce(e ->> 'CidrBlock', e ->> 'Ipv6CidrBlock') as source
  from aws_vpc_network_acl a
  cross join lateral jsonb_array_elements(coalesce(a.entries, '[]'::jsonb)) as e
  where not coalesce((e ->> 'Egress')::boolean, false) and coalesce(a.owner_id, a.account_id) = a.account_id
),
normal as (
  select *,
         case when raw_protocol in ('-1', 'all') then 'all' when raw_protocol in ('6', 'tcp') then 'tcp'
              when raw_protocol in ('17', 'udp') then 'udp' else raw_protocol end as protocol,
         case when pg_input_is_valid(source, 'inet') then source::inet end as source_range
  from entry
)
select
  account_id, region, arn, network_acl_id, name, vpc_id, rule_number, action, protocol,
  case when protocol = 'all' then 0 when protocol in ('tcp', 'udp') then coalesce(raw_from, 0) end as from_port,
  case when protocol = 'all' then 65535 when protocol in ('tcp', 'udp') then coalesce(raw_to, 65535) end as to_port,
  source,
  source_range,
  coalesce(is_internet(source_range), false) as internet
from normal
