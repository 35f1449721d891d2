-- Ports of services that should never face the internet (reference_port,
-- kind service, each with its protocol; the administration ports have
-- their own control): open when a rule from the internet allows the port's
-- protocol, or every protocol, over a range that holds the port
-- (evidence_security_group_ingress).
with open_ports as (
  select distinct i.arn, p.port, p.protocol, p.port || '/' || p.protocol || ' (' || p.service || ')' as label
  from evidence_security_group_ingress i
  join reference_port p
    on p.kind = 'service' and (i.protocol = 'all' or i.protocol = p.protocol) and p.port between i.from_port and i.to_port
  where i.internet
),
exposed as (
  select arn, array_agg(label order by port, protocol) as labels
  from open_ports
  group by arn
)
select
  g.arn as resource,
  case when e.arn is null then 'ok' else 'alarm' end as status,
  case when e.arn is null
       then g.group_id || ' (' || coalesce(g.group_name, '') || ') opens no database or internal service port to the internet.'
       else g.group_id || ' (' || coalesce(g.group_name, '') || ') opens ' || array_to_string(e.labels[1:8], ', ')
            || case when cardinality(e.labels) > 8 then ' and ' || (cardinality(e.labels) - 8) || ' more' else '' end
            || ' to the internet.' end as reason,
  g.region,
  g.account_id
from aws_ec2_security_group g
left join exposed e on e.arn = g.arn
