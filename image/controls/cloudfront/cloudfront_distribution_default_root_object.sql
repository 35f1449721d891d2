-- Only an S3 (REST) origin lists or denies on a request for the root URL
-- when no object is named for it; a custom origin or an S3 website endpoint
-- answers the root URL itself.
select
  arn as resource,
  case when default_root_object is not null or not coalesce('s3' = any(default_origin_kinds), false) then 'ok' else 'alarm' end as status,
  'Distribution ' || id || coalesce(' (' || nullif(array_to_string(aliases, ', '), '') || ')', '')
    || case when default_root_object is not null
              then ' serves ' || default_root_object || ' for its root URL.'
            when not coalesce('s3' = any(default_origin_kinds), false)
              then ' passes its root URL to '
                   || case when 's3-website' = any(default_origin_kinds) then 'an S3 website endpoint' else 'a custom origin' end
                   || ', which answers it itself.'
            else ' names no default root object, so a request for its root URL goes to the S3 bucket itself.' end as reason,
  region,
  account_id
from aws_cloudfront_distribution
