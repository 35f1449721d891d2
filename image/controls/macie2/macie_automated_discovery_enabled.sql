-- A member of another account's Macie organisation does not decide its own
-- automated discovery: its administrator does, and is named for review.
select
  s.region_arn as resource,
  case when s.administrator_account_id is not null then 'info'
       when d.status = 'ENABLED' then 'ok' else 'alarm' end as status,
  case when s.administrator_account_id is not null
         then 'Automated sensitive data discovery for this account in ' || s.region
              || ' is set by its Macie administrator account ' || s.administrator_account_id || ': review it there.'
       when d.status = 'ENABLED' then 'Macie discovers sensitive data in S3 by itself in ' || s.region || '.'
       else 'Macie runs in ' || s.region || ' but does not discover sensitive data by itself (automated discovery is '
            || coalesce(d.status, 'not configured') || ').' end as reason,
  s.region,
  s.account_id
from aws_macie_session s
left join aws_macie_automated_discovery d on d.region_arn = s.region_arn and d.region = s.region
where s.enabled
