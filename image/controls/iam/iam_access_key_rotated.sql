-- A key is due for rotation after access_key_max_age_days (reference_threshold).
with threshold as (
  select value as days, make_interval(days => value) as span
  from reference_threshold where name = 'access_key_max_age_days'
)
select
  k.access_key_id as resource,
  case when k.create_date < now() - t.span then 'alarm' else 'ok' end as status,
  'Active access key ' || k.access_key_id || ' of IAM user ' || k.user_name || ' was created on '
    || to_char(k.create_date at time zone 'UTC', 'YYYY-MM-DD') || ', '
    || case ((now() at time zone 'UTC')::date - (k.create_date at time zone 'UTC')::date) when 0 then 'today' when 1 then '1 day ago' else ((now() at time zone 'UTC')::date - (k.create_date at time zone 'UTC')::date) || ' days ago' end
    || case when k.create_date < now() - t.span then ': it has not been rotated for more than ' || t.days || ' days.'
            else '.' end as reason,
  k.region,
  k.account_id
from aws_iam_access_key k
cross join threshold t
where k.status = 'Active'
