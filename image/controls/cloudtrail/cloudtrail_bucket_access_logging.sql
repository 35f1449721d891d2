-- Each trail whose home is an assessed region, judged by the server access
-- logging of the bucket it delivers to. A bucket of another account cannot
-- be read from here (info); one whose logging could not be read is an error.
select
  t.arn as resource,
  case when b.name is null then 'info'
       when l.arn is null then 'error'
       when l.logging_enabled then 'ok'
       else 'alarm' end as status,
  case when b.name is null then 'Trail ' || t.name || ' delivers to bucket ' || coalesce(t.s3_bucket_name, '(none)') || ', which is not a bucket of this account: assess its logging in the account that owns it.'
       when l.arn is null then 'Trail ' || t.name || ' delivers to bucket ' || b.name || ', whose server access logging could not be read.'
       when l.logging_enabled then 'Trail ' || t.name || ' delivers to bucket ' || b.name || ', which logs requests to bucket ' || l.target_bucket || coalesce(' under ' || nullif(l.target_prefix, ''), '') || '.'
       else 'Trail ' || t.name || ' delivers to bucket ' || b.name || ', which has server access logging off.' end as reason,
  t.region,
  t.account_id
from aws_cloudtrail_trail t
left join aws_s3_bucket b on b.name = t.s3_bucket_name and b.account_id = t.account_id
left join aws_s3_bucket_logging l on l.arn = b.arn
where not t.is_shadow
