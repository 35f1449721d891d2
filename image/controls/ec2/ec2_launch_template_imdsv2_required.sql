-- A template is judged by its default and its latest version: instances
-- are launched from either.
with version as (
  select arn, name, launch_template_id, region, account_id, version_number, is_default, is_latest,
         coalesce(http_endpoint = 'disabled' or http_tokens = 'required', false) as protected,
         'version ' || version_number
           || case when is_default and is_latest then ' (default and latest)' when is_default then ' (default)'
                   else ' (latest)' end as label,
         http_tokens
  from aws_ec2_launch_template_version
)
select
  arn as resource,
  case when bool_and(protected) then 'ok' else 'alarm' end as status,
  'Launch template ' || launch_template_id || coalesce(' (' || name || ')', '')
    || case when bool_and(protected) then ' requires IMDSv2 (or turns the metadata service off) in '
                                          || string_agg(label, ' and ' order by version_number) || '.'
            else ' lets instances answer IMDSv1 requests in '
                 || string_agg(label || case when http_tokens is null then ', which does not set HttpTokens'
                                             else ', HttpTokens ' || http_tokens end, ' and ' order by version_number)
                      filter (where not protected) || '.' end as reason,
  region,
  account_id
from version
group by arn, launch_template_id, name, region, account_id
