-- Per bucket and kind of access (read, write): the logging multi-region
-- trails that record that access to every object of the bucket (covering),
-- the trails whose selectors reach the bucket only in part, and why
-- (partial), and the multi-region trails whose status or selectors could
-- not be read (unread), any of which might cover it.
--
-- A selector row (aws_cloudtrail_s3_object_selector) records the access to
-- every object whose ARN starts with arn_prefix, but those under its
-- excluded prefixes, unless other fields narrow it (narrowed_by). It covers
-- the bucket when its prefix holds all of the bucket's objects
-- ("arn:aws:s3:::bucket/" starts with it), no exclusion reaches into the
-- bucket, and nothing narrows it; it reaches the bucket in part when its
-- prefix lies inside the bucket or it is narrowed or excludes some objects.
with access(access) as (values ('read'), ('write')),
trail as (
  select account_id, arn, name, settings_read, is_logging
  from evidence_management_trail
  where is_multi_region_trail
),
selector as (
  select distinct t.account_id, t.name as trail, s.access, s.selector, s.arn_prefix, s.excluded_prefixes,
         s.narrowed_by
  from aws_cloudtrail_s3_object_selector s
  join trail t on t.arn = s.arn and t.is_logging
),
bucket as (
  select b.account_id, b.arn, b.name, b.bucket_region, b.arn || '/' as objects, a.access
  from aws_s3_bucket b
  cross join access a
),
reach as (
  select b.*, s.trail, s.selector, s.arn_prefix, s.narrowed_by,
         (select 'leaves out objects under ' || string_agg(e, ', ' order by e)
          from unnest(s.excluded_prefixes) as e
          where starts_with(e, b.objects) or starts_with(b.objects, e)) as left_out
  from bucket b
  join selector s on s.account_id = b.account_id and s.access = b.access
                 and (starts_with(b.objects, s.arn_prefix) or starts_with(s.arn_prefix, b.objects))
)
select
  b.account_id,
  b.arn,
  b.name,
  b.bucket_region,
  b.access,
  (select string_agg(distinct r.trail, ', ')
   from reach r
   where r.arn = b.arn and r.access = b.access and r.narrowed_by is null and r.left_out is null
     and starts_with(b.objects, r.arn_prefix)) as covering,
  (select string_agg(distinct r.trail || ' (' || r.selector || ' '
                       || coalesce('filters on ' || r.narrowed_by, r.left_out,
                                   'covers only objects under ' || r.arn_prefix) || ')', '; ')
   from reach r
   where r.arn = b.arn and r.access = b.access
     and not (r.narrowed_by is null and r.left_out is null and starts_with(b.objects, r.arn_prefix))) as partial,
  (select string_agg(t.name, ', ' order by t.name)
   from trail t
   where t.account_id = b.account_id and not t.settings_read) as unread
from bucket b
