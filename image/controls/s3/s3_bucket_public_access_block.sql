-- Each setting is in force when the bucket or the account turns it on.
with setting as (
  select p.arn, p.name, p.bucket_region, p.account_id,
         a.account_id is null as account_unknown,
         array_remove(array[
           case when not (p.block_public_acls or coalesce(a.block_public_acls, false)) then 'BlockPublicAcls' end,
           case when not (p.ignore_public_acls or coalesce(a.ignore_public_acls, false)) then 'IgnorePublicAcls' end,
           case when not (p.block_public_policy or coalesce(a.block_public_policy, false)) then 'BlockPublicPolicy' end,
           case when not (p.restrict_public_buckets or coalesce(a.restrict_public_buckets, false)) then 'RestrictPublicBuckets' end],
           null) as off
  from aws_s3_bucket_public_access_block p
  left join aws_s3_account_public_access_block a on a.account_id = p.account_id
)
select
  arn as resource,
  case when cardinality(off) = 0 then 'ok' else 'alarm' end as status,
  case when cardinality(off) = 0 then 'Bucket ' || name || ' blocks public access (its own settings and the account''s together have all four on).'
       else 'Bucket ' || name || ' leaves ' || array_to_string(off, ', ') || ' off, both on the bucket and for the account'
            || case when account_unknown then ' (the account''s setting could not be read)' else '' end || '.' end as reason,
  bucket_region as region,
  account_id
from setting
