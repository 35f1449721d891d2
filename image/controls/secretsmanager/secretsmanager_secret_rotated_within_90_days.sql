with secrets as (
  select *, coalesce(last_rotated_date, created_date) as value_since from aws_secretsmanager_secret
)
select
  arn as resource,
  case when value_since is null then 'info'
       when value_since >= now() - interval '90 days' then 'ok' else 'alarm' end as status,
  'Secret ' || name
    || case when value_since is null then ' shows no creation or rotation date.'
            when last_rotated_date is null
              then ' has never been rotated since its creation on ' || to_char(created_date at time zone 'UTC', 'YYYY-MM-DD')
                   || ' (' || (current_date - (created_date at time zone 'UTC')::date) || ' days ago).'
            else ' was last rotated on ' || to_char(last_rotated_date at time zone 'UTC', 'YYYY-MM-DD')
                 || ' (' || (current_date - (last_rotated_date at time zone 'UTC')::date) || ' days ago).' end
    || case when rotation_enabled and value_since < now() - interval '90 days'
            then ' Rotation is turned on, so it is failing.' else '' end as reason,
  region,
  account_id
from secrets
