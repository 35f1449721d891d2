select
  d.arn as resource,
  case when f.status = 'ENABLED' then 'ok' else 'alarm' end as status,
  'GuardDuty detector ' || d.detector_id || ' in ' || d.region
    || case when f.status = 'ENABLED' then ' runs EKS Protection (audit log monitoring).'
            when f.status is null then ' does not report EKS Protection (audit log monitoring) (EKS_AUDIT_LOGS) among its protection plans.'
            else ' does not run EKS Protection (audit log monitoring) (EKS_AUDIT_LOGS is ' || f.status || ').' end as reason,
  d.region,
  d.account_id
from aws_guardduty_detector d
left join aws_guardduty_detector_feature f on f.detector_arn = d.arn and f.region = d.region and f.name = 'EKS_AUDIT_LOGS'
where d.status = 'ENABLED'
