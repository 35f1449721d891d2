select
  d.arn as resource,
  case when f.status = 'ENABLED' then 'ok' else 'alarm' end as status,
  'GuardDuty detector ' || d.detector_id || ' in ' || d.region
    || case when f.status = 'ENABLED' then ' runs S3 Protection.'
            when f.status is null then ' does not report S3 Protection (S3_DATA_EVENTS) among its protection plans.'
            else ' does not run S3 Protection (S3_DATA_EVENTS is ' || f.status || ').' end as reason,
  d.region,
  d.account_id
from aws_guardduty_detector d
left join aws_guardduty_detector_feature f on f.detector_arn = d.arn and f.region = d.region and f.name = 'S3_DATA_EVENTS'
where d.status = 'ENABLED'
