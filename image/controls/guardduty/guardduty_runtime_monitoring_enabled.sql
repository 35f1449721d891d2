select
  d.arn as resource,
  case when f.status = 'ENABLED' then 'ok' else 'alarm' end as status,
  'GuardDuty detector ' || d.detector_id || ' in ' || d.region
    || case when f.status = 'ENABLED' then ' runs Runtime Monitoring.'
            when f.status is null then ' does not report Runtime Monitoring (RUNTIME_MONITORING) among its protection plans.'
            else ' does not run Runtime Monitoring (RUNTIME_MONITORING is ' || f.status || ').' end as reason,
  d.region,
  d.account_id
from aws_guardduty_detector d
left join aws_guardduty_detector_feature f on f.detector_arn = d.arn and f.region = d.region and f.name = 'RUNTIME_MONITORING'
where d.status = 'ENABLED'
