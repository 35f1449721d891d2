-- The collector lists the Allow statements of the trust policy whose
-- principal is "*" (or {"AWS": "*"}, or a NotPrincipal) under no condition
-- that pins the caller's organization, account, ARN or user id
-- (resource_policy.py).
select
  arn as resource,
  case when jsonb_array_length(public_trust_statements) = 0 then 'ok' else 'alarm' end as status,
  case when jsonb_array_length(public_trust_statements) = 0
         then 'The trust policy of IAM role ' || name || ' does not let every AWS principal assume it.'
       else 'The trust policy of IAM role ' || name || ' lets any principal of any AWS account assume it (statement '
         || (select string_agg(s ->> 'sid', ', ') from jsonb_array_elements(public_trust_statements) as s)
         || ': Principal "*" or NotPrincipal, with no condition on the caller''s organization, account or ARN).'
  end as reason,
  region,
  account_id
from aws_iam_role
where not is_service_linked
