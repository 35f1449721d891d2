-- The statement AWS documents: deny every S3 action to everyone when the
-- request does not come over TLS (aws:SecureTransport is false).
with deny_statement as (
  select p.arn, st
  from aws_s3_bucket_policy p
  cross join lateral jsonb_array_elements(p.statements) as st
  where st ->> 'Effect' = 'Deny'
    and (st -> 'Principal' = '"*"' or st -> 'Principal' -> 'AWS' ? '*')
),
denies_plain_http as (
  select distinct d.arn
  from deny_statement d
  where exists (
      select 1
      from jsonb_array_elements_text(case jsonb_typeof(d.st -> 'Action') when 'array' then d.st -> 'Action'
                                          else jsonb_build_array(d.st -> 'Action') end) as action
      where lower(action) in ('s3:*', '*'))
    and exists (
      select 1
      from jsonb_each(case when jsonb_typeof(d.st -> 'Condition') = 'object' then d.st -> 'Condition' else '{}' end)
             as operator(name, clauses)
      cross join lateral jsonb_each(case when jsonb_typeof(operator.clauses) = 'object' then operator.clauses else '{}' end)
             as clause(key, value)
      cross join lateral jsonb_array_elements_text(case jsonb_typeof(clause.value) when 'array' then clause.value
                                                   else jsonb_build_array(clause.value) end) as setting
      where lower(operator.name) in ('bool', 'boolifexists')
        and lower(clause.key) = 'aws:securetransport'
        and lower(setting) = 'false')
)
select
  p.arn as resource,
  case when d.arn is not null then 'ok' else 'alarm' end as status,
  case when d.arn is not null then 'Bucket ' || p.name || '''s policy denies requests that do not use TLS.'
       when p.has_policy then 'Bucket ' || p.name || '''s policy has no statement that denies requests without TLS (aws:SecureTransport false).'
       else 'Bucket ' || p.name || ' has no bucket policy, so it accepts requests without TLS.' end as reason,
  p.bucket_region as region,
  p.account_id
from aws_s3_bucket_policy p
left join denies_plain_http d on d.arn = p.arn
