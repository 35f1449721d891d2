-- A template is judged by its default and its latest version: instances
-- are launched from either.
with version as (
  select arn, name, launch_template_id, region, account_id, version_number,
         jsonb_array_length(coalesce(public_ip_interfaces, '[]')) > 0 as public_ip,
         'version ' || version_number
           || case when is_default and is_latest then ' (default and latest)' when is_default then ' (default)'
                   else ' (latest)' end as label,
         (select string_agg(i::text, ', ') from jsonb_array_elements(coalesce(public_ip_interfaces, '[]')) as i) as devices
  from aws_ec2_launch_template_version
)
select
  arn as resource,
  case when bool_or(public_ip) then 'alarm' else 'ok' end as status,
  'Launch template ' || launch_template_id || coalesce(' (' || name || ')', '')
    || case when bool_or(public_ip)
              then ' gives instances a public IPv4 address in '
                   || string_agg(label || ' (network interface ' || devices || ')', ' and ' order by version_number)
                        filter (where public_ip) || '.'
            else ' assigns no public IPv4 address to any network interface in '
                 || string_agg(label, ' and ' order by version_number) || '.' end as reason,
  region,
  account_id
from version
group by arn, launch_template_id, name, region, account_id
