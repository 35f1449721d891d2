with wanted(access) as (values ('write')),
-- Below this line the query is the same as s3_bucket_object_read_events_logged's.
-- A trail counts when it records every region and is logging: its status
-- and selectors are read once, in its home region or, when that was not
-- assessed, by its ARN from another.
trail as (
  select distinct t.arn, t.name
  from aws_cloudtrail_trail t
  join aws_cloudtrail_trail_status st on st.arn = t.arn and st.region = t.region
  where t.is_multi_region_trail and st.is_logging
),
selector as (
  select t.name as trail, s.selector, s.arn_prefix, s.excluded_prefixes, s.narrowed_by
  from aws_cloudtrail_s3_object_selector s
  join trail t on t.arn = s.arn
  join wanted w on w.access = s.access
),
bucket as (
  select b.arn, b.name, b.bucket_region, b.account_id, b.arn || '/' as objects from aws_s3_bucket b
),
judged as (
  select b.arn, b.name, b.bucket_region, b.account_id,
         string_agg(distinct s.trail, ', ') filter (where s.whole) as covering,
         string_agg(distinct s.trail || ' (' || s.selector || ' '
                      || coalesce('filters on ' || s.narrowed_by, s.left_out, 'covers only objects under ' || s.arn_prefix)
                      || ')', '; ') filter (where not s.whole) as partial
  from bucket b
  left join lateral (
    select s.*,
           s.narrowed_by is null and starts_with(b.objects, s.arn_prefix) and s.left_out is null as whole
    from (select s.*,
                 (select 'leaves out objects under ' || string_agg(e, ', ' order by e)
                  from unnest(s.excluded_prefixes) as e
                  where starts_with(e, b.objects) or starts_with(b.objects, e)) as left_out
          from selector s) as s
    where starts_with(b.objects, s.arn_prefix) or starts_with(s.arn_prefix, b.objects)
  ) as s on true
  group by b.arn, b.name, b.bucket_region, b.account_id
)
select
  arn as resource,
  case when covering is not null then 'ok' else 'alarm' end as status,
  initcap((select access from wanted)) || ' events on the objects of bucket ' || name
    || case when covering is not null then ' are recorded by the multi-region trail ' || covering || '.'
            else ' are recorded by no logging multi-region trail' || coalesce(': ' || partial, '') || '.' end as reason,
  -- A bucket without a trail may have one that a failed region hid: such a
  -- verdict weighs every region. A trail found is found wherever it was.
  case when covering is not null then bucket_region else '' end as region,
  account_id
from judged
