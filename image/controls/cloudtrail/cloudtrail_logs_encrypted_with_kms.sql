select
  arn as resource,
  case when kms_key_id is not null then 'ok' else 'alarm' end as status,
  case when kms_key_id is not null then 'Trail ' || name || ' encrypts its log files with KMS key ' || kms_key_id || '.'
       else 'Trail ' || name || ' leaves its log files encrypted with S3-managed keys only.'
       || case when is_organization_trail and owner_account <> account_id
               then ' It is an organisation trail managed by account ' || owner_account
                    || ': this account cannot change it; raise it with the organisation''s administrators.'
               else '' end end as reason,
  region,
  account_id
from aws_cloudtrail_trail
where not is_shadow
