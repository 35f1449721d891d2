with behaviour as (
  select d.arn, d.id, d.region, d.account_id, b ->> 'path_pattern' as path_pattern,
         b ->> 'viewer_protocol_policy' as policy,
         coalesce(b ->> 'viewer_protocol_policy', '') not in ('https-only', 'redirect-to-https') as plain
  from aws_cloudfront_distribution d
  cross join lateral jsonb_array_elements(coalesce(d.viewer_protocol_policies, '[]'::jsonb)) as b
)
select
  arn as resource,
  case when bool_or(plain) then 'alarm' else 'ok' end as status,
  'Distribution ' || id
    || case when bool_or(plain)
              then ' answers viewers over plain HTTP for '
                   || string_agg(case when path_pattern = '*' then 'its default behaviour' else 'path ' || path_pattern end
                                 || ' (' || coalesce(policy, 'no policy') || ')', ', ' order by path_pattern = '*' desc, path_pattern)
                        filter (where plain) || '.'
            else ' requires HTTPS (or redirects to it) for every behaviour.' end as reason,
  region,
  account_id
from behaviour
group by arn, id, region, account_id
