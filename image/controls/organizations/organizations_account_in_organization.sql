select
  account_arn as resource,
  case when in_organization then 'ok' else 'alarm' end as status,
  case when not in_organization then 'Account ' || account_id || ' is not in an AWS organization.'
       when is_management_account
         then 'Account ' || account_id || ' is the management account of organization ' || organization_id || '.'
       else 'Account ' || account_id || ' is a member of organization ' || organization_id
         || ' (management account ' || master_account_id || ').' end as reason,
  region,
  account_id
from aws_organizations_organization
