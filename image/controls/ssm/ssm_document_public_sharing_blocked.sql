select
  arn as resource,
  case when blocked then 'ok' else 'alarm' end as status,
  case when blocked then 'Public sharing of Systems Manager documents is blocked in ' || region || '.'
       else 'Systems Manager documents can be shared publicly in ' || region || ' (the setting is '
            || coalesce(setting_value, 'unset') || coalesce(', ' || lower(setting_status), '') || ').' end as reason,
  region,
  account_id
from aws_ssm_public_sharing_setting
