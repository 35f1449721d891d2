-- The collector keeps the names of the suspect variables and why, never their values.
select
  arn as resource,
  case when jsonb_array_length(coalesce(plaintext_secret_variables, '[]'::jsonb)) > 0 then 'alarm' else 'ok' end as status,
  'Project ' || name
    || case when jsonb_array_length(coalesce(plaintext_secret_variables, '[]'::jsonb)) > 0
              then ' has plain-text environment variables that look like credentials: '
                   || (select string_agg(v ->> 'name' || ' ' || (v ->> 'why'), '; ' order by v ->> 'name')
                       from jsonb_array_elements(plaintext_secret_variables) as v)
                   || '. Keep them in Secrets Manager or Parameter Store and reference them by type.'
            when coalesce(cardinality(environment_variable_names), 0) = 0 then ' has no environment variables.'
            else ' has ' || cardinality(environment_variable_names) || ' environment variables, none of which holds '
                 || 'a credential in plain text.' end as reason,
  region,
  account_id
from aws_codebuild_project
