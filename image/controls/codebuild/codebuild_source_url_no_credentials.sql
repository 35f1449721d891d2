-- The collector keeps each source URL without its credentials, and why it
-- found one, never the credential itself.
select
  arn as resource,
  case when jsonb_array_length(coalesce(sources_with_credentials, '[]'::jsonb)) > 0 then 'alarm' else 'ok' end as status,
  'Project ' || name
    || case when jsonb_array_length(coalesce(sources_with_credentials, '[]'::jsonb)) > 0
              then ' has credentials in its source URLs, readable by anyone who may read the project: '
                   || (select string_agg(coalesce(s ->> 'source', 'a source') || ' ' || coalesce(s ->> 'location', '')
                                         || ' ' || (s ->> 'credentials'), '; ' order by s ->> 'source')
                       from jsonb_array_elements(sources_with_credentials) as s)
                   || '. Use a CodeConnections connection or a token kept in Secrets Manager instead.'
            else ' keeps no credentials in its source URLs.' end as reason,
  region,
  account_id
from aws_codebuild_project
