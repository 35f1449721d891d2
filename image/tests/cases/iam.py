from cases import Case


def console_users(session):
    iam = session.client("iam")
    iam.create_user(UserName="with-mfa")
    iam.create_login_profile(UserName="with-mfa", Password="Correct-Horse-1")
    serial = iam.create_virtual_mfa_device(VirtualMFADeviceName="with-mfa")["VirtualMFADevice"]["SerialNumber"]
    iam.enable_mfa_device(UserName="with-mfa", SerialNumber=serial, AuthenticationCode1="123456",
                          AuthenticationCode2="654321")
    iam.create_user(UserName="no-mfa")
    iam.create_login_profile(UserName="no-mfa", Password="Correct-Horse-2")
    iam.create_user(UserName="api-only")
    return {"user/with-mfa": "ok", "user/no-mfa": "alarm"}


SUMMARY = {"SummaryMap": {"AccountMFAEnabled": 1, "AccountAccessKeysPresent": 0, "Users": 3}}
NO_MFA = {"SummaryMap": {"AccountMFAEnabled": 0, "AccountAccessKeysPresent": 0, "Users": 3}}

CASES = [
    Case("iam_user_console_mfa", seed=console_users),
    # moto reports no root MFA; the summary's two answers come stubbed.
    Case("iam_root_mfa_enabled", name="enabled", stubs={"iam": [("get_account_summary", SUMMARY)]},
         expect={":root": "ok"}),
    Case("iam_root_mfa_enabled", name="missing", stubs={"iam": [("get_account_summary", NO_MFA)]},
         expect={":root": "alarm"}),
]
