-- The root user's virtual device is assigned to the account's :root ARN;
-- a security key or passkey does not show in ListVirtualMFADevices.
with virtual_root as (
  select account_id, string_agg(serial_number, ', ' order by serial_number) as serials
  from aws_iam_virtual_mfa_device
  where assigned_to_root
  group by account_id
)
select
  s.arn as resource,
  -- Without any device there is no kind to judge: iam_root_mfa_enabled
  -- raises that alarm, once.
  case when not s.account_mfa_enabled then 'skip' when v.serials is null then 'ok' else 'alarm' end as status,
  case when not s.account_mfa_enabled then 'The root user of account ' || s.account_id
         || ' has no MFA device at all (the control iam_root_mfa_enabled reports it).'
       when v.serials is not null then 'The root user of account ' || s.account_id
         || ' has a virtual (authenticator app) MFA device: ' || v.serials || '.'
       else 'The root user of account ' || s.account_id
         || ' has MFA and no virtual device: its factor is a security key, passkey or hardware token.' end as reason,
  s.region,
  s.account_id
from aws_iam_account_summary s
left join virtual_root v on v.account_id = s.account_id
