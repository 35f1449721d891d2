-- The two predefined groups that mean "anyone" and "any AWS account".
with public_grant as (
  select a.arn,
         string_agg(distinct (g ->> 'Permission') || ' to ' || regexp_replace(g -> 'Grantee' ->> 'URI', '^.*/', ''), ', ') as grants
  from aws_s3_bucket_acl a
  cross join lateral jsonb_array_elements(a.grants) as g
  where g -> 'Grantee' ->> 'URI' in ('http://acs.amazonaws.com/groups/global/AllUsers',
                                     'http://acs.amazonaws.com/groups/global/AuthenticatedUsers')
  group by a.arn
),
verdict as (
  select a.arn, a.name, a.bucket_region, a.account_id, pg.grants,
         coalesce(o.object_ownership = 'BucketOwnerEnforced', false) as acls_disabled,
         coalesce(bp.ignore_public_acls, false) or coalesce(ap.ignore_public_acls, false) as acls_ignored
  from aws_s3_bucket_acl a
  left join public_grant pg on pg.arn = a.arn
  left join aws_s3_bucket_ownership_controls o on o.arn = a.arn
  left join aws_s3_bucket_public_access_block bp on bp.arn = a.arn
  left join aws_s3_account_public_access_block ap on ap.account_id = a.account_id
)
select
  arn as resource,
  case when grants is null or acls_disabled or acls_ignored then 'ok' else 'alarm' end as status,
  case when grants is null then 'Bucket ' || name || '''s ACL grants nothing to all users or all AWS accounts.'
       when acls_disabled then 'Bucket ' || name || '''s ACL grants ' || grants || ', but ACLs are disabled (BucketOwnerEnforced).'
       when acls_ignored then 'Bucket ' || name || '''s ACL grants ' || grants || ', but IgnorePublicAcls makes S3 ignore it.'
       else 'Bucket ' || name || '''s ACL grants ' || grants || '.' end as reason,
  bucket_region as region,
  account_id
from verdict
