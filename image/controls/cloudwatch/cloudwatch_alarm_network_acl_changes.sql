-- Changes to network ACLs: the chain from a trail to a subscribed topic
-- (evidence_alarm_chain) for the benchmark's recommendation 4.11.
select resource,
       case stage when 'complete' then 'ok' when 'unknown' then 'error' else 'alarm' end as status,
       reason, '' as region, account_id
from evidence_alarm_chain
where recommendation = 'network_acl_changes'
