with setting as (
  select a.*,
         array_remove(array[
           case when not block_public_acls then 'BlockPublicAcls' end,
           case when not ignore_public_acls then 'IgnorePublicAcls' end,
           case when not block_public_policy then 'BlockPublicPolicy' end,
           case when not restrict_public_buckets then 'RestrictPublicBuckets' end], null) as off
  from aws_s3_account_public_access_block a
)
select
  arn as resource,
  case when cardinality(off) = 0 then 'ok' else 'alarm' end as status,
  case when not configured then 'Account ' || account_id || ' has no S3 public access block: each bucket''s own settings, policy and ACLs decide whether it is public.'
       when cardinality(off) = 0 then 'Account ' || account_id || ' blocks public access to all its buckets (all four settings are on).'
       else 'Account ' || account_id || '''s S3 public access block leaves ' || array_to_string(off, ', ') || ' off.' end as reason,
  region,
  account_id
from setting
