select
  user_arn as resource,
  case when count(*) filter (where status = 'Active') > 1 then 'alarm' else 'ok' end as status,
  case when count(*) filter (where status = 'Active') > 1
         then 'IAM user ' || user_name || ' has ' || count(*) filter (where status = 'Active')
           || ' active access keys: '
           || string_agg(access_key_id, ', ' order by access_key_id) filter (where status = 'Active') || '.'
       else 'IAM user ' || user_name || ' has ' || count(*) filter (where status = 'Active') || ' active of '
           || count(*) || case count(*) when 1 then ' access key.' else ' access keys.' end end as reason,
  region,
  account_id
from aws_iam_access_key
group by user_arn, user_name, region, account_id
