"""KMS keys: what each key is, whether it rotates, and its key policy.

ListKeys gives only ids, so the key table describes every key; the tables
that build on it call only for the keys the account manages itself (AWS
managed keys rotate yearly by AWS's own rule and their policies are AWS's).
"""

import json

from botocore.exceptions import ClientError

from . import resource_policy
from .table import REGIONAL, Table, columns


def keys(fetch):
    client = fetch.client()

    def described(listed):
        try:
            return [(client.describe_key(KeyId=listed["KeyArn"])["KeyMetadata"], listed)]
        except ClientError as error:
            if error.response["Error"]["Code"] != "NotFoundException":  # deleted since the listing
                fetch.resource_failed(listed["KeyArn"], error)
            return []

    for key, listed in fetch.each(fetch.paginate("list_keys", "Keys"), described):
        yield {
            "key_id": key["KeyId"],
            "arn": key.get("Arn") or listed["KeyArn"],
            "description": key.get("Description"),
            "key_manager": key.get("KeyManager"),
            "key_state": key.get("KeyState"),
            "key_usage": key.get("KeyUsage"),
            "key_spec": key.get("KeySpec"),
            "origin": key.get("Origin"),
            "enabled": key.get("Enabled"),
            "multi_region": key.get("MultiRegion"),
            "creation_date": key.get("CreationDate"),
            "deletion_date": key.get("DeletionDate"),
            "pending_deletion_window_in_days": key.get("PendingDeletionWindowInDays"),
        }


def _customer_keys(fetch, wanted):
    for key in fetch.parent_rows:
        if key["key_manager"] == "CUSTOMER" and wanted(key):
            yield key


def _is_rotatable(key) -> bool:
    """Only symmetric encryption keys (KeySpec SYMMETRIC_DEFAULT, always used
    to encrypt and decrypt) whose material KMS made itself can rotate
    automatically: not imported material, nor keys of custom key stores."""
    return key["key_state"] == "Enabled" and key["key_spec"] == "SYMMETRIC_DEFAULT" and key["origin"] == "AWS_KMS"


def rotation(fetch):
    client = fetch.client()

    def rotation_of(key):
        try:
            status = client.get_key_rotation_status(KeyId=key["arn"])
        except ClientError as error:
            if error.response["Error"]["Code"] != "NotFoundException":
                fetch.resource_failed(key["arn"], error)
            return []
        return [{
            "key_id": key["key_id"],
            "arn": key["arn"],
            "rotation_enabled": bool(status.get("KeyRotationEnabled")),
            "rotation_period_in_days": status.get("RotationPeriodInDays"),
            "next_rotation_date": status.get("NextRotationDate"),
        }]

    yield from fetch.each(_customer_keys(fetch, _is_rotatable), rotation_of)


def policies(fetch):
    client = fetch.client()

    def policy_of(key):
        try:
            policy = json.loads(client.get_key_policy(KeyId=key["arn"], PolicyName="default")["Policy"])
        except ClientError as error:
            if error.response["Error"]["Code"] != "NotFoundException":
                fetch.resource_failed(key["arn"], error)
            return []
        except (ValueError, TypeError) as error:
            fetch.resource_failed(key["arn"], error)
            return []
        return [{"key_id": key["key_id"], "arn": key["arn"], "policy": policy,
                 "statements": resource_policy.statements(policy),
                 "public_statements": resource_policy.public_statements(policy)}]

    live = _customer_keys(fetch, lambda k: k["key_state"] not in ("PendingDeletion", "PendingReplicaDeletion"))
    yield from fetch.each(live, policy_of)


TABLES = [
    Table(
        name="aws_kms_key",
        service="kms",
        scope=REGIONAL,
        description="Every KMS key of the region, AWS managed ones included (key_manager AWS or CUSTOMER).",
        columns=columns("key_id", "arn", "description", "key_manager", "key_state", "key_usage", "key_spec", "origin",
                        ("enabled", "boolean"), ("multi_region", "boolean"), ("creation_date", "timestamptz"),
                        ("deletion_date", "timestamptz"), ("pending_deletion_window_in_days", "integer")),
        fetch=keys,
        calls=("ListKeys", "DescribeKey"),
    ),
    Table(
        name="aws_kms_key_rotation",
        service="kms",
        scope=REGIONAL,
        parent="aws_kms_key",
        description="Automatic rotation of the enabled customer managed keys that can rotate "
                    "(symmetric encryption keys with key material from KMS).",
        columns=columns("key_id", "arn", ("rotation_enabled", "boolean"), ("rotation_period_in_days", "integer"),
                        ("next_rotation_date", "timestamptz")),
        fetch=rotation,
        calls=("GetKeyRotationStatus",),
    ),
    Table(
        name="aws_kms_key_policy",
        service="kms",
        scope=REGIONAL,
        parent="aws_kms_key",
        description="The key policy of each customer managed key not pending deletion, its statements as a list, "
                    "and those that let anyone act.",
        columns=columns("key_id", "arn", ("policy", "jsonb"), ("statements", "jsonb"), ("public_statements", "jsonb")),
        fetch=policies,
        calls=("GetKeyPolicy",),
    ),
]
