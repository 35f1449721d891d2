-- The bucket is public, as in s3_bucket_policy_not_public and
-- s3_bucket_acl_not_public, when its policy allows everyone without a
-- condition that limits the caller and RestrictPublicBuckets is off at both
-- levels, or its ACL grants to AllUsers or AuthenticatedUsers while ACLs
-- are enabled and IgnorePublicAcls is off at both levels.
with restricting_key(name) as (
  values ('aws:sourceip'), ('aws:sourcevpc'), ('aws:sourcevpce'), ('aws:sourcearn'), ('aws:sourceaccount'),
         ('aws:sourceowner'), ('aws:sourceorgid'), ('aws:sourceorgpaths'), ('aws:principalorgid'),
         ('aws:principalorgpaths'), ('aws:principalaccount'), ('aws:principalarn'), ('aws:userid'),
         ('s3:dataaccesspointarn'), ('s3:dataaccesspointaccount')
),
public_policy as (
  select distinct p.arn
  from aws_s3_bucket_policy p
  cross join lateral jsonb_array_elements(p.statements) as st
  where st ->> 'Effect' = 'Allow'
    and (st -> 'Principal' = '"*"' or st -> 'Principal' -> 'AWS' ? '*')
    and not exists (
      select 1
      from jsonb_each(case when jsonb_typeof(st -> 'Condition') = 'object' then st -> 'Condition' else '{}' end)
             as operator(name, clauses)
      cross join lateral jsonb_each(case when jsonb_typeof(operator.clauses) = 'object' then operator.clauses else '{}' end)
             as clause(key, value)
      where lower(regexp_replace(operator.name, '^ForAnyValue:', '', 'i'))
              in ('stringequals', 'stringequalsignorecase', 'stringlike', 'arnequals', 'arnlike', 'ipaddress')
        and lower(clause.key) in (select name from restricting_key)
        and not (clause.value ?| array['*', '0.0.0.0/0', '::/0']))
),
public_acl as (
  select distinct a.arn
  from aws_s3_bucket_acl a
  cross join lateral jsonb_array_elements(a.grants) as g
  where g -> 'Grantee' ->> 'URI' in ('http://acs.amazonaws.com/groups/global/AllUsers',
                                     'http://acs.amazonaws.com/groups/global/AuthenticatedUsers')
),
bucket as (
  select b.name, b.account_id,
         p.arn is null or a.arn is null as unknown,
         pp.arn is not null and not (coalesce(bp.restrict_public_buckets, false) or coalesce(ap.restrict_public_buckets, false))
           as public_by_policy,
         pa.arn is not null and coalesce(o.object_ownership, '') <> 'BucketOwnerEnforced'
           and not (coalesce(bp.ignore_public_acls, false) or coalesce(ap.ignore_public_acls, false)) as public_by_acl
  from aws_s3_bucket b
  left join aws_s3_bucket_policy p on p.arn = b.arn
  left join aws_s3_bucket_acl a on a.arn = b.arn
  left join public_policy pp on pp.arn = b.arn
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
