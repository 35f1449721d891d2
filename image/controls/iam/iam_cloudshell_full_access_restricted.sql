-- Attachments to users, groups and roles; the AWS managed policy is matched
-- by its ARN in any partition.
with entity as (
  select arn, 'user ' || name as label, attached_policies, region, account_id from aws_iam_user
  union all
  select arn, 'group ' || name, attached_policies, region, account_id from aws_iam_group
  union all
  select arn, 'role ' || name, attached_policies, region, account_id from aws_iam_role
),
attached as (
  select e.arn, e.label, e.region, e.account_id
  from entity e
  where exists (select 1 from jsonb_array_elements(coalesce(e.attached_policies, '[]'::jsonb)) as p
                where p ->> 'PolicyArn' ~ '^arn:[a-z-]+:iam::aws:policy/AWSCloudShellFullAccess$')
),
account as (
  select account_id, min(split_part(arn, ':', 2)) as partition, min(region) as region
  from entity
  group by account_id
)
select arn as resource, 'alarm' as status,
       'The IAM ' || label || ' has AWSCloudShellFullAccess attached: it can move files in and out of a shell '
         || 'that holds its credentials, past the controls on other paths out of the account.' as reason,
       region, account_id
from attached
union all
select 'arn:' || a.partition || ':iam::aws:policy/AWSCloudShellFullAccess' as resource, 'ok' as status,
       'No user, group or role of account ' || a.account_id || ' has AWSCloudShellFullAccess attached.' as reason,
       a.region, a.account_id
from account a
where not exists (select 1 from attached t where t.account_id = a.account_id)
