select
  arn as resource,
  case when scan_frequency in ('SCAN_ON_PUSH', 'CONTINUOUS_SCAN') or (scan_frequency is null and scan_on_push)
       then 'ok' else 'alarm' end as status,
  'Repository ' || repository_name
    || case when scan_frequency = 'CONTINUOUS_SCAN' then ' scans its images continuously.'
            when scan_frequency = 'SCAN_ON_PUSH' or (scan_frequency is null and scan_on_push)
              then ' scans each image when it is pushed.'
            else ' scans images only when asked (manual scanning).' end as reason,
  region,
  account_id
from aws_ecr_repository_scanning
