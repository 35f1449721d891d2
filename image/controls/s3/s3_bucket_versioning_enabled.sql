select
  arn as resource,
  case when status = 'Enabled' then 'ok' else 'alarm' end as status,
  case when status = 'Enabled' then 'Bucket ' || name || ' keeps object versions'
                                    || case when mfa_delete = 'Enabled' then ', and deleting them needs MFA.' else '.' end
       when status = 'Suspended' then 'Bucket ' || name || ' has versioning suspended: new overwrites and deletes are final.'
       else 'Bucket ' || name || ' has never had versioning: overwrites and deletes are final.' end as reason,
  bucket_region as region,
  account_id
from aws_s3_bucket_versioning
