select
  account_arn as resource,
  case when feature_set = 'ALL' then 'ok' else 'alarm' end as status,
  'Organization ' || organization_id || case when feature_set = 'ALL' then ' has all features enabled.'
    else ' has only the feature set ' || coalesce(feature_set, 'unknown')
      || ': service control policies and delegated administration are not available.' end as reason,
  region,
  account_id
from aws_organizations_organization
where in_organization
