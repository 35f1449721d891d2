-- The trails that record each bucket's object events: evidence_s3_object_logging.
select
  arn as resource,
  case when covering is not null then 'ok' when unread is not null then 'error' else 'alarm' end as status,
  'Write events on the objects of bucket ' || name
    || case when covering is not null then ' are recorded by the multi-region trail ' || covering || '.'
            when unread is not null
              then ': not decided, as the status or event selectors of the multi-region trail ' || unread
                   || ' could not be read; see its error rows.'
            else ' are recorded by no logging multi-region trail' || coalesce(': ' || partial, '') || '.' end as reason,
  -- A bucket without a trail may have one that a failed region hid: such a
  -- verdict weighs every region. A trail found is found wherever it was.
  case when covering is not null then bucket_region else '' end as region,
  account_id
from evidence_s3_object_logging
where access = 'write'
