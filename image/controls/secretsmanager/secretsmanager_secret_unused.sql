-- AWS records only the day of the last access, so the age is in whole days.
with secrets as (
  select *, current_date - (coalesce(last_accessed_date, created_date) at time zone 'UTC')::date as idle_days
  from aws_secretsmanager_secret
)
select
  arn as resource,
  case when idle_days is null then 'info' when idle_days <= 90 then 'ok' else 'alarm' end as status,
  'Secret ' || name
    || case when last_accessed_date is not null
              then ' was last read on ' || to_char(last_accessed_date at time zone 'UTC', 'YYYY-MM-DD')
            when created_date is not null
              then ' has not been read since its creation on ' || to_char(created_date at time zone 'UTC', 'YYYY-MM-DD')
            else ' shows no creation or access date' end
    || case when idle_days is null then '.'
            when idle_days = 1 then ' (1 day ago).'
            else ' (' || idle_days || ' days ago).' end as reason,
  region,
  account_id
from secrets
