select
  arn as resource,
  case when cloudwatch_logs_log_group_arn is not null then 'ok' else 'alarm' end as status,
  case when cloudwatch_logs_log_group_arn is not null
         then 'Trail ' || name || ' delivers its events to log group ' || coalesce(cloudwatch_logs_log_group_name, cloudwatch_logs_log_group_arn)
              || coalesce(' in ' || cloudwatch_logs_region, '') || '.'
       else 'Trail ' || name || ' does not deliver its events to CloudWatch Logs.'
       || case when is_organization_trail and owner_account <> account_id
               then ' It is an organisation trail managed by account ' || owner_account
                    || ': this account cannot change it; raise it with the organisation''s administrators.'
               else '' end end as reason,
  region,
  account_id
from aws_cloudtrail_trail
where not is_shadow
