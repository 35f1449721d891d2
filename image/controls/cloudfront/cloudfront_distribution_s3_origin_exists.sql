select
  d.arn as resource,
  case when bool_and(o.bucket_exists) then 'ok' else 'alarm' end as status,
  'Distribution ' || d.id
    || case when bool_and(o.bucket_exists)
              then ' takes content from existing S3 buckets: '
                   || string_agg(distinct o.bucket_name, ', ') || '.'
            else ' takes content from S3 buckets that do not exist, which anyone can create and so serve content '
                 || 'under this distribution: '
                 || string_agg(o.bucket_name || ' (origin ' || o.origin_id || ')', ', ' order by o.bucket_name, o.origin_id)
                      filter (where not o.bucket_exists) || '.' end as reason,
  d.region,
  d.account_id
from aws_cloudfront_distribution d
join aws_cloudfront_s3_origin o on o.distribution_arn = d.arn
group by d.arn, d.id, d.region, d.account_id
