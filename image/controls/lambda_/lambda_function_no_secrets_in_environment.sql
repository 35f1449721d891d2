-- The collector keeps the names of the suspect variables and why, never their values.
select
  arn as resource,
  case when jsonb_array_length(coalesce(suspected_secret_variables, '[]')) = 0 then 'ok' else 'alarm' end as status,
  case when jsonb_array_length(coalesce(suspected_secret_variables, '[]')) = 0
       then 'Function ' || function_name || ' has ' || coalesce(cardinality(environment_variable_names), 0)
            || ' environment variables, none of which looks like a secret.'
       else 'Function ' || function_name || ' has environment variables that look like hard-coded secrets: '
            || (select string_agg(v ->> 'name' || ' ' || (v ->> 'why'), '; ' order by v ->> 'name')
                from jsonb_array_elements(suspected_secret_variables) v) || '.' end as reason,
  region,
  account_id
from aws_lambda_function
