-- The three most severe, most recently updated findings name the problem.
with active as (
  select detector_arn, region, count(*) as findings,
         array_to_string((array_agg(coalesce(title, type, id) || ' (' || type || ', severity ' || severity || ')'
                                    order by severity desc, updated_at desc))[1:3], '; ') as worst
  from aws_guardduty_finding
  group by detector_arn, region
)
select
  d.arn as resource,
  case when a.findings is null then 'ok' else 'alarm' end as status,
  case when a.findings is null then 'GuardDuty detector ' || d.detector_id || ' in ' || d.region || ' has no active finding of high or critical severity.'
       else 'GuardDuty detector ' || d.detector_id || ' in ' || d.region || ' has ' || a.findings
            || ' active finding' || case when a.findings > 1 then 's' else '' end || ' of severity 7 or more; the most severe: ' || a.worst || '.' end as reason,
  d.region,
  d.account_id
from aws_guardduty_detector d
left join active a on a.detector_arn = d.arn and a.region = d.region
where d.detector_id is not null
