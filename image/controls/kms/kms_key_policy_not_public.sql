-- A statement opens the key to everyone when it allows the principal "*"
-- (or {"AWS": "*"}) and no condition pins the caller down to an account,
-- an organisation or a network. kms:ViaService alone does not: any account
-- can call through the named service. Negated, ...IfExists and
-- ForAllValues operators, and values of "*", pin nothing down.
with restricting_key(name) as (
  values ('kms:calleraccount'), ('aws:principalaccount'), ('aws:principalorgid'), ('aws:principalorgpaths'),
         ('aws:principalarn'), ('aws:sourceaccount'), ('aws:sourcearn'), ('aws:sourceowner'), ('aws:sourcevpc'),
         ('aws:sourcevpce'), ('aws:sourceip'), ('aws:userid')
),
public_statement as (
  select p.arn, st
  from aws_kms_key_policy p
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
)
select
  k.arn as resource,
  case when e.arn is null then 'ok' else 'alarm' end as status,
  case when e.arn is null
         then 'Key ' || k.key_id || coalesce(' (' || nullif(k.description, '') || ')', '') || '''s policy grants nothing to everyone without a condition that limits the caller.'
       else 'Key ' || k.key_id || coalesce(' (' || nullif(k.description, '') || ')', '') || '''s policy allows ' || e.actions
            || ' to everyone, with no condition that limits the caller.' end as reason,
  k.region,
  k.account_id
from aws_kms_key_policy p
join aws_kms_key k on k.arn = p.arn and k.region = p.region
left join exposure e on e.arn = p.arn
