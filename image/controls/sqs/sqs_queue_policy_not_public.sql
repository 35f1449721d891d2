select
  arn as resource,
  case when jsonb_array_length(public_statements) = 0 then 'ok' else 'alarm' end as status,
  'Queue ' || queue_name
    || case when policy is null then ' has no access policy.'
            when jsonb_array_length(public_statements) = 0 then '''s access policy grants nothing to the public.'
            else '''s access policy is public: it allows anyone, under no condition that limits the callers, '
                 || (select string_agg((select string_agg(a, ', ') from jsonb_array_elements_text(s -> 'actions') a)
                                       || ' (statement ' || (s ->> 'sid') || ')', '; ')
                     from jsonb_array_elements(public_statements) s) || '.' end as reason,
  region,
  account_id
from aws_sqs_queue
