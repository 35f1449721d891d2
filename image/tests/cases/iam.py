"""IAM controls. moto keeps IAM's users, groups, roles and policies well, so
most cases are seeded; dates (key age, last use, role use) and what moto
cannot show (root MFA, root keys, AWS managed policies) are stubbed.

IAM names allow "=", "@", "," and the like, and paths any printable
character: the hostile cases use both."""

import csv
import hashlib
import io
import json
from datetime import datetime, timedelta, timezone
from urllib.parse import quote

from cases import Case

ACCOUNT = "123456789012"
NOW = datetime.now(timezone.utc)
HOSTILE_PATH = "/'\";--=cmd|/"


def entity_id(prefix: str, name: str) -> str:
    """An IAM unique id (AIDA..., AROA...): 16 characters at least."""
    return prefix + hashlib.sha1(name.encode()).hexdigest()[:17].upper()


def days_ago(days: int) -> datetime:
    return NOW - timedelta(days=days)


def document(*statements, single=False) -> str:
    body = statements[0] if single else list(statements)
    return json.dumps({"Version": "2012-10-17", "Statement": body})


def allow(action="*", resource="*", **extra) -> dict:
    return dict({"Effect": "Allow", "Action": action, "Resource": resource}, **extra)


# --- root user ------------------------------------------------------------------

def summary(mfa: int = 1, keys: int = 0) -> dict:
    return {"SummaryMap": {"AccountMFAEnabled": mfa, "AccountAccessKeysPresent": keys, "Users": 3}}


def virtual_devices(*owners) -> dict:
    """ListVirtualMFADevices with one assigned device per owner ARN."""
    devices = []
    for owner in owners:
        name = owner.rsplit("/", 1)[-1].rsplit(":", 1)[-1]
        devices.append({"SerialNumber": f"arn:aws:iam::{ACCOUNT}:mfa/{name}-device", "EnableDate": days_ago(30),
                        "User": {"Path": "/", "UserName": name, "UserId": entity_id("AIDA", owner), "Arn": owner,
                                 "CreateDate": days_ago(300)}})
    return {"VirtualMFADevices": devices, "IsTruncated": False}


ROOT = f"arn:aws:iam::{ACCOUNT}:root"
ALICE = f"arn:aws:iam::{ACCOUNT}:user/alice"

# --- credential report ------------------------------------------------------------

REPORT_COLUMNS = (
    "user", "arn", "user_creation_time", "password_enabled", "password_last_used", "password_last_changed",
    "password_next_rotation", "mfa_active", "access_key_1_active", "access_key_1_last_rotated",
    "access_key_1_last_used_date", "access_key_1_last_used_region", "access_key_1_last_used_service",
    "access_key_2_active", "access_key_2_last_rotated", "access_key_2_last_used_date",
    "access_key_2_last_used_region", "access_key_2_last_used_service", "cert_1_active", "cert_1_last_rotated",
    "cert_2_active", "cert_2_last_rotated",
)


def _stamp(value):
    return value.strftime("%Y-%m-%dT%H:%M:%S+00:00") if isinstance(value, datetime) else value


def report_line(user, created=400, password=None, password_used=None, key_1=None, key_1_used=None,
                key_2=None, key_2_used=None, arn=None) -> dict:
    """A credential report line; ages in days, None for a credential the user
    lacks (or has never used)."""
    def age(days):
        return "N/A" if days is None else _stamp(days_ago(days))
    root = user == "<root_account>"
    return {
        "user": user, "arn": arn or (ROOT if root else f"arn:aws:iam::{ACCOUNT}:user/{user}"),
        "user_creation_time": age(created),
        "password_enabled": "not_supported" if root else str(password is not None).lower(),
        "password_last_used": "no_information" if password_used is None else age(password_used),
        "password_last_changed": "not_supported" if root else age(password),
        "password_next_rotation": "N/A", "mfa_active": "true",
        "access_key_1_active": str(key_1 is not None).lower(), "access_key_1_last_rotated": age(key_1),
        "access_key_1_last_used_date": age(key_1_used), "access_key_1_last_used_region": "N/A",
        "access_key_1_last_used_service": "N/A",
        "access_key_2_active": str(key_2 is not None).lower(), "access_key_2_last_rotated": age(key_2),
        "access_key_2_last_used_date": age(key_2_used), "access_key_2_last_used_region": "N/A",
        "access_key_2_last_used_service": "N/A",
        "cert_1_active": "false", "cert_1_last_rotated": "N/A", "cert_2_active": "false", "cert_2_last_rotated": "N/A",
    }


def credential_report(*lines) -> list:
    """The two calls that fetch a credential report, answering these lines."""
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=REPORT_COLUMNS, lineterminator="\n")
    writer.writeheader()
    writer.writerows(lines)
    return [("generate_credential_report", {"State": "COMPLETE"}),
            ("get_credential_report", {"Content": text.getvalue().encode(), "ReportFormat": "text/csv",
                                       "GeneratedTime": NOW})]


ROOT_RECENT = credential_report(report_line("<root_account>", password_used=5, key_1=500, key_1_used=200))
ROOT_IDLE = credential_report(report_line("<root_account>", password_used=45, key_1=500, key_1_used=120),
                              report_line("busy", password=10, password_used=1))

# A name with a comma and quotes: the report is CSV and must be read as such.
QUOTED = 'ops,"night"'
UNUSED = credential_report(
    report_line("<root_account>", password_used=1),
    report_line("fresh", password=100, password_used=10, key_1=200, key_1_used=5),
    report_line("stale-password", password=300, password_used=200),
    report_line("idle-key", key_1=120),
    report_line("new-key", key_1=10),
    report_line("new-password", created=20, password=20),
    # The line is 45 days (the benchmark's and Security Hub's), not 90.
    report_line("idle-50-days", password=300, password_used=50),
    report_line("used-40-days", password=300, password_used=40, key_1=300, key_1_used=40),
    report_line(QUOTED, key_1=400, key_1_used=30, key_2=150, key_2_used=95),
    report_line("no-credentials"),
)

# --- authorization details ----------------------------------------------------------


def user_detail(name, path="/") -> dict:
    return {"Path": path, "UserName": name, "UserId": entity_id("AIDA", name),
            "Arn": f"arn:aws:iam::{ACCOUNT}:user{path}{name}", "CreateDate": days_ago(500)}


def role_detail(name, created=400, last_used=None, path="/", attached=(), trust=None) -> dict:
    role = {"Path": path, "RoleName": name, "RoleId": entity_id("AROA", name),
            "Arn": f"arn:aws:iam::{ACCOUNT}:role{path}{name}", "CreateDate": days_ago(created),
            # IAM sends policy documents URL-encoded.
            "AssumeRolePolicyDocument": quote(trust or document(
                {"Effect": "Allow", "Principal": {"Service": "ec2.amazonaws.com"}, "Action": "sts:AssumeRole"})),
            "AttachedManagedPolicies": [{"PolicyName": arn.rsplit("/", 1)[-1], "PolicyArn": arn} for arn in attached],
            "RolePolicyList": [], "InstanceProfileList": [], "Tags": []}
    if last_used is not None:
        role["RoleLastUsed"] = {"LastUsedDate": days_ago(last_used), "Region": "eu-west-1"}
    return role


def authorization(key: str, items) -> dict:
    return {key: list(items), "IsTruncated": False}


def access_key_list(user, *keys) -> dict:
    return {"AccessKeyMetadata": [{"UserName": user, "AccessKeyId": key_id, "Status": status,
                                   "CreateDate": days_ago(age)} for key_id, status, age in keys],
            "IsTruncated": False}


KEY_USERS = authorization("UserDetailList", [user_detail("builder"), user_detail("=cmd", HOSTILE_PATH),
                                             user_detail("locked")])
# The keys of "locked" cannot be listed: an error for that user, the others still count.
KEYS = [
    ("get_account_authorization_details", KEY_USERS),
    ("list_access_keys", access_key_list("builder", ("AKIAOLDACTIVE0000001", "Active", 120),
                                         ("AKIAOLDINACTIVE00002", "Inactive", 400))),
    ("list_access_keys", access_key_list("=cmd", ("AKIAFRESHACTIVE00003", "Active", 10))),
    ("list_access_keys", Exception("AccessDenied", "not allowed to list the keys of locked")),
]

SUPPORT_POLICY = "arn:aws:iam::aws:policy/AWSSupportAccess"
SERVICE_ROLE_PATH = "/aws-service-role/support.amazonaws.com/"

# Two pages: the roles of the second must count too.
ROLES_BY_USE = [
    ("get_account_authorization_details", dict(authorization("RoleDetailList", [
        role_detail("never-used", created=400),
        role_detail("used-yesterday", created=400, last_used=1),
        role_detail("used-long-ago", created=400, last_used=120)]), IsTruncated=True, Marker="page-2")),
    ("get_account_authorization_details", authorization("RoleDetailList", [
        role_detail("brand-new", created=10),
        role_detail("=cmd", created=400, last_used=2, path=HOSTILE_PATH),
        role_detail("AWSServiceRoleForSupport", created=900, path=SERVICE_ROLE_PATH)])),
]

# --- seeded accounts ------------------------------------------------------------------


def access_key_counts(session):
    iam = session.client("iam")
    for name in ("two-keys", "one-active", "=cmd"):
        iam.create_user(UserName=name, Path=HOSTILE_PATH if name == "=cmd" else "/")
    iam.create_access_key(UserName="two-keys")
    iam.create_access_key(UserName="two-keys")
    iam.create_access_key(UserName="one-active")
    spare = iam.create_access_key(UserName="one-active")["AccessKey"]["AccessKeyId"]
    iam.update_access_key(UserName="one-active", AccessKeyId=spare, Status="Inactive")
    iam.create_access_key(UserName="=cmd")
    return {"user/two-keys": "alarm", "user/one-active": "ok", "=cmd|/=cmd": "ok"}


def direct_policies(session):
    iam = session.client("iam")
    readers = iam.create_policy(PolicyName="readers", PolicyDocument=document(allow("s3:Get*")))["Policy"]["Arn"]
    iam.create_group(GroupName="team")
    iam.attach_group_policy(GroupName="team", PolicyArn=readers)
    for name in ("grouped", "attached", "inline", "=cmd"):
        iam.create_user(UserName=name, Path=HOSTILE_PATH if name == "=cmd" else "/")
        iam.add_user_to_group(GroupName="team", UserName=name)
    iam.attach_user_policy(UserName="attached", PolicyArn=readers)
    iam.put_user_policy(UserName="inline", PolicyName="own", PolicyDocument=document(allow("s3:Get*")))
    iam.put_user_policy(UserName="=cmd", PolicyName="=x,y@z", PolicyDocument=document(allow("s3:Get*")))
    return {"user/grouped": "ok", "user/attached": "alarm", "user/inline": "alarm", "=cmd|/=cmd": "alarm"}


def managed_policies(session):
    iam = session.client("iam")

    def create(name, *statements, single=False, path="/"):
        return iam.create_policy(PolicyName=name, Path=path,
                                 PolicyDocument=document(*statements, single=single))["Policy"]["Arn"]

    create("star-strings", allow(), single=True)
    create("star-in-list", allow(["s3:GetObject", "*:*"], ["arn:aws:s3:::logs/*", "*"]))
    create("all-but-iam", {"Effect": "Allow", "NotAction": ["iam:*", "organizations:*"], "Resource": "*"})
    create("=cmd", allow("s3:GetObject", "arn:aws:s3:::x/*"), allow("*"), path=HOSTILE_PATH)
    create("all-but-one-bucket", {"Effect": "Allow", "Action": "*", "NotResource": "arn:aws:s3:::secrets/*"})
    create("deny-all", {"Effect": "Deny", "Action": "*", "Resource": "*"})
    create("one-bucket", allow("*", "arn:aws:s3:::one-bucket/*"))
    create("read-anything", allow("s3:Get*"))
    # A condition says when, not how much: with MFA, still everything.
    create("admin-with-mfa", allow(Condition={"Bool": {"aws:MultiFactorAuthPresent": "true"}}))
    # Admin once, fixed by a new default version: only the default counts.
    fixed = create("fixed", allow())
    iam.create_policy_version(PolicyArn=fixed, PolicyDocument=document(allow("ec2:Describe*")), SetAsDefault=True)
    # Every action but a few, or on every resource but a few: nearly
    # everything, and iam_policy_no_broad_notaction's finding, not this one's.
    return {"policy/star-strings": "alarm", "policy/star-in-list": "alarm", "policy/admin-with-mfa": "alarm",
            "=cmd|/=cmd": "alarm", "policy/all-but-iam": "ok", "policy/all-but-one-bucket": "ok",
            "policy/deny-all": "ok", "policy/one-bucket": "ok", "policy/read-anything": "ok", "policy/fixed": "ok"}


EC2_TRUST = document({"Effect": "Allow", "Principal": {"Service": "ec2.amazonaws.com"}, "Action": "sts:AssumeRole"})


def inline_policies(session):
    iam = session.client("iam")
    iam.create_user(UserName="inline-admin")
    iam.put_user_policy(UserName="inline-admin", PolicyName="everything", PolicyDocument=document(allow()))
    iam.create_user(UserName="no-inline")
    iam.create_group(GroupName="readers")
    iam.put_group_policy(GroupName="readers", PolicyName="read", PolicyDocument=document(allow("s3:Get*")))
    iam.create_group(GroupName="=cmd", Path=HOSTILE_PATH)
    iam.put_group_policy(GroupName="=cmd", PolicyName="=all", PolicyDocument=document(allow("*:*", ["*"])))
    iam.create_role(RoleName="near-admin", AssumeRolePolicyDocument=EC2_TRUST)
    iam.put_role_policy(RoleName="near-admin", PolicyName="all-but-iam", PolicyDocument=document(
        {"Effect": "Allow", "NotAction": "iam:*", "Resource": "*"}, single=True))
    iam.create_role(RoleName="worker", AssumeRolePolicyDocument=EC2_TRUST)
    iam.put_role_policy(RoleName="worker", PolicyName="queue",
                        PolicyDocument=document(allow("sqs:*", "arn:aws:sqs:*:*:jobs")))
    return {"user/inline-admin": "alarm", "group/readers": "ok", "=cmd|/=cmd": "alarm",
            "role/near-admin": "ok", "role/worker": "ok"}


POWER_USER = {"Effect": "Allow", "NotAction": ["iam:*", "organizations:*", "account:*"], "Resource": "*"}


def broad_grants(session):
    iam = session.client("iam")

    def create(name, *statements):
        return iam.create_policy(PolicyName=name, PolicyDocument=document(*statements))["Policy"]["Arn"]

    create("power-user-copy", POWER_USER)
    create("all-but-one-bucket", {"Effect": "Allow", "Action": "*", "NotResource": "arn:aws:s3:::secrets/*"})
    create("notaction-notresource", {"Effect": "Allow", "NotAction": "iam:*", "NotResource": "arn:aws:s3:::x"})
    # NotAction on one bucket grants little; a NotAction Deny grants nothing.
    create("notaction-one-bucket", {"Effect": "Allow", "NotAction": "s3:DeleteObject",
                                    "Resource": "arn:aws:s3:::one-bucket/*"})
    create("deny-all-but-reads", {"Effect": "Deny", "NotAction": "s3:Get*", "Resource": "*"}, allow("s3:Get*"))
    # Full administration is the *_no_full_admin controls' finding.
    create("star", allow())
    iam.create_role(RoleName="power-user", AssumeRolePolicyDocument=EC2_TRUST)
    iam.put_role_policy(RoleName="power-user", PolicyName="all-but-iam", PolicyDocument=document(POWER_USER))
    iam.create_role(RoleName="worker", AssumeRolePolicyDocument=EC2_TRUST)
    iam.put_role_policy(RoleName="worker", PolicyName="queue",
                        PolicyDocument=document(allow("sqs:*", "arn:aws:sqs:*:*:jobs")))
    return {"policy/power-user-copy": "alarm", "policy/all-but-one-bucket": "alarm",
            "policy/notaction-notresource": "alarm", "role/power-user": "alarm",
            "policy/notaction-one-bucket": "ok", "policy/deny-all-but-reads": "ok", "policy/star": "ok",
            "role/worker": "ok"}


def password_policy(length=None, reuse=None):
    def seed(session):
        if length is not None:
            params = {"MinimumPasswordLength": length}
            if reuse:
                params["PasswordReusePrevention"] = reuse
            session.client("iam").update_account_password_policy(**params)
        status = "ok" if (length or 0) >= 14 and (reuse or 0) >= 24 else "alarm"
        return {f"{ACCOUNT}:root": status}
    return seed


def trust(*statements) -> str:
    return document(*statements)


def assume(principal, **extra) -> dict:
    return dict({"Effect": "Allow", "Principal": principal, "Action": "sts:AssumeRole"}, **extra)


def create_roles(session, roles: dict):
    iam = session.client("iam")
    for name, policy in roles.items():
        iam.create_role(RoleName=name, AssumeRolePolicyDocument=policy,
                        Path=HOSTILE_PATH if name.startswith("=") else "/")


def public_trust(session):
    create_roles(session, {
        "anyone": trust(assume({"AWS": "*"})),
        "anyone-string": trust(assume("*")),
        "anyone-in-list": trust(assume({"AWS": ["arn:aws:iam::111122223333:root", "*"]})),
        "everyone-but": trust({"Effect": "Allow", "NotPrincipal": {"AWS": "arn:aws:iam::111122223333:root"},
                               "Action": "sts:AssumeRole"}),
        "anyone-weak-condition": trust(assume({"AWS": "*"}, Condition={"Bool": {"aws:SecureTransport": "true"}})),
        "org-only": trust(assume({"AWS": "*"}, Condition={"StringEquals": {"aws:PrincipalOrgID": "o-abc123"}})),
        # A negated test lets every other organization in; a caller whose
        # account is in no organization lacks the key, so IfExists holds.
        "not-org": trust(assume({"AWS": "*"}, Condition={"StringNotEquals": {"aws:PrincipalOrgID": "o-abc123"}})),
        "org-if-exists": trust(assume({"AWS": "*"},
                                      Condition={"StringEqualsIfExists": {"aws:PrincipalOrgID": "o-abc123"}})),
        # Anyone may come from that network.
        "office-network": trust(assume({"AWS": "*"}, Condition={"IpAddress": {"aws:SourceIp": "203.0.113.0/24"}})),
        "ec2": EC2_TRUST,
        "=cmd": trust(assume({"AWS": f"arn:aws:iam::{ACCOUNT}:root"}),
                      {"Effect": "Deny", "Principal": "*", "Action": "sts:AssumeRole"}),
        # A wildcard where the account goes lets every account's roles in.
        "any-accounts-roles": trust(assume({"AWS": "*"}, Condition={
            "StringLike": {"aws:PrincipalArn": "arn:aws:iam::*:role/*"}})),
        "own-accounts-roles": trust(assume({"AWS": "*"}, Condition={
            "StringLike": {"aws:PrincipalArn": f"arn:aws:iam::{ACCOUNT}:role/*"}})),
        # Every GitHub repository can mint a token with this audience.
        "github-audience-only": trust(github()),
        "github-one-repository": trust(github({"token.actions.githubusercontent.com:sub": "repo:acme/deploy:*"})),
        "github-any-repository": trust(github({"token.actions.githubusercontent.com:sub": "repo:*"})),
        "saml": trust({"Effect": "Allow", "Principal": {"Federated": f"arn:aws:iam::{ACCOUNT}:saml-provider/corp"},
                       "Action": "sts:AssumeRoleWithSAML",
                       "Condition": {"StringEquals": {"SAML:aud": "https://signin.aws.amazon.com/saml"}}}),
    })
    return {"role/anyone": "alarm", "role/anyone-string": "alarm", "role/anyone-in-list": "alarm",
            "role/everyone-but": "alarm", "role/anyone-weak-condition": "alarm", "role/org-only": "ok",
            "role/not-org": "alarm", "role/org-if-exists": "alarm", "role/office-network": "alarm",
            "role/ec2": "ok", "=cmd|/=cmd": "ok", "role/any-accounts-roles": "alarm", "role/own-accounts-roles": "ok",
            "role/github-audience-only": "alarm", "role/github-one-repository": "ok",
            "role/github-any-repository": "alarm", "role/saml": "ok"}


def github(subject=None) -> dict:
    """A trust of GitHub's OIDC provider with its usual audience, and a
    subject test when given."""
    condition = {"StringEquals": {"token.actions.githubusercontent.com:aud": "sts.amazonaws.com"}}
    if subject:
        condition["StringLike"] = subject
    return {"Effect": "Allow", "Action": "sts:AssumeRoleWithWebIdentity", "Condition": condition,
            "Principal": {"Federated": f"arn:aws:iam::{ACCOUNT}:oidc-provider/token.actions.githubusercontent.com"}}


def cross_account_trust(session):
    create_roles(session, {
        "vendor-root": trust(assume({"AWS": "arn:aws:iam::111122223333:root"})),
        "vendor-bare-id": trust(assume({"AWS": ["444455556666", f"arn:aws:iam::{ACCOUNT}:role/admin"]})),
        "vendor-external-id": trust(assume({"AWS": "arn:aws:iam::111122223333:root"},
                                           Condition={"StringEquals": {"sts:ExternalId": "a1b2c3"}})),
        "named-role": trust(assume({"AWS": "arn:aws:iam::111122223333:role/deployer"})),
        "own-account": trust(assume({"AWS": f"arn:aws:iam::{ACCOUNT}:root"})),
        "=cmd": trust(assume({"AWS": "arn:aws:iam::777788889999:root"}, Sid="x'y")),
    })
    return {"role/vendor-root": "alarm", "role/vendor-bare-id": "alarm", "role/vendor-external-id": "ok",
            "role/named-role": "ok", "role/own-account": "ok", "=cmd|/=cmd": "alarm"}


def server_certificate(name, expires_in_days, path="/") -> dict:
    return {"Path": path, "ServerCertificateName": name, "ServerCertificateId": entity_id("ASCA", name),
            "Arn": f"arn:aws:iam::{ACCOUNT}:server-certificate{path}{name}", "UploadDate": days_ago(800),
            "Expiration": days_ago(-expires_in_days)}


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
    Case("iam_root_no_access_keys", name="none", stubs={"iam": [("get_account_summary", summary(keys=0))]},
         expect={":root": "ok"}),
    Case("iam_root_no_access_keys", name="present", stubs={"iam": [("get_account_summary", summary(keys=1))]},
         expect={":root": "alarm"}),
    # A user's virtual device is no concern of the root user's.
    Case("iam_root_mfa_not_virtual", name="security-key", expect={":root": "ok"},
         stubs={"iam": [("get_account_summary", summary(mfa=1)),
                        ("list_virtual_mfa_devices", virtual_devices(ALICE))]}),
    Case("iam_root_mfa_not_virtual", name="app", expect={":root": "alarm"},
         stubs={"iam": [("get_account_summary", summary(mfa=1)),
                        ("list_virtual_mfa_devices", virtual_devices(ALICE, ROOT))]}),
    Case("iam_root_mfa_not_virtual", name="no-mfa", expect={":root": "skip"},
         stubs={"iam": [("get_account_summary", summary(mfa=0)), ("list_virtual_mfa_devices", virtual_devices())]}),
    Case("iam_root_not_used_recently", name="recent", stubs={"iam": ROOT_RECENT}, expect={":root": "alarm"}),
    Case("iam_root_not_used_recently", name="idle", stubs={"iam": ROOT_IDLE}, expect={":root": "ok"}),
    Case("iam_unused_credentials_disabled", stubs={"iam": UNUSED}, expect={
        "user/fresh": "ok", "user/stale-password": "alarm", "user/idle-key": "alarm", "user/new-key": "ok",
        "user/new-password": "ok", "user/idle-50-days": "alarm", "user/used-40-days": "ok", QUOTED: "alarm"}),
    Case("iam_access_key_rotated", stubs={"iam": KEYS},
         expect={"AKIAOLDACTIVE0000001": "alarm", "AKIAFRESHACTIVE00003": "ok", "user/locked": "error"}),
    Case("iam_user_single_active_access_key", seed=access_key_counts),
    Case("iam_user_no_direct_policies", seed=direct_policies),
    Case("iam_policy_no_full_admin", seed=managed_policies),
    Case("iam_inline_policy_no_full_admin", seed=inline_policies),
    Case("iam_policy_no_broad_notaction", seed=broad_grants),
    Case("iam_password_policy_strong", name="strong", seed=password_policy(14, 24)),
    Case("iam_password_policy_strong", name="short", seed=password_policy(12, 24)),
    Case("iam_password_policy_strong", name="reuse", seed=password_policy(16, 5)),
    Case("iam_password_policy_strong", name="none", seed=password_policy()),
    Case("iam_role_unused", stubs={"iam": ROLES_BY_USE}, expect={
        "role/never-used": "alarm", "role/used-yesterday": "ok", "role/used-long-ago": "alarm",
        "role/brand-new": "ok", "=cmd|/=cmd": "ok"}),
    Case("iam_role_trust_not_public", seed=public_trust),
    Case("iam_role_cross_account_trust_conditioned", seed=cross_account_trust),
    Case("iam_support_role_exists", name="present", expect={":::123456789012": "ok"}, stubs={"iam": [
        ("get_account_authorization_details", authorization("RoleDetailList", [
            role_detail("incident-support", attached=[SUPPORT_POLICY]),
            role_detail("AWSServiceRoleForSupport", path=SERVICE_ROLE_PATH,
                        attached=["arn:aws:iam::aws:policy/aws-service-role/AWSSupportServiceRolePolicy"])])),
        ("get_account_summary", summary())]}),
    # The service-linked role's policy is not AWSSupportAccess.
    Case("iam_support_role_exists", name="missing", expect={":::123456789012": "alarm"}, stubs={"iam": [
        ("get_account_authorization_details", authorization("RoleDetailList", [
            role_detail("AWSServiceRoleForSupport", path=SERVICE_ROLE_PATH,
                        attached=["arn:aws:iam::aws:policy/aws-service-role/AWSSupportServiceRolePolicy"])])),
        ("get_account_summary", summary())]}),
    Case("iam_server_certificate_not_expired", expect={"/expired-site": "alarm", "/current-site": "ok",
                                                       "=cmd|/=cmd": "alarm"},
         stubs={"iam": [("list_server_certificates", {"ServerCertificateMetadataList": [
             server_certificate("expired-site", -3), server_certificate("current-site", 200),
             server_certificate("=cmd", -400, HOSTILE_PATH)], "IsTruncated": False})]}),
]
