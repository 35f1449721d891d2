"""IAM: the account's users and their credentials, the root user, the
password policy. IAM is global: every table is collected once."""

import csv
import io
import time

from botocore.exceptions import ClientError

from .table import GLOBAL, Table, columns

# GenerateCredentialReport builds the report in the background; AWS answers
# within seconds. Asked at most this many times, a second apart.
REPORT_POLLS = 30


def _credential_report_text(fetch) -> str:
    client = fetch.client()
    for _ in range(REPORT_POLLS):
        state = client.generate_credential_report().get("State")
        if state == "COMPLETE":
            break
        time.sleep(1)
    content = client.get_credential_report()["Content"]
    return content.decode("utf-8") if isinstance(content, bytes) else content


def _flag(value: str):
    return {"true": True, "false": False}.get(value)


def _time(value: str):
    """The report's timestamps, or None for "N/A", "no_information" and "not_supported"."""
    return value if value and value[0].isdigit() else None


def credential_report(fetch):
    for line in csv.DictReader(io.StringIO(_credential_report_text(fetch))):
        yield {
            "user_name": line["user"],
            "arn": line["arn"],
            "is_root": line["user"] == "<root_account>",
            "user_creation_time": _time(line["user_creation_time"]),
            "password_enabled": _flag(line["password_enabled"]),
            "password_last_used": _time(line["password_last_used"]),
            "password_last_changed": _time(line["password_last_changed"]),
            "mfa_active": _flag(line["mfa_active"]),
            "access_key_1_active": _flag(line["access_key_1_active"]),
            "access_key_1_last_rotated": _time(line["access_key_1_last_rotated"]),
            "access_key_1_last_used_date": _time(line["access_key_1_last_used_date"]),
            "access_key_2_active": _flag(line["access_key_2_active"]),
            "access_key_2_last_rotated": _time(line["access_key_2_last_rotated"]),
            "access_key_2_last_used_date": _time(line["access_key_2_last_used_date"]),
        }


def account_summary(fetch):
    summary = fetch.client().get_account_summary()["SummaryMap"]
    yield {
        "arn": f"arn:{fetch.partition}:iam::{fetch.account_id}:root",
        "account_mfa_enabled": bool(summary.get("AccountMFAEnabled")),
        "account_access_keys_present": bool(summary.get("AccountAccessKeysPresent")),
        "users": summary.get("Users"),
        "summary": summary,
    }


def password_policy(fetch):
    try:
        policy = fetch.client().get_account_password_policy()["PasswordPolicy"]
    except ClientError as error:
        if error.response["Error"]["Code"] != "NoSuchEntity":
            raise
        policy = None
    policy = policy or {}
    yield {
        "arn": f"arn:{fetch.partition}:iam::{fetch.account_id}:root",
        "policy_exists": bool(policy),
        "minimum_password_length": policy.get("MinimumPasswordLength"),
        "require_symbols": policy.get("RequireSymbols"),
        "require_numbers": policy.get("RequireNumbers"),
        "require_uppercase_characters": policy.get("RequireUppercaseCharacters"),
        "require_lowercase_characters": policy.get("RequireLowercaseCharacters"),
        "max_password_age": policy.get("MaxPasswordAge"),
        "password_reuse_prevention": policy.get("PasswordReusePrevention"),
        "expire_passwords": policy.get("ExpirePasswords"),
    }


TABLES = [
    Table(
        name="aws_iam_credential_report",
        service="iam",
        scope=GLOBAL,
        description="One row per IAM user and the root user: passwords, MFA and access keys.",
        columns=columns(
            "user_name", "arn", ("is_root", "boolean"), ("user_creation_time", "timestamptz"),
            ("password_enabled", "boolean"), ("password_last_used", "timestamptz"),
            ("password_last_changed", "timestamptz"), ("mfa_active", "boolean"),
            ("access_key_1_active", "boolean"), ("access_key_1_last_rotated", "timestamptz"),
            ("access_key_1_last_used_date", "timestamptz"), ("access_key_2_active", "boolean"),
            ("access_key_2_last_rotated", "timestamptz"), ("access_key_2_last_used_date", "timestamptz"),
        ),
        fetch=credential_report,
        calls=("GenerateCredentialReport", "GetCredentialReport"),
    ),
    Table(
        name="aws_iam_account_summary",
        service="iam",
        scope=GLOBAL,
        description="The account's IAM usage: root MFA, root access keys, counts.",
        columns=columns("arn", ("account_mfa_enabled", "boolean"), ("account_access_keys_present", "boolean"),
                        ("users", "integer"), ("summary", "jsonb")),
        fetch=account_summary,
        calls=("GetAccountSummary",),
    ),
    Table(
        name="aws_iam_password_policy",
        service="iam",
        scope=GLOBAL,
        description="The account's password policy; policy_exists is false when none is set.",
        columns=columns(
            "arn", ("policy_exists", "boolean"), ("minimum_password_length", "integer"),
            ("require_symbols", "boolean"), ("require_numbers", "boolean"),
            ("require_uppercase_characters", "boolean"), ("require_lowercase_characters", "boolean"),
            ("max_password_age", "integer"), ("password_reuse_prevention", "integer"),
            ("expire_passwords", "boolean"),
        ),
        fetch=password_policy,
        calls=("GetAccountPasswordPolicy",),
    ),
]
