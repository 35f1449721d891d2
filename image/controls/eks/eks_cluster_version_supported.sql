-- The support dates of each Kubernetes version on EKS: reference_eks_version
-- (reference.py, with their source). A version newer than every one listed
-- is taken as supported, an older one as unsupported.
with cluster as (
  select c.*, v.standard_support_ends, v.extended_support_ends,
         string_to_array(c.version, '.')::integer[] < (select min(string_to_array(version, '.')::integer[])
                                                       from reference_eks_version) as older_than_listed
  from aws_eks_cluster c
  left join reference_eks_version v on v.version = c.version
  where c.version ~ '^[0-9]+\.[0-9]+$'
)
select
  arn as resource,
  case when older_than_listed or standard_support_ends <= current_date then 'alarm' else 'ok' end as status,
  'Cluster ' || name || ' runs Kubernetes ' || version
    || case when older_than_listed then ', which EKS no longer supports.'
            when standard_support_ends is null
              then ', newer than every version this assessment knows the support dates of.'
            when extended_support_ends <= current_date
              then ', whose support ended on ' || to_char(extended_support_ends, 'YYYY-MM-DD') || '.'
            when standard_support_ends <= current_date
              then ', whose standard support ended on ' || to_char(standard_support_ends, 'YYYY-MM-DD')
                   || '; it is in extended support until ' || to_char(extended_support_ends, 'YYYY-MM-DD') || '.'
            when standard_support_ends <= current_date + 90
              then ', supported until ' || to_char(standard_support_ends, 'YYYY-MM-DD') || ': plan the upgrade.'
            else ', supported until ' || to_char(standard_support_ends, 'YYYY-MM-DD') || '.' end as reason,
  region,
  account_id
from cluster
