select
  arn as resource,
  case when image_tag_mutability like 'IMMUTABLE%' then 'ok' else 'alarm' end as status,
  'Repository ' || repository_name
    || case when image_tag_mutability = 'IMMUTABLE' then ' has immutable image tags.'
            when image_tag_mutability like 'IMMUTABLE%' then ' has immutable image tags, with exclusions.'
            else ' has mutable image tags: a push can replace the image behind an existing tag.' end as reason,
  region,
  account_id
from aws_ecr_repository
