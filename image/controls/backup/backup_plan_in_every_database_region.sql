-- The regions that hold what AWS Backup would protect, as far as this
-- library collects it (RDS instances and clusters, DynamoDB tables), and
-- whose backup plans could be read (aws_backup_region has a row for them).
with databases as (
  select region, account_id, split_part(arn, ':', 2) as partition, 1 as rds, 0 as dynamodb from aws_rds_db_instance
  union all
  select region, account_id, split_part(arn, ':', 2), 1, 0 from aws_rds_db_cluster
  union all
  select region, account_id, split_part(arn, ':', 2), 0, 1 from aws_dynamodb_table
),
regions as (
  select region, account_id, min(partition) as partition, sum(rds) as rds, sum(dynamodb) as dynamodb
  from databases group by region, account_id
),
plans as (
  select p.region, p.account_id, count(distinct p.arn) as plans,
         count(distinct p.arn) filter (where s.selection_id is not null) as assigning
  from aws_backup_plan p
  left join aws_backup_selection s on s.backup_plan_id = p.backup_plan_id and s.region = p.region
  group by p.region, p.account_id
)
select
  'arn:' || r.partition || ':backup:' || r.region || ':' || r.account_id as resource,
  case when coalesce(p.assigning, 0) > 0 then 'ok' else 'alarm' end as status,
  'Region ' || r.region || ' (RDS databases: ' || r.rds || ', DynamoDB tables: ' || r.dynamodb || ') '
    || case when p.plans is null then 'has no AWS Backup plan.'
            when p.assigning = 0 then 'has AWS Backup plans (' || p.plans || ') but none assigns resources.'
            else 'has AWS Backup plans that assign resources (' || p.assigning || ' of ' || p.plans || ').' end as reason,
  r.region,
  r.account_id
from regions r
join aws_backup_region b on b.region = r.region and b.account_id = r.account_id
left join plans p on p.region = r.region and p.account_id = r.account_id
