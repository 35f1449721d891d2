-- AWS applies the lowest-numbered rule that matches. For each port and
-- internet-wide source (0.0.0.0/0, ::/0), the first inbound rule from that
-- source covering the port decides; rules for narrower sources neither
-- open nor close the port to the internet as a whole.
with entries as (
  select a.arn,
         (e ->> 'RuleNumber')::int as number,
         e ->> 'RuleAction' as action,
         e ->> 'Protocol' as protocol,
         coalesce(e ->> 'CidrBlock', e ->> 'Ipv6CidrBlock') as source,
         (e -> 'PortRange' ->> 'From')::int as from_port,
         (e -> 'PortRange' ->> 'To')::int as to_port
  from aws_vpc_network_acl a
  cross join lateral jsonb_array_elements(coalesce(a.entries, '[]')) as e
  where not coalesce((e ->> 'Egress')::boolean, false)
    and coalesce(e ->> 'CidrBlock', e ->> 'Ipv6CidrBlock') in ('0.0.0.0/0', '::/0')
),
deciding as (
  select distinct on (en.arn, p.port, en.source) en.arn, p.port, en.action
  from entries en
  cross join unnest(array[22, 3389]) as p (port)
  where en.protocol = '-1'
     or (en.protocol in ('6', 'tcp') and p.port between coalesce(en.from_port, 0) and coalesce(en.to_port, 65535))
  order by en.arn, p.port, en.source, en.number
),
exposed as (
  select arn, array_agg(distinct port order by port) as ports
  from deciding
  where action = 'allow'
  group by arn
)
select
  a.arn as resource,
  case when x.arn is null then 'ok' else 'alarm' end as status,
  'Network ACL ' || a.network_acl_id || coalesce(' (' || a.name || ')', '') || ' of ' || coalesce(a.vpc_id, 'no VPC')
    || case when x.arn is null then ' does not allow SSH or RDP from the internet.'
            else ' allows port ' || array_to_string(x.ports, ', ') || ' from the internet.' end as reason,
  a.region,
  a.account_id
from aws_vpc_network_acl a
left join exposed x on x.arn = a.arn
-- The ACLs of subnets another account shares are that account's to change.
where coalesce(a.owner_id, a.account_id) = a.account_id
