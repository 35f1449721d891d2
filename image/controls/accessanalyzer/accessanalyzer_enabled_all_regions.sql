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
       when others is null then 'Region ' || region || ' has no IAM Access Analyzer analyzer.' || member_note
       else 'Region ' || region || ' has no active external-access analyzer; its analyzers: ' || others || '.'
            || member_note end
    as reason,
  region,
  account_id
from regions
-- An organisation analyzer lives in the management or delegated administrator
-- account and is not listed in the members it covers.
cross join (values (' If this account is a member of an organisation whose delegated administrator runs an '
                    || 'organisation analyzer in this region, that analyzer covers it but cannot be seen from here: '
                    || 'confirm it with the organisation''s administrators, or create an account analyzer.'))
  as note(member_note)
