select
  arn as resource,
  case when cardinality(attached_instance_ids) > 0 then 'ok' else 'alarm' end as status,
  'Volume ' || volume_id || coalesce(' (' || name || ')', '') || ', ' || coalesce(size || ' GiB', 'size unknown')
    || case when cardinality(attached_instance_ids) > 0
              then ', is attached to ' || array_to_string(attached_instance_ids, ', ') || '.'
            else ', is attached to no instance' || coalesce(' (created ' || to_char(create_time at time zone 'UTC', 'YYYY-MM-DD') || ')', '')
                 || '.' end as reason,
  region,
  account_id
from aws_ebs_volume
where state in ('available', 'in-use')
