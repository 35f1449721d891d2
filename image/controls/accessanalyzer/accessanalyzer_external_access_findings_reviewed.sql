-- Public findings have their own control; this one is about access granted
-- to named principals outside the zone of trust.
with external_findings as (
  select * from aws_accessanalyzer_finding where not is_public
)
select
  coalesce(f.resource, f.id) as resource,
  'alarm' as status,
  'IAM Access Analyzer (' || f.analyzer_name || ') finds ' || coalesce(f.resource_type, 'resource') || ' '
    || coalesce(f.resource, '(unnamed)') || ' accessible from outside the zone of trust by '
    || coalesce((select string_agg(key || ' ' || value, ', ' order by key, value)
                 from jsonb_each_text(coalesce(f.principal, '{}'::jsonb))), 'an external principal')
    || coalesce(' for ' || (select string_agg(value, ', ' order by value) from jsonb_array_elements_text(f.action)), '')
    || ' (finding ' || f.id
    || case when f.resource_owner_account <> f.account_id
            then ', a resource of account ' || f.resource_owner_account || ' that the organisation analyzer watches'
            else '' end || ').' as reason,
  f.region,
  f.account_id
from external_findings f
union all
select
  a.arn,
  'ok',
  'IAM Access Analyzer analyzer ' || a.name || ' in ' || a.region || ' has no active external-access finding to review.',
  a.region,
  a.account_id
from aws_accessanalyzer_analyzer a
where a.type in ('ACCOUNT', 'ORGANIZATION') and a.status = 'ACTIVE'
  and not exists (select 1 from external_findings f where f.analyzer_arn = a.arn and f.region = a.region)
