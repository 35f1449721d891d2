select
  arn as resource,
  case when status = 'COMPLIANT' then 'ok' else 'alarm' end as status,
  'Managed node ' || resource_id
    || case when status = 'COMPLIANT' then ' reported every approved patch installed'
            else ' reported ' || coalesce(non_compliant_count::text, 'some') || ' approved patch'
                 || case when non_compliant_count = 1 then '' else 'es' end || ' missing'
                 || coalesce(', the worst of severity ' || lower(overall_severity), '') end
    || coalesce(' at its last patch scan on ' || to_char(execution_time at time zone 'UTC', 'YYYY-MM-DD'), '') || '.' as reason,
  region,
  account_id
from aws_ssm_patch_compliance
