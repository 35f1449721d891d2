-- A secret never rotated has had its value since its creation.
with secrets as (
  select *, current_date - (coalesce(last_rotated_date, created_date) at time zone 'UTC')::date as value_age
  from aws_secretsmanager_secret
)
select
  arn as resource,
  case when value_age is null then 'info' when value_age <= 90 then 'ok' else 'alarm' end as status,
  'Secret ' || name
    || case when last_rotated_date is not null
              then ' was last rotated on ' || to_char(last_rotated_date at time zone 'UTC', 'YYYY-MM-DD')
            when created_date is not null
              then ' has never been rotated since its creation on ' || to_char(created_date at time zone 'UTC', 'YYYY-MM-DD')
            else ' shows no creation or rotation date' end
    || case when value_age is null then '.'
            when value_age = 1 then ' (1 day ago).'
            else ' (' || value_age || ' days ago).' end
    || case when rotation_enabled and value_age > 90 then ' Rotation is turned on, so it is failing.' else '' end as reason,
  region,
  account_id
from secrets
