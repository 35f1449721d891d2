-- AWS records only the day of the last access: compare days.
with secrets as (
  select *, coalesce(last_accessed_date, created_date) as used_since from aws_secretsmanager_secret
)
select
  arn as resource,
  case when used_since is null then 'info'
       when used_since >= now() - interval '90 days' then 'ok' else 'alarm' end as status,
  'Secret ' || name
    || case when last_accessed_date is not null
              then ' was last read on ' || to_char(last_accessed_date at time zone 'UTC', 'YYYY-MM-DD')
                   || ' (' || (current_date - (last_accessed_date at time zone 'UTC')::date) || ' days ago).'
            when created_date is not null
              then ' has not been read since its creation on ' || to_char(created_date at time zone 'UTC', 'YYYY-MM-DD')
                   || ' (' || (current_date - (created_date at time zone 'UTC')::date) || ' days ago).'
            else ' shows no creation or access date.' end as reason,
  region,
  account_id
from secrets
