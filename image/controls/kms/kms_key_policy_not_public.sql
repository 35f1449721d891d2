-- The collector lists the statements that allow everyone under no condition
-- that limits the caller (resource_policy.py). kms:ViaService is no such
-- condition: any account can call through the named service.
with exposure as (
  select p.arn, p.region,
         (select string_agg(distinct action, ', ')
          from jsonb_array_elements(p.public_statements) as s
          cross join lateral jsonb_array_elements_text(s -> 'actions') as action) as actions
  from aws_kms_key_policy p
)
select
  k.arn as resource,
  case when e.actions is null then 'ok' else 'alarm' end as status,
  'Key ' || k.key_id || coalesce(' (' || nullif(k.description, '') || ')', '')
    || case when e.actions is null then '''s policy grants nothing to everyone without a condition that limits the caller.'
            else '''s policy allows ' || e.actions || ' to everyone, with no condition that limits the caller.' end as reason,
  k.region,
  k.account_id
from exposure e
join aws_kms_key k on k.arn = e.arn and k.region = e.region
