-- The bucket is public, as in s3_bucket_policy_not_public and
-- s3_bucket_acl_not_public, when its policy allows everyone without a
-- condition that limits the caller and RestrictPublicBuckets is off at both
-- levels, or its ACL grants to AllUsers or AuthenticatedUsers while ACLs
-- are enabled and IgnorePublicAcls is off at both levels. The collector
-- lists the policy's statements that allow everyone (resource_policy.py).
with public_acl as (
  select distinct a.arn
  from aws_s3_bucket_acl a
  cross join lateral jsonb_array_elements(a.grants) as g
  where g -> 'Grantee' ->> 'URI' in ('http://acs.amazonaws.com/groups/global/AllUsers',
                                     'http://acs.amazonaws.com/groups/global/AuthenticatedUsers')
),
bucket as (
  select b.name, b.account_id,
         p.arn is null or a.arn is null as unknown,
         coalesce(jsonb_array_length(p.public_statements), 0) > 0
           and not (coalesce(bp.restrict_public_buckets, false) or coalesce(ap.restrict_public_buckets, false))
           as public_by_policy,
         pa.arn is not null and coalesce(o.object_ownership, '') <> 'BucketOwnerEnforced'
           and not (coalesce(bp.ignore_public_acls, false) or coalesce(ap.ignore_public_acls, false)) as public_by_acl
  from aws_s3_bucket b
  left join aws_s3_bucket_policy p on p.arn = b.arn
  left join aws_s3_bucket_acl a on a.arn = b.arn
  left join public_acl pa on pa.arn = b.arn
  left join aws_s3_bucket_ownership_controls o on o.arn = b.arn
  left join aws_s3_bucket_public_access_block bp on bp.arn = b.arn
  left join aws_s3_account_public_access_block ap on ap.account_id = b.account_id
)
select
  t.arn as resource,
  case when b.name is null then 'info'
       when b.public_by_policy or b.public_by_acl then 'alarm'
       when b.unknown then 'error'
       else 'ok' end as status,
  case when b.name is null then 'Trail ' || t.name || ' delivers to bucket ' || coalesce(t.s3_bucket_name, '(none)') || ', which is not a bucket of this account: assess it in the account that owns it.'
       when b.public_by_policy and b.public_by_acl then 'Trail ' || t.name || ' delivers to bucket ' || b.name || ', whose policy and ACL both grant access to everyone.'
       when b.public_by_policy then 'Trail ' || t.name || ' delivers to bucket ' || b.name || ', whose policy grants access to everyone.'
       when b.public_by_acl then 'Trail ' || t.name || ' delivers to bucket ' || b.name || ', whose ACL grants access to all users or all AWS accounts.'
       when b.unknown then 'Trail ' || t.name || ' delivers to bucket ' || b.name || ', whose policy or ACL could not be read.'
       else 'Trail ' || t.name || ' delivers to bucket ' || b.name || ', which grants no access to everyone.' end as reason,
  t.region,
  t.account_id
from aws_cloudtrail_trail t
left join bucket b on b.name = t.s3_bucket_name and b.account_id = t.account_id
where not t.is_shadow
