-- FullAWSAccess is the only AWS-managed SCP and allows everything; any
-- customer SCP on the account, one of its OUs or the root restricts it.
with custom as (
  select s.account_arn,
    string_agg(p ->> 'Name' || ' (on ' || lower(p ->> 'TargetType') || ' ' || (p ->> 'TargetId') || ')', ', '
               order by p ->> 'Name') as policies
  from aws_organizations_account_scp s
  cross join lateral jsonb_array_elements(coalesce(s.policies, '[]'::jsonb)) p
  where not coalesce((p ->> 'AwsManaged')::boolean, false)
  group by s.account_arn
)
select
  o.account_arn as resource,
  case when o.is_management_account then 'info'
       when not s.readable then 'info'
       when c.policies is not null then 'ok'
       else 'alarm' end as status,
  case when o.is_management_account
         then 'Account ' || o.account_id || ' is the management account of organization ' || o.organization_id
           || ': service control policies do not restrict it.'
       when not s.readable
         then 'The service control policies of account ' || o.account_id
           || ' can only be read from the management account or a delegated administrator ('
           || coalesce(s.unreadable_reason, 'access denied') || '); review them there.'
       when c.policies is not null
         then 'Account ' || o.account_id || ' is restricted by service control policies: ' || c.policies || '.'
       else 'No service control policy restricts account ' || o.account_id
         || ': only FullAWSAccess (or nothing) is attached to it, its OUs and the root.' end as reason,
  o.region,
  o.account_id
from aws_organizations_organization o
join aws_organizations_account_scp s on s.account_arn = o.account_arn
left join custom c on c.account_arn = o.account_arn
where o.in_organization
