select
  arn as resource,
  case when block_public_acls and ignore_public_acls and block_public_policy and restrict_public_buckets
       then 'ok' else 'alarm' end as status,
  'Access point ' || name || ' (bucket ' || coalesce(bucket, 'unknown') || ', '
    || case when network_origin = 'VPC' then 'reachable from VPC ' || coalesce(vpc_id, 'unknown')
            else 'reachable from the internet' end || ')'
    || case when block_public_acls and ignore_public_acls and block_public_policy and restrict_public_buckets
              then ' blocks all public access.'
            else ' does not block '
                 || array_to_string(array_remove(array[
                      case when not block_public_acls then 'public ACLs (BlockPublicAcls)' end,
                      case when not ignore_public_acls then 'existing public ACLs (IgnorePublicAcls)' end,
                      case when not block_public_policy then 'public policies (BlockPublicPolicy)' end,
                      case when not restrict_public_buckets then 'public access through a public policy (RestrictPublicBuckets)' end],
                    null), ', ')
                 || '; an access point''s block is fixed when it is created, so a new access point must replace it.' end as reason,
  region,
  account_id
from aws_s3_access_point
