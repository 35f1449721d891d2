-- A rule opens everything when it allows every protocol, or a TCP or UDP
-- range from port 0 or 1 to 65535, from the internet
-- (evidence_security_group_ingress).
with wide as (
  select arn, array_agg(distinct case when protocol = 'all' then 'all traffic'
                                      when protocol = 'tcp' then 'every TCP port'
                                      else 'every UDP port' end) as openings
  from evidence_security_group_ingress
  where internet
    and (protocol = 'all' or (protocol in ('tcp', 'udp') and from_port <= 1 and to_port >= 65535))
  group by arn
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
