select
  arn as resource,
  case when object_ownership = 'BucketOwnerEnforced' then 'ok' else 'alarm' end as status,
  case when object_ownership = 'BucketOwnerEnforced' then 'Bucket ' || name || ' has ACLs disabled (object ownership BucketOwnerEnforced).'
       when object_ownership is null then 'Bucket ' || name || ' has no object ownership setting, so ACLs on it and its objects grant access.'
       else 'Bucket ' || name || ' has object ownership ' || object_ownership || ', so ACLs still grant access.' end as reason,
  bucket_region as region,
  account_id
from aws_s3_bucket_ownership_controls
