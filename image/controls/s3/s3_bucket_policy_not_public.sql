-- The collector lists the statements that allow everyone under no condition
-- that limits the caller (resource_policy.py); RestrictPublicBuckets, on the
-- bucket or the account, still confines them to AWS services and the
-- account's own principals.
with verdict as (
  select p.arn, p.name, p.bucket_region, p.account_id, p.has_policy,
         (select string_agg(distinct action, ', ')
          from jsonb_array_elements(p.public_statements) as s
          cross join lateral jsonb_array_elements_text(s -> 'actions') as action) as actions,
         coalesce(bp.restrict_public_buckets, false) or coalesce(ap.restrict_public_buckets, false) as restricted
  from aws_s3_bucket_policy p
  left join aws_s3_bucket_public_access_block bp on bp.arn = p.arn
  left join aws_s3_account_public_access_block ap on ap.account_id = p.account_id
)
select
  arn as resource,
  case when actions is null or restricted then 'ok' else 'alarm' end as status,
  case when not has_policy then 'Bucket ' || name || ' has no bucket policy.'
       when actions is null then 'Bucket ' || name || '''s policy grants nothing to everyone without a condition that limits the caller.'
       when restricted then 'Bucket ' || name || '''s policy allows ' || actions || ' to everyone, but RestrictPublicBuckets limits it to AWS services and the account''s own principals.'
       else 'Bucket ' || name || '''s policy allows ' || actions || ' to everyone, with no condition that limits the caller.' end as reason,
  bucket_region as region,
  account_id
from verdict
