-- One alarm per active public finding; one ok per active external-access
-- analyzer that has none.
with public_findings as (
  select * from aws_accessanalyzer_finding where is_public
)
select
  coalesce(f.resource, f.id) as resource,
  'alarm' as status,
  'IAM Access Analyzer (' || f.analyzer_name || ') finds ' || coalesce(f.resource_type, 'resource') || ' '
    || coalesce(f.resource, '(unnamed)') || ' publicly accessible'
    || coalesce(' for ' || (select string_agg(value, ', ' order by value) from jsonb_array_elements_text(f.action)), '')
    || ' (finding ' || f.id || coalesce(', owner account ' || f.resource_owner_account, '') || ').' as reason,
  f.region,
  f.account_id
from public_findings f
union all
select
  a.arn,
  'ok',
  'IAM Access Analyzer analyzer ' || a.name || ' in ' || a.region || ' has no active public-access finding.',
  a.region,
  a.account_id
from aws_accessanalyzer_analyzer a
where a.type in ('ACCOUNT', 'ORGANIZATION') and a.status = 'ACTIVE'
  and not exists (select 1 from public_findings f where f.analyzer_arn = a.arn and f.region = a.region)
