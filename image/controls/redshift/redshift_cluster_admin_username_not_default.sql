-- awsuser is the admin user name that the Redshift console fills in.
select
  arn as resource,
  case when lower(master_username) = 'awsuser' then 'alarm' else 'ok' end as status,
  'Cluster ' || cluster_identifier
    || case when lower(master_username) = 'awsuser'
              then '''s admin user has the default name awsuser, the first a password-guessing attack tries.'
            else '''s admin user has a name of its own.' end as reason,
  region,
  account_id
from aws_redshift_cluster
