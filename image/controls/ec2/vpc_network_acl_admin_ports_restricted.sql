-- AWS applies the lowest-numbered entry that matches a packet. An
-- administration port (reference_port, kind admin: 22 and 3389, TCP and
-- UDP) is open to the internet when an inbound entry from an internet
-- source allows its protocol (or every protocol) over a range that holds
-- it, and no lower-numbered entry denies that protocol and port to the
-- whole of that source (evidence_network_acl_ingress).
with opened as (
  select a.arn, p.port, p.protocol, p.service, a.source
  from evidence_network_acl_ingress a
  join reference_port p
    on p.kind = 'admin' and (a.protocol = 'all' or a.protocol = p.protocol) and p.port between a.from_port and a.to_port
  where a.internet and a.action = 'allow'
    and not exists (
      select 1 from evidence_network_acl_ingress d
      where d.arn = a.arn and d.action = 'deny' and d.rule_number < a.rule_number
        and (d.protocol = 'all' or d.protocol = p.protocol) and p.port between d.from_port and d.to_port
        and d.source_range >>= a.source_range)
),
exposed as (
  select arn, string_agg(distinct port || '/' || protocol || ' (' || service || ')', ', ') as ports,
         string_agg(distinct source, ', ') as sources
  from opened
  group by arn
)
select
  a.arn as resource,
  case when x.arn is null then 'ok' else 'alarm' end as status,
  'Network ACL ' || a.network_acl_id || coalesce(' (' || a.name || ')', '') || ' of ' || coalesce(a.vpc_id, 'no VPC')
    || case when x.arn is null then ' does not allow SSH or RDP from the internet.'
            else ' allows ' || x.ports || ' from the internet (' || x.sources || ').' end as reason,
  a.region,
  a.account_id
from aws_vpc_network_acl a
left join exposed x on x.arn = a.arn
-- The ACLs of subnets another account shares are that account's to change.
where coalesce(a.owner_id, a.account_id) = a.account_id
