-- A certificate must have certificate_min_days_left (reference_threshold)
-- or more before it expires.
with threshold as (select value as days from reference_threshold where name = 'certificate_min_days_left')
select
  arn as resource,
  case when status = 'ISSUED' and not_after > now() + make_interval(days => (select days from threshold)) then 'ok'
       else 'alarm' end as status,
  'Certificate for ' || coalesce(domain_name, 'an unnamed domain')
    || ' (' || case type when 'AMAZON_ISSUED' then 'issued by ACM' when 'IMPORTED' then 'imported'
                         when 'PRIVATE' then 'private' else 'of unknown type' end || ')'
    || case when status = 'EXPIRED' then ' expired on ' || to_char(not_after at time zone 'UTC', 'YYYY-MM-DD')
                                          || ' and is still in use.'
            when not_after is null then ' reports no expiry date.'
            when not_after <= now() + make_interval(days => (select days from threshold))
              then ' expires on ' || to_char(not_after at time zone 'UTC', 'YYYY-MM-DD') || ', in less than '
                   || (select days from threshold) || ' days'
                   || case when type = 'AMAZON_ISSUED' and renewal_eligibility = 'ELIGIBLE'
                             then '; ACM has not renewed it, so check its domain validation.'
                           when type = 'IMPORTED' then '; ACM never renews an imported certificate: import its successor.'
                           else '.' end
            else ' is valid until ' || to_char(not_after at time zone 'UTC', 'YYYY-MM-DD') || '.' end as reason,
  region,
  account_id
from aws_acm_certificate
-- Only a certificate that is issued, or expired but still attached to a
-- resource, has a validity that matters; expired unused ones serve nothing.
where status = 'ISSUED' or (status = 'EXPIRED' and coalesce(in_use, true))
