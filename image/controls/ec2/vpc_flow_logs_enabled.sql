-- A flow log counts when it is active, its delivery has not failed, and it
-- records rejected traffic (traffic type REJECT or ALL): a log of accepted
-- traffic alone misses the probes and attacks the network turned away.
with logs as (
  select region, account_id, resource_id,
         string_agg(flow_log_id || ' (' || traffic_type || ' traffic to '
                    || coalesce(log_destination_type, 'an unknown destination') || ')', ', ' order by flow_log_id)
           filter (where coalesce(deliver_logs_status, 'SUCCESS') <> 'FAILED' and traffic_type in ('REJECT', 'ALL'))
           as working,
         string_agg(flow_log_id, ', ' order by flow_log_id)
           filter (where coalesce(deliver_logs_status, 'SUCCESS') <> 'FAILED'
                     and traffic_type is distinct from 'REJECT' and traffic_type is distinct from 'ALL') as accepted_only,
         string_agg(flow_log_id || ': ' || coalesce(deliver_logs_error_message, 'delivery failed'), '; ' order by flow_log_id)
           filter (where deliver_logs_status = 'FAILED') as failing
  from aws_vpc_flow_log
  where flow_log_status = 'ACTIVE'
  group by region, account_id, resource_id
)
select
  v.arn as resource,
  case when l.working is not null then 'ok' else 'alarm' end as status,
  'VPC ' || v.vpc_id || coalesce(' (' || v.name || ')', '')
    || case when l.working is not null then ' records its traffic with flow log ' || l.working || '.'
            when l.accepted_only is not null
              then ' has only flow logs that leave out rejected traffic (' || l.accepted_only || ': traffic type ACCEPT).'
            when l.failing is not null then ' has flow logs whose delivery fails: ' || l.failing || '.'
            else ' has no active flow log.' end as reason,
  v.region,
  v.account_id
from aws_vpc v
left join logs l on l.resource_id = v.vpc_id and l.region = v.region and l.account_id = v.account_id
-- A VPC shared by another account has its flow logs there, out of sight.
where coalesce(v.owner_id, v.account_id) = v.account_id
