select
  arn as resource,
  case when split_part(key_algorithm, '_', 2)::integer >= 2048 then 'ok' else 'alarm' end as status,
  'Certificate for ' || coalesce(domain_name, 'an unnamed domain')
    || ' (' || case type when 'AMAZON_ISSUED' then 'issued by ACM' when 'IMPORTED' then 'imported'
                         when 'PRIVATE' then 'private' else 'of unknown type' end || ', '
    || lower(status) || ') has a ' || split_part(key_algorithm, '_', 2) || '-bit RSA key'
    || case when split_part(key_algorithm, '_', 2)::integer >= 2048 then '.'
            else ', too short to resist a well-funded attacker: replace it with a certificate of 2048 bits or more.' end as reason,
  region,
  account_id
from aws_acm_certificate
-- RSA keys only (EC keys are short by design); certificates that can no
-- longer be used are left out.
where key_algorithm ~ '^RSA_[0-9]+$'
  and status not in ('EXPIRED', 'REVOKED', 'FAILED', 'VALIDATION_TIMED_OUT')
