with regions as (
  select region_arn, region, account_id, coalesce(analyzers, '[]'::jsonb) as analyzers,
    (select string_agg(a ->> 'name', ', ' order by a ->> 'name')
       from jsonb_array_elements(coalesce(analyzers, '[]'::jsonb)) a
       where a ->> 'type' in ('ACCOUNT', 'ORGANIZATION') and a ->> 'status' = 'ACTIVE') as active,
    (select string_agg(a ->> 'name' || ' (' || (a ->> 'type') || ', ' || (a ->> 'status') || ')', ', '
                       order by a ->> 'name')
       from jsonb_array_elements(coalesce(analyzers, '[]'::jsonb)) a) as others
  from aws_accessanalyzer_region
)
select
  region_arn as resource,
  case when active is null then 'alarm' else 'ok' end as status,
  case when active is not null then 'Region ' || region || ' has an active external-access analyzer: ' || active || '.'
       when others is null then 'Region ' || region || ' has no IAM Access Analyzer analyzer.'
       else 'Region ' || region || ' has no active external-access analyzer; its analyzers: ' || others || '.' end
    as reason,
  region,
  account_id
from regions
