select
  arn as resource,
  case when status = 'Enabled' and mfa_delete = 'Enabled' then 'ok' else 'alarm' end as status,
  'Bucket ' || name
    || case when status = 'Enabled' and mfa_delete = 'Enabled'
              then ' needs the root user''s MFA code to delete an object version or to suspend versioning.'
            when mfa_delete = 'Enabled'
              then ' has MFA delete set, but versioning is ' || lower(status) || ', so there are no versions to protect.'
            else ' lets an object version be deleted, or versioning be suspended, without MFA.' end as reason,
  bucket_region as region,
  account_id
from aws_s3_bucket_versioning
