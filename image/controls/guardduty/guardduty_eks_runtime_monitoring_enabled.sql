-- EKS clusters are watched at run time by Runtime Monitoring (or the older
-- EKS Runtime Monitoring) with GuardDuty managing its agent, the EKS add-on:
-- without that the clusters run no agent unless someone installs it.
with plan as (
  select detector_arn, region, name, status, additional ->> 'EKS_ADDON_MANAGEMENT' as addon
  from aws_guardduty_detector_feature
  where name in ('RUNTIME_MONITORING', 'EKS_RUNTIME_MONITORING')
)
select
  d.arn as resource,
  case when bool_or(p.status = 'ENABLED' and p.addon = 'ENABLED') then 'ok' else 'alarm' end as status,
  'GuardDuty detector ' || d.detector_id || ' in ' || d.region
    || case when bool_or(p.status = 'ENABLED' and p.addon = 'ENABLED')
              then ' monitors EKS clusters at run time, with the agent managed by GuardDuty.'
            when bool_or(p.status = 'ENABLED')
              then ' runs Runtime Monitoring, but does not manage the EKS agent (EKS_ADDON_MANAGEMENT is not enabled), '
                   || 'so clusters without a hand-installed agent are not watched.'
            else ' does not monitor EKS clusters at run time.' end as reason,
  d.region,
  d.account_id
from aws_guardduty_detector d
left join plan p on p.detector_arn = d.arn and p.region = d.region
where d.status = 'ENABLED'
group by d.arn, d.detector_id, d.region, d.account_id
