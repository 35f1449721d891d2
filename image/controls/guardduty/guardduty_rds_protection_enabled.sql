select
  d.arn as resource,
  case when f.status = 'ENABLED' then 'ok' else 'alarm' end as status,
  'GuardDuty detector ' || d.detector_id || ' in ' || d.region
    || case when f.status = 'ENABLED' then ' runs RDS Protection.'
            when f.status is null then ' does not report RDS Protection (RDS_LOGIN_EVENTS) among its protection plans.'
            else ' does not run RDS Protection (RDS_LOGIN_EVENTS is ' || f.status || ').' end as reason,
  d.region,
  d.account_id
from aws_guardduty_detector d
left join aws_guardduty_detector_feature f on f.detector_arn = d.arn and f.region = d.region and f.name = 'RDS_LOGIN_EVENTS'
where d.status = 'ENABLED'
