select
  url_function_arn as resource,
  case when auth_type = 'NONE' then 'alarm' else 'ok' end as status,
  'The function URL ' || coalesce(function_url, '(no URL shown)') || ' of '
    || case when url_function_arn = arn then 'function ' || function_name
            else 'alias ' || split_part(url_function_arn, ':', 8) || ' of function ' || function_name end
    || case when auth_type = 'NONE' then ' takes no authentication: anyone on the internet can invoke it.'
            else ' requires ' || coalesce(auth_type, 'unknown') || ' authentication.' end as reason,
  region,
  account_id
from aws_lambda_function_url
