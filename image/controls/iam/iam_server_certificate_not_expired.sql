select
  arn as resource,
  case when expiration < now() then 'alarm' else 'ok' end as status,
  'IAM server certificate ' || name || case
    when expiration is null then ' has no expiration date on record.'
    when expiration < now() then ' expired on ' || to_char(expiration at time zone 'UTC', 'YYYY-MM-DD') || '.'
    else ' is valid until ' || to_char(expiration at time zone 'UTC', 'YYYY-MM-DD') || '.' end as reason,
  region,
  account_id
from aws_iam_server_certificate
