-- The end of standard support of each Kubernetes version on EKS, from the
-- Amazon EKS User Guide's Kubernetes release calendar, copied in 2025;
-- later dates were announced then and AWS may move them. After its date a
-- version is in (paid) extended support for 12 months, then AWS upgrades
-- the cluster itself. Add each new version when AWS announces its dates; a
-- version newer than every one listed is taken as supported.
with standard_support(version, ends_on, extended_ends_on) as (values
  ('1.23', date '2023-10-11', date '2024-10-11'), ('1.24', date '2024-01-31', date '2025-01-31'),
  ('1.25', date '2024-05-01', date '2025-05-01'), ('1.26', date '2024-06-11', date '2025-06-11'),
  ('1.27', date '2024-07-24', date '2025-07-24'), ('1.28', date '2024-11-26', date '2025-11-26'),
  ('1.29', date '2025-03-23', date '2026-03-23'), ('1.30', date '2025-07-23', date '2026-07-23'),
  ('1.31', date '2025-11-26', date '2026-11-26'), ('1.32', date '2026-03-23', date '2027-03-23'),
  ('1.33', date '2026-07-29', date '2027-07-29')
),
cluster as (
  select c.*, s.ends_on, s.extended_ends_on,
         string_to_array(c.version, '.')::integer[] < (select min(string_to_array(version, '.')::integer[])
                                                       from standard_support) as older_than_listed
  from aws_eks_cluster c
  left join standard_support s on s.version = c.version
  where c.version ~ '^[0-9]+\.[0-9]+$'
)
select
  arn as resource,
  case when older_than_listed or ends_on <= current_date then 'alarm' else 'ok' end as status,
  'Cluster ' || name || ' runs Kubernetes ' || version
    || case when older_than_listed then ', which EKS no longer supports.'
            when ends_on is null then ', newer than every version this assessment knows the support dates of.'
            when extended_ends_on <= current_date
              then ', whose support ended on ' || to_char(extended_ends_on, 'YYYY-MM-DD') || '.'
            when ends_on <= current_date
              then ', whose standard support ended on ' || to_char(ends_on, 'YYYY-MM-DD')
                   || '; it is in extended support until ' || to_char(extended_ends_on, 'YYYY-MM-DD') || '.'
            when ends_on <= current_date + 90
              then ', supported until ' || to_char(ends_on, 'YYYY-MM-DD') || ': plan the upgrade.'
            else ', supported until ' || to_char(ends_on, 'YYYY-MM-DD') || '.' end as reason,
  region,
  account_id
from cluster
