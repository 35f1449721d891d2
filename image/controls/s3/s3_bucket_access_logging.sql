select
  arn as resource,
  case when logging_enabled then 'ok' else 'alarm' end as status,
  case when logging_enabled then 'Bucket ' || name || ' logs requests to bucket ' || target_bucket || coalesce(' under ' || nullif(target_prefix, ''), '') || '.'
       else 'Bucket ' || name || ' has server access logging off.' end as reason,
  bucket_region as region,
  account_id
from aws_s3_bucket_logging
