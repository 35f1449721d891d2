-- Deprecation dates of AWS's Lambda runtime deprecation policy, as the AWS
-- Lambda Developer Guide ("Lambda runtimes": supported and deprecated
-- runtimes) lists them, copied in 2025; dates after that were announced
-- then and AWS may move them. After its date a runtime gets no more security
-- patches. Add each new date when AWS announces it; a runtime absent from
-- this list is taken as supported. Runtimes offered only as container base
-- images never appear here: such functions have no runtime to evaluate.
with deprecation(runtime, deprecated_on) as (values
  ('nodejs', date '2016-10-31'), ('nodejs4.3', date '2020-03-05'), ('nodejs4.3-edge', date '2020-03-05'),
  ('nodejs6.10', date '2019-08-12'), ('nodejs8.10', date '2020-03-06'), ('nodejs10.x', date '2021-07-30'),
  ('nodejs12.x', date '2023-03-31'), ('nodejs14.x', date '2023-12-04'), ('nodejs16.x', date '2024-06-12'),
  ('nodejs18.x', date '2025-09-01'), ('nodejs20.x', date '2026-04-30'), ('nodejs22.x', date '2027-04-30'),
  ('python2.7', date '2021-07-15'), ('python3.6', date '2022-07-18'), ('python3.7', date '2023-12-04'),
  ('python3.8', date '2024-10-14'), ('python3.9', date '2025-12-15'), ('python3.10', date '2026-06-30'),
  ('python3.11', date '2026-06-30'),
  ('java8', date '2024-01-08'), ('java8.al2', date '2026-06-30'), ('java11', date '2026-06-30'),
  ('java17', date '2026-06-30'),
  ('dotnetcore1.0', date '2019-06-27'), ('dotnetcore2.0', date '2019-05-30'), ('dotnetcore2.1', date '2022-01-05'),
  ('dotnetcore3.1', date '2023-04-03'), ('dotnet6', date '2024-12-20'), ('dotnet8', date '2026-11-10'),
  ('ruby2.5', date '2021-07-30'), ('ruby2.7', date '2023-12-07'), ('ruby3.2', date '2026-03-31'),
  ('ruby3.3', date '2027-03-31'),
  ('go1.x', date '2024-01-08'), ('provided', date '2024-01-08'), ('provided.al2', date '2026-06-30')
)
select
  f.arn as resource,
  case when d.deprecated_on <= current_date then 'alarm' else 'ok' end as status,
  'Function ' || f.function_name || ' runs on ' || f.runtime
    || case when d.deprecated_on is null then ', which has no deprecation date as far as this assessment knows.'
            when d.deprecated_on <= current_date
              then ', which AWS deprecated on ' || to_char(d.deprecated_on, 'YYYY-MM-DD') || ' and no longer patches.'
            when d.deprecated_on <= current_date + 180
              then ', which is supported but will be deprecated on ' || to_char(d.deprecated_on, 'YYYY-MM-DD')
                   || ': plan the upgrade.'
            else ', which is supported until ' || to_char(d.deprecated_on, 'YYYY-MM-DD') || '.' end as reason,
  f.region,
  f.account_id
from aws_lambda_function f
left join deprecation d on d.runtime = f.runtime
where f.runtime is not null and f.package_type is distinct from 'Image'
