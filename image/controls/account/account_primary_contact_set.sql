-- AWS requires a name, an address and a phone number of a contact that is
-- set. Whether they are current, only people can tell: the reason asks.
select
  arn as resource,
  case when is_set then 'ok' else 'alarm' end as status,
  case when not is_set then 'Account ' || account_id || ' has no primary contact.'
       else 'The primary contact of account ' || account_id || ' is ' || coalesce(full_name, 'unnamed')
            || coalesce(' (' || company_name || ')', '') || coalesce(', phone ' || phone_number, '')
            || '; confirm that it is current and reaches a team, not one person.' end as reason,
  region,
  account_id
from aws_account_contact_information
