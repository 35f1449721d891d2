"""IAM: the account's users and their credentials, the root user, the
password policy, groups, roles, customer-managed policies, access keys, MFA
devices and server certificates. IAM is global: every table is collected once.

Users, groups, roles and customer-managed policies come from
GetAccountAuthorizationDetails, one entity type per table: one paginated
call gives each entity with its inline policies, attached policies and (for
roles) the trust policy and last use, where listing them would take several
calls per entity. botocore hands policy documents over already URL-decoded
and parsed; _document() also copes with a raw string.
"""

import csv
import io
import json
import time
from urllib.parse import unquote

from botocore.exceptions import ClientError

from . import resource_policy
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


def _document(value):
    """A policy document as JSON: parsed as botocore gives it, or parsed here
    from the URL-encoded text IAM sends. Text that is no JSON stays text, so
    that a control sees it and does not take it for an empty policy."""
    if value is None or isinstance(value, (dict, list)):
        return value
    for candidate in (value, unquote(value)):
        try:
            return json.loads(candidate)
        except ValueError:
            continue
    return value


def _inline(policies) -> list:
    return [{"PolicyName": p.get("PolicyName"), "PolicyDocument": _document(p.get("PolicyDocument"))}
            for p in policies or []]


def _attached(policies) -> list:
    return [{"PolicyName": p.get("PolicyName"), "PolicyArn": p.get("PolicyArn")} for p in policies or []]


def _tags(tags) -> dict:
    return {tag["Key"]: tag.get("Value", "") for tag in tags or []}


def _boundary(entity) -> str:
    return (entity.get("PermissionsBoundary") or {}).get("PermissionsBoundaryArn")


def _authorization_details(fetch, entity: str, result_key: str):
    return fetch.paginate("get_account_authorization_details", result_key, Filter=[entity])


def users(fetch):
    for user in _authorization_details(fetch, "User", "UserDetailList"):
        yield {
            "name": user["UserName"],
            "user_id": user.get("UserId"),
            "arn": user["Arn"],
            "path": user.get("Path"),
            "create_date": user.get("CreateDate"),
            "groups": list(user.get("GroupList") or []),
            "attached_policies": _attached(user.get("AttachedManagedPolicies")),
            "inline_policies": _inline(user.get("UserPolicyList")),
            "permissions_boundary_arn": _boundary(user),
            "tags": _tags(user.get("Tags")),
        }


def groups(fetch):
    for group in _authorization_details(fetch, "Group", "GroupDetailList"):
        yield {
            "name": group["GroupName"],
            "group_id": group.get("GroupId"),
            "arn": group["Arn"],
            "path": group.get("Path"),
            "create_date": group.get("CreateDate"),
            "attached_policies": _attached(group.get("AttachedManagedPolicies")),
            "inline_policies": _inline(group.get("GroupPolicyList")),
        }


# Roles that AWS creates and manages for a service or for IAM Identity
# Center: the account's own people do not write their trust or permissions.
SERVICE_LINKED_PATH = "/aws-service-role/"
RESERVED_PATH = "/aws-reserved/"


def roles(fetch):
    for role in _authorization_details(fetch, "Role", "RoleDetailList"):
        path = role.get("Path") or "/"
        last_used = role.get("RoleLastUsed") or {}
        trust = _document(role.get("AssumeRolePolicyDocument"))
        yield {
            "name": role["RoleName"],
            "role_id": role.get("RoleId"),
            "arn": role["Arn"],
            "path": path,
            "create_date": role.get("CreateDate"),
            "assume_role_policy": trust,
            # Only a condition on who the caller is keeps a role from being
            # open: from a given network, anyone could still assume it.
            "public_trust_statements": resource_policy.public_trust_statements(trust),
            "attached_policies": _attached(role.get("AttachedManagedPolicies")),
            "inline_policies": _inline(role.get("RolePolicyList")),
            "permissions_boundary_arn": _boundary(role),
            "last_used_date": last_used.get("LastUsedDate"),
            "last_used_region": last_used.get("Region"),
            "is_service_linked": path.startswith(SERVICE_LINKED_PATH),
            "is_aws_reserved": path.startswith(SERVICE_LINKED_PATH) or path.startswith(RESERVED_PATH),
            "instance_profile_arns": [p.get("Arn") for p in role.get("InstanceProfileList") or []],
            "tags": _tags(role.get("Tags")),
        }


def _default_version(policy) -> dict:
    versions = policy.get("PolicyVersionList") or []
    wanted = policy.get("DefaultVersionId")
    for version in versions:
        if version.get("IsDefaultVersion") or version.get("VersionId") == wanted:
            return version
    return {}


def customer_managed_policies(fetch):
    for policy in _authorization_details(fetch, "LocalManagedPolicy", "Policies"):
        version = _default_version(policy)
        yield {
            "name": policy["PolicyName"],
            "policy_id": policy.get("PolicyId"),
            "arn": policy["Arn"],
            "path": policy.get("Path"),
            "description": policy.get("Description"),
            "default_version_id": policy.get("DefaultVersionId"),
            "attachment_count": policy.get("AttachmentCount"),
            "permissions_boundary_usage_count": policy.get("PermissionsBoundaryUsageCount"),
            "is_attachable": policy.get("IsAttachable"),
            "create_date": policy.get("CreateDate"),
            "update_date": policy.get("UpdateDate"),
            "document": _document(version.get("Document")),
        }


def access_keys(fetch):
    def keys_of(user):
        try:
            keys = list(fetch.paginate("list_access_keys", "AccessKeyMetadata", UserName=user["name"]))
        except ClientError as error:
            fetch.resource_failed(user["arn"], error)
            return []
        return [{
            "access_key_id": key["AccessKeyId"],
            "user_name": user["name"],
            "user_arn": user["arn"],
            "status": key.get("Status"),
            "create_date": key.get("CreateDate"),
        } for key in keys]

    yield from fetch.each(fetch.parent_rows, keys_of)


def virtual_mfa_devices(fetch):
    for device in fetch.paginate("list_virtual_mfa_devices", "VirtualMFADevices"):
        user = device.get("User") or {}
        user_arn = user.get("Arn")
        yield {
            "serial_number": device["SerialNumber"],
            "user_name": user.get("UserName"),
            "user_arn": user_arn,
            # The root user's device is assigned to the account's :root ARN.
            "assigned_to_root": bool(user_arn and user_arn.endswith(":root")),
            "enable_date": device.get("EnableDate"),
        }


def server_certificates(fetch):
    for certificate in fetch.paginate("list_server_certificates", "ServerCertificateMetadataList"):
        yield {
            "name": certificate["ServerCertificateName"],
            "server_certificate_id": certificate.get("ServerCertificateId"),
            "arn": certificate["Arn"],
            "path": certificate.get("Path"),
            "upload_date": certificate.get("UploadDate"),
            "expiration": certificate.get("Expiration"),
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
    Table(
        name="aws_iam_user",
        service="iam",
        scope=GLOBAL,
        description="IAM users with their groups, attached managed policies and inline policies (documents as JSON).",
        columns=columns(
            "name", "user_id", "arn", "path", ("create_date", "timestamptz"), ("groups", "text[]"),
            ("attached_policies", "jsonb"), ("inline_policies", "jsonb"), "permissions_boundary_arn",
            ("tags", "jsonb"),
        ),
        fetch=users,
        calls=("GetAccountAuthorizationDetails",),
    ),
    Table(
        name="aws_iam_group",
        service="iam",
        scope=GLOBAL,
        description="IAM groups with their attached managed policies and inline policies.",
        columns=columns("name", "group_id", "arn", "path", ("create_date", "timestamptz"),
                        ("attached_policies", "jsonb"), ("inline_policies", "jsonb")),
        fetch=groups,
        calls=("GetAccountAuthorizationDetails",),
    ),
    Table(
        name="aws_iam_role",
        service="iam",
        scope=GLOBAL,
        description="IAM roles: trust policy (and its statements that let any principal assume the role), "
                    "attached and inline policies, last use (AWS tracks the last 400 days).",
        columns=columns(
            "name", "role_id", "arn", "path", ("create_date", "timestamptz"), ("assume_role_policy", "jsonb"),
            ("public_trust_statements", "jsonb"),
            ("attached_policies", "jsonb"), ("inline_policies", "jsonb"), "permissions_boundary_arn",
            ("last_used_date", "timestamptz"), "last_used_region", ("is_service_linked", "boolean"),
            ("is_aws_reserved", "boolean"), ("instance_profile_arns", "text[]"), ("tags", "jsonb"),
        ),
        fetch=roles,
        calls=("GetAccountAuthorizationDetails",),
    ),
    Table(
        name="aws_iam_policy",
        service="iam",
        scope=GLOBAL,
        description="Customer-managed IAM policies and the document of their default version.",
        columns=columns(
            "name", "policy_id", "arn", "path", "description", "default_version_id", ("attachment_count", "integer"),
            ("permissions_boundary_usage_count", "integer"), ("is_attachable", "boolean"),
            ("create_date", "timestamptz"), ("update_date", "timestamptz"), ("document", "jsonb"),
        ),
        fetch=customer_managed_policies,
        calls=("GetAccountAuthorizationDetails",),
    ),
    Table(
        name="aws_iam_access_key",
        service="iam",
        scope=GLOBAL,
        parent="aws_iam_user",
        description="The access keys of each IAM user: id, status, creation date.",
        columns=columns("access_key_id", "user_name", "user_arn", "status", ("create_date", "timestamptz")),
        fetch=access_keys,
        calls=("ListAccessKeys",),
    ),
    Table(
        name="aws_iam_virtual_mfa_device",
        service="iam",
        scope=GLOBAL,
        description="Virtual (authenticator app) MFA devices and whom they are assigned to, the root user included.",
        columns=columns("serial_number", "user_name", "user_arn", ("assigned_to_root", "boolean"),
                        ("enable_date", "timestamptz")),
        fetch=virtual_mfa_devices,
        calls=("ListVirtualMFADevices",),
    ),
    Table(
        name="aws_iam_server_certificate",
        service="iam",
        scope=GLOBAL,
        description="Server certificates stored in IAM and when they expire.",
        columns=columns("name", "server_certificate_id", "arn", "path", ("upload_date", "timestamptz"),
                        ("expiration", "timestamptz")),
        fetch=server_certificates,
        calls=("ListServerCertificates",),
    ),
]
