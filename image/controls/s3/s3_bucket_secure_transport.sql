-- The statement AWS documents: deny every S3 action ("s3:*" or "*") to
-- everyone ("*" or {"AWS": "*"}) on the bucket's objects when the request
-- does not come over TLS (aws:SecureTransport false). A resource covers the
-- objects when it matches arn:…:s3:::BUCKET/ followed by any key: "*",
-- "arn:aws:s3:::BUCKET/*", or a pattern as wide; the bucket's own ARN alone
-- leaves every object readable and writable over plain HTTP, and a list of
-- actions leaves the others (a delete, a listing) unprotected.
with deny_statement as (
  select p.arn, p.name, st,
         case jsonb_typeof(st -> 'Action') when 'array' then st -> 'Action'
              else jsonb_build_array(st -> 'Action') end as actions,
         case jsonb_typeof(st -> 'Resource') when 'array' then st -> 'Resource'
              else jsonb_build_array(st -> 'Resource') end as resources
  from aws_s3_bucket_policy p
  cross join lateral jsonb_array_elements(p.statements) as st
  where st ->> 'Effect' = 'Deny'
    and (st -> 'Principal' = '"*"' or st -> 'Principal' -> 'AWS' = '"*"' or st -> 'Principal' -> 'AWS' ? '*')
),
plain_http as (
  select d.*,
         exists (select 1 from jsonb_array_elements_text(d.actions) as action where lower(action) in ('s3:*', '*'))
           as every_action,
         exists (
           select 1 from jsonb_array_elements_text(d.resources) as resource
           where right(resource, 1) = '*'
             and split_part(d.arn, ':', 1) || ':' || split_part(d.arn, ':', 2) || ':s3:::' || d.name || '/'
                 like replace(replace(replace(replace(replace(resource, '\', '\\'), '%', '\%'), '_', '\_'), '*', '%'),
                              '?', '_')) as every_object
  from deny_statement d
  where exists (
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
),
verdict as (
  select arn, bool_or(every_action and every_object) as denied,
         bool_or(every_action and not every_object) as bucket_only,
         bool_or(not every_action) as some_actions
  from plain_http
  group by arn
)
select
  p.arn as resource,
  case when v.denied then 'ok' else 'alarm' end as status,
  case when v.denied then 'Bucket ' || p.name || '''s policy denies every request to its objects that does not use TLS.'
       when v.bucket_only
         then 'Bucket ' || p.name || '''s policy denies requests without TLS on the bucket, not on its objects '
              || '(the statement''s resources lack arn:…:s3:::' || p.name || '/*): objects can be read and written over plain HTTP.'
       when v.some_actions
         then 'Bucket ' || p.name || '''s policy denies only some actions without TLS; the deny must cover s3:*.'
       when p.has_policy then 'Bucket ' || p.name || '''s policy has no statement that denies requests without TLS (aws:SecureTransport false).'
       else 'Bucket ' || p.name || ' has no bucket policy, so it accepts requests without TLS.' end as reason,
  p.bucket_region as region,
  p.account_id
from aws_s3_bucket_policy p
left join verdict v on v.arn = p.arn
