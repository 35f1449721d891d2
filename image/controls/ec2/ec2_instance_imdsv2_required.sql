select
  arn as resource,
  case when http_endpoint = 'disabled' or http_tokens = 'required' then 'ok'
       when http_tokens is null then 'info'
       else 'alarm' end as status,
  'Instance ' || instance_id || coalesce(' (' || name || ')', '')
    || case when http_endpoint = 'disabled' then ' has its instance metadata service turned off.'
            when http_tokens = 'required' then ' requires IMDSv2 session tokens for instance metadata.'
            when http_tokens is null then ': EC2 reported no metadata options for it.'
            else ' still answers IMDSv1 requests for instance metadata (HttpTokens is ' || http_tokens || ').' end as reason,
  region,
  account_id
from aws_ec2_instance
where state not in ('shutting-down', 'terminated')
