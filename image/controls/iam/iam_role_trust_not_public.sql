-- The collector lists the Allow statements of the trust policy that let
-- anyone assume the role (resource_policy.public_trust_statements): a
-- principal "*" (or {"AWS": "*"}, or a NotPrincipal) under no condition
-- that pins the caller's organization, account, ARN or user id; or a web
-- identity provider (OIDC, Cognito) whose tokens anyone can get, with no
-- condition that pins the subject (or the identity pool).
select
  arn as resource,
  case when jsonb_array_length(public_trust_statements) = 0 then 'ok' else 'alarm' end as status,
  case when jsonb_array_length(public_trust_statements) = 0
         then 'The trust policy of IAM role ' || name || ' lets no one but named principals assume it.'
       else 'The trust policy of IAM role ' || name || ' lets anyone assume it: '
         || (select string_agg('statement ' || (s ->> 'sid') || case
               when s ? 'providers'
                 then ' trusts every token of ' || (select string_agg(p, ', ') from jsonb_array_elements_text(s -> 'providers') p)
                      || ' (no condition pins the token''s subject, or the identity pool)'
               else ' trusts any principal of any AWS account (Principal "*" or NotPrincipal, with no condition on the caller''s organization, account or ARN)' end,
               '; ') from jsonb_array_elements(public_trust_statements) as s) || '.'
  end as reason,
  region,
  account_id
from aws_iam_role
where not is_service_linked
