select
  arn as resource,
  case when sse_algorithm in ('aws:kms', 'aws:kms:dsse') then 'ok' else 'alarm' end as status,
  case when sse_algorithm in ('aws:kms', 'aws:kms:dsse')
         then 'Bucket ' || name || ' encrypts new objects with ' || sse_algorithm || ' and key ' || coalesce(kms_master_key_id, 'aws/s3 (the AWS managed key)') || '.'
       when sse_algorithm = 'AES256' then 'Bucket ' || name || ' encrypts new objects with S3-managed keys (SSE-S3), not with a KMS key.'
       when sse_algorithm is not null then 'Bucket ' || name || ' encrypts new objects with ' || sse_algorithm || ', not with a KMS key.'
       else 'Bucket ' || name || ' has no default encryption rule.' end as reason,
  bucket_region as region,
  account_id
from aws_s3_bucket_encryption
