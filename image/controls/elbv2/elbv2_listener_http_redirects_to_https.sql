select
  arn as resource,
  case when redirects then 'ok' else 'alarm' end as status,
  'Listener HTTP:' || coalesce(port::text, '?') || ' of load balancer ' || coalesce(load_balancer_name, load_balancer_arn)
    || case when redirects then ' redirects to HTTPS.'
            else ' serves plain HTTP: its default action (' || coalesce(actions, 'none') || ') is not a redirect to HTTPS.' end as reason,
  region,
  account_id
from (
  select l.*,
         exists (select 1 from jsonb_array_elements(coalesce(l.default_actions, '[]')) a
                 where a ->> 'Type' = 'redirect' and upper(a -> 'RedirectConfig' ->> 'Protocol') = 'HTTPS') as redirects,
         (select string_agg(a ->> 'Type', ', ') from jsonb_array_elements(coalesce(l.default_actions, '[]')) a) as actions
  from aws_elbv2_listener l
  where l.protocol = 'HTTP'
) as http_listeners
