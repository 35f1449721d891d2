-- The collector keeps the names of the suspect variables and why, never their values.
select
  arn as resource,
  case when jsonb_array_length(coalesce(suspected_secret_variables, '[]')) > 0 then 'alarm'
       when environment_error is not null then 'info'
       else 'ok' end as status,
  case when jsonb_array_length(coalesce(suspected_secret_variables, '[]')) = 0 and environment_error is not null
         then 'Function ' || function_name || '''s environment variables could not be read (' || environment_error || ').'
       when coalesce(cardinality(environment_variable_names), 0) = 0
         then 'Function ' || function_name || ' has no environment variables.'
       when jsonb_array_length(coalesce(suspected_secret_variables, '[]')) = 0
         then 'Function ' || function_name || ' has ' || cardinality(environment_variable_names)
              || ' environment variables, none of which looks like a secret.'
       else 'Function ' || function_name || ' has environment variables that look like hard-coded secrets: '
            || (select string_agg(v ->> 'name' || ' ' || (v ->> 'why'), '; ' order by v ->> 'name')
                from jsonb_array_elements(suspected_secret_variables) v) || '.' end as reason,
  region,
  account_id
from aws_lambda_function
