select
  region_arn as resource,
  case when status = 'ENABLED' then 'ok' else 'alarm' end as status,
  case when detector_id is null then 'GuardDuty is not enabled in ' || region || ': the region has no detector.'
       when status = 'ENABLED' then 'GuardDuty detector ' || detector_id || ' is enabled in ' || region || '.'
       else 'GuardDuty detector ' || detector_id || ' in ' || region || ' is ' || coalesce(status, 'of unknown status') || ', not ENABLED.' end as reason,
  region,
  account_id
from aws_guardduty_detector
