select
  arn as resource,
  case when log_file_validation_enabled then 'ok' else 'alarm' end as status,
  case when log_file_validation_enabled then 'Trail ' || name || ' delivers signed digest files for its logs.'
       else 'Trail ' || name || ' has log file validation off: its logs could be altered without trace.'
       || case when is_organization_trail and owner_account <> account_id
               then ' It is an organisation trail managed by account ' || owner_account
                    || ': this account cannot change it; raise it with the organisation''s administrators.'
               else '' end end as reason,
  region,
  account_id
from aws_cloudtrail_trail
where not is_shadow
