-- Ports of services that should never face the internet (administration
-- ports 22 and 3389 have their own control).
with ports (port, protocol, service) as (values
  (20, 'tcp', 'FTP data'), (21, 'tcp', 'FTP'), (23, 'tcp', 'Telnet'), (69, 'udp', 'TFTP'),
  (111, 'tcp', 'RPC portmapper'), (111, 'udp', 'RPC portmapper'), (135, 'tcp', 'Microsoft RPC'),
  (137, 'udp', 'NetBIOS'), (138, 'udp', 'NetBIOS'), (139, 'tcp', 'NetBIOS'), (161, 'udp', 'SNMP'),
  (389, 'tcp', 'LDAP'), (389, 'udp', 'LDAP'), (445, 'tcp', 'SMB'), (873, 'tcp', 'rsync'),
  (1433, 'tcp', 'SQL Server'), (1434, 'udp', 'SQL Server Browser'), (1521, 'tcp', 'Oracle'),
  (2049, 'tcp', 'NFS'), (2375, 'tcp', 'Docker API'), (2376, 'tcp', 'Docker API'),
  (2379, 'tcp', 'etcd'), (2380, 'tcp', 'etcd'), (3306, 'tcp', 'MySQL'), (5432, 'tcp', 'PostgreSQL'),
  (5601, 'tcp', 'Kibana'), (5900, 'tcp', 'VNC'), (5984, 'tcp', 'CouchDB'), (5985, 'tcp', 'WinRM'),
  (5986, 'tcp', 'WinRM'), (6379, 'tcp', 'Redis'), (8086, 'tcp', 'InfluxDB'), (9042, 'tcp', 'Cassandra'),
  (9092, 'tcp', 'Kafka'), (9200, 'tcp', 'Elasticsearch/OpenSearch'), (9300, 'tcp', 'Elasticsearch/OpenSearch'),
  (10250, 'tcp', 'Kubernetes kubelet'), (11211, 'tcp', 'Memcached'), (11211, 'udp', 'Memcached'),
  (27017, 'tcp', 'MongoDB'), (27018, 'tcp', 'MongoDB')
),
open_ports as (
  select distinct g.arn, p.port, p.protocol, p.port || '/' || p.protocol || ' (' || p.service || ')' as label
  from aws_ec2_security_group g
  cross join lateral jsonb_array_elements(coalesce(g.ip_permissions, '[]')) as rule
  cross join ports p
  where (
      exists (select 1 from jsonb_array_elements(coalesce(rule -> 'IpRanges', '[]')) r where r ->> 'CidrIp' = '0.0.0.0/0')
      or exists (select 1 from jsonb_array_elements(coalesce(rule -> 'Ipv6Ranges', '[]')) r where r ->> 'CidrIpv6' = '::/0'))
    and (rule ->> 'IpProtocol' = '-1'
      or ((rule ->> 'IpProtocol' in ('tcp', '6') and p.protocol = 'tcp'
           or rule ->> 'IpProtocol' in ('udp', '17') and p.protocol = 'udp')
          and p.port between (rule ->> 'FromPort')::int and (rule ->> 'ToPort')::int))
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
