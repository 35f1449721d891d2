-- A group opens an administration port (reference_port, kind admin: SSH 22
-- and RDP 3389, over TCP and UDP) when a rule from the internet allows the
-- port's protocol, or every protocol, over a range that holds the port
-- (evidence_security_group_ingress).
with exposed as (
  select i.arn,
         string_agg(distinct p.port || '/' || p.protocol || ' (' || p.service || ')', ', ') as ports,
         string_agg(distinct i.source, ', ') as sources
  from evidence_security_group_ingress i
  join reference_port p
    on p.kind = 'admin' and (i.protocol = 'all' or i.protocol = p.protocol) and p.port between i.from_port and i.to_port
  where i.internet
  group by i.arn
)
select
  g.arn as resource,
  case when e.arn is null then 'ok' else 'alarm' end as status,
  g.group_id || ' (' || coalesce(g.group_name, '') || ')'
    || case when e.arn is null then ' opens no administration port to the internet.'
            else ' opens ' || e.ports || ' to the internet (' || e.sources || ').' end as reason,
  g.region,
  g.account_id
from aws_ec2_security_group g
left join exposed e on e.arn = g.arn
