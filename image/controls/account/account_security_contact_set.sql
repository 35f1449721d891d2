select
  arn as resource,
  case when is_set then 'ok' else 'alarm' end as status,
  case when is_set then 'The security contact of account ' || account_id || ' is set to ' || coalesce(name, 'an unnamed contact') || '.'
       else 'Account ' || account_id || ' has no security contact.' end as reason,
  region,
  account_id
from aws_account_alternate_contact
where contact_type = 'SECURITY'
