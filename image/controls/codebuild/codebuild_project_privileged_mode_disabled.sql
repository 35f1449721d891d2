select
  arn as resource,
  case when privileged_mode then 'alarm' else 'ok' end as status,
  'Project ' || name
    || case when privileged_mode
              then ' runs its builds in privileged mode: build code gets root access to the build host''s Docker '
                   || 'daemon and devices.'
            else ' runs its builds unprivileged.' end as reason,
  region,
  account_id
from aws_codebuild_project
