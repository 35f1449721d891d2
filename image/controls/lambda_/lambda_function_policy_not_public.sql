select
  arn as resource,
  case when jsonb_array_length(public_statements) = 0 then 'ok' else 'alarm' end as status,
  'Function ' || function_name
    || case when policy is null then ' has no resource policy.'
            when jsonb_array_length(public_statements) = 0 then '''s resource policy grants nothing to the public.'
            else '''s resource policy is public: it allows anyone, under no condition that limits the callers, '
                 || (select string_agg((select string_agg(a, ', ') from jsonb_array_elements_text(s -> 'actions') a)
                                       || ' (statement ' || (s ->> 'sid') || ')', '; ')
                     from jsonb_array_elements(public_statements) s) || '.' end as reason,
  region,
  account_id
from aws_lambda_function_policy
