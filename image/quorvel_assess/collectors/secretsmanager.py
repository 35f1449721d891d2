"""Secrets Manager: the secrets of each region, their rotation and when they
were last read. Only the secrets' metadata is collected, never a value."""

from .table import REGIONAL, Table, columns


def _tags(tags) -> dict:
    return {tag["Key"]: tag.get("Value", "") for tag in tags or []}


def secrets(fetch):
    for secret in fetch.paginate("list_secrets", "SecretList"):
        yield {
            "name": secret.get("Name"),
            "arn": secret["ARN"],
            "description": secret.get("Description"),
            "kms_key_id": secret.get("KmsKeyId"),
            "rotation_enabled": bool(secret.get("RotationEnabled")),
            "rotation_lambda_arn": secret.get("RotationLambdaARN"),
            "rotation_rules": secret.get("RotationRules"),
            "created_date": secret.get("CreatedDate"),
            "last_rotated_date": secret.get("LastRotatedDate"),
            "last_changed_date": secret.get("LastChangedDate"),
            # AWS keeps only the day of the last access.
            "last_accessed_date": secret.get("LastAccessedDate"),
            "next_rotation_date": secret.get("NextRotationDate"),
            "owning_service": secret.get("OwningService"),
            "primary_region": secret.get("PrimaryRegion"),
            "tags": _tags(secret.get("Tags")),
        }


TABLES = [
    Table(
        name="aws_secretsmanager_secret",
        service="secretsmanager",
        scope=REGIONAL,
        description="Secrets (not those scheduled for deletion): rotation settings and dates, last access.",
        columns=columns(
            "name", "arn", "description", "kms_key_id", ("rotation_enabled", "boolean"), "rotation_lambda_arn",
            ("rotation_rules", "jsonb"), ("created_date", "timestamptz"), ("last_rotated_date", "timestamptz"),
            ("last_changed_date", "timestamptz"), ("last_accessed_date", "timestamptz"),
            ("next_rotation_date", "timestamptz"), "owning_service", "primary_region", ("tags", "jsonb"),
        ),
        fetch=secrets,
        calls=("ListSecrets",),
    ),
]
