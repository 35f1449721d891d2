-- A statement opens the bucket to everyone when it allows the principal "*"
-- (or {"AWS": "*"}) and no condition pins the caller down to an account,
-- an organisation, a network or an AWS source. Negated and ...IfExists
-- operators pin nothing down (an anonymous caller lacks the key, so they
-- hold), nor does ForAllValues (it holds for an empty set), nor a value
-- of "*" or an address range of the whole internet.
with restricting_key(name) as (
  values ('aws:sourceip'), ('aws:sourcevpc'), ('aws:sourcevpce'), ('aws:sourcearn'), ('aws:sourceaccount'),
         ('aws:sourceowner'), ('aws:sourceorgid'), ('aws:sourceorgpaths'), ('aws:principalorgid'),
         ('aws:principalorgpaths'), ('aws:principalaccount'), ('aws:principalarn'), ('aws:userid'),
         ('s3:dataaccesspointarn'), ('s3:dataaccesspointaccount')
),
public_statement as (
  select p.arn, st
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
exposure as (
  select ps.arn, string_agg(distinct action, ', ') as actions
  from public_statement ps
  cross join lateral jsonb_array_elements_text(
    case jsonb_typeof(ps.st -> 'Action')
      when 'array' then ps.st -> 'Action'
      when 'string' then jsonb_build_array(ps.st -> 'Action')
      else '["every action outside its NotAction"]' end) as action
  group by ps.arn
),
verdict as (
  select p.arn, p.name, p.bucket_region, p.account_id, p.has_policy, e.actions,
         coalesce(bp.restrict_public_buckets, false) or coalesce(ap.restrict_public_buckets, false) as restricted
  from aws_s3_bucket_policy p
  left join exposure e on e.arn = p.arn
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
