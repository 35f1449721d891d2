select
  arn as resource,
  case when public then 'alarm' else 'ok' end as status,
  'Document ' || name || coalesce(' (' || document_type || ')', '')
    || case when public then ' is shared with every AWS account: anyone can read it and run it in their own account.'
            when cardinality(shared_with) > 0 then ' is shared with ' || cardinality(shared_with) || ' named account'
                 || case when cardinality(shared_with) > 1 then 's' else '' end || ', not with everyone.'
            else ' is not shared.' end as reason,
  region,
  account_id
from aws_ssm_document
