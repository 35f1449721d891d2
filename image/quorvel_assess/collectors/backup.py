"""AWS Backup: backup plans and the resource assignments (selections) that
put resources under them, and backup vaults with their Vault Lock state."""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns


def plans(fetch):
    for plan in fetch.paginate("list_backup_plans", "BackupPlansList"):
        yield {
            "backup_plan_id": plan["BackupPlanId"],
            "arn": plan["BackupPlanArn"],
            "backup_plan_name": plan.get("BackupPlanName"),
            "version_id": plan.get("VersionId"),
            "creation_date": plan.get("CreationDate"),
            "last_execution_date": plan.get("LastExecutionDate"),
        }


def selections(fetch):
    for plan in fetch.parent_rows:
        try:
            found = list(fetch.paginate("list_backup_selections", "BackupSelectionsList",
                                        BackupPlanId=plan["backup_plan_id"]))
        except ClientError as error:
            if error.response["Error"]["Code"] != "ResourceNotFoundException":  # plan deleted since
                fetch.resource_failed(plan["arn"], error)
            continue
        for selection in found:
            yield {
                "selection_id": selection["SelectionId"],
                "selection_name": selection.get("SelectionName"),
                "backup_plan_id": plan["backup_plan_id"],
                "backup_plan_arn": plan["arn"],
                "iam_role_arn": selection.get("IamRoleArn"),
                "creation_date": selection.get("CreationDate"),
            }


def regions(fetch):
    """One row for the region once its plans and their assignments are
    collected. It makes no call: a control joins on it to judge only the
    regions where AWS Backup could be read (when the plans could not be
    listed, this table fails with them and has no row)."""
    yield {"arn": fetch.arn("backup", "").rstrip(":")}


def vaults(fetch):
    for vault in fetch.paginate("list_backup_vaults", "BackupVaultList"):
        yield {
            "backup_vault_name": vault["BackupVaultName"],
            "arn": vault["BackupVaultArn"],
            "vault_type": vault.get("VaultType"),
            "vault_state": vault.get("VaultState"),
            "creation_date": vault.get("CreationDate"),
            "encryption_key_arn": vault.get("EncryptionKeyArn"),
            "number_of_recovery_points": vault.get("NumberOfRecoveryPoints"),
            "locked": bool(vault.get("Locked")),
            "min_retention_days": vault.get("MinRetentionDays"),
            "max_retention_days": vault.get("MaxRetentionDays"),
            "lock_date": vault.get("LockDate"),
        }


TABLES = [
    Table(
        name="aws_backup_plan",
        service="backup",
        scope=REGIONAL,
        description="Backup plans of each region.",
        columns=columns("backup_plan_id", "arn", "backup_plan_name", "version_id", ("creation_date", "timestamptz"),
                        ("last_execution_date", "timestamptz")),
        fetch=plans,
        calls=("ListBackupPlans",),
    ),
    Table(
        name="aws_backup_selection",
        service="backup",
        scope=REGIONAL,
        parent="aws_backup_plan",
        description="Resource assignments of each backup plan: without one, a plan backs nothing up.",
        columns=columns("selection_id", "selection_name", "backup_plan_id", "backup_plan_arn", "iam_role_arn",
                        ("creation_date", "timestamptz")),
        fetch=selections,
        calls=("ListBackupSelections",),
    ),
    Table(
        name="aws_backup_region",
        service="backup",
        scope=REGIONAL,
        parent="aws_backup_selection",
        description="One row per region whose backup plans and resource assignments were collected.",
        columns=columns("arn"),
        fetch=regions,
        calls=(),
    ),
    Table(
        name="aws_backup_vault",
        service="backup",
        scope=REGIONAL,
        description="Backup vaults: recovery points held, Vault Lock state and retention limits.",
        columns=columns("backup_vault_name", "arn", "vault_type", "vault_state", ("creation_date", "timestamptz"),
                        "encryption_key_arn", ("number_of_recovery_points", "bigint"), ("locked", "boolean"),
                        ("min_retention_days", "bigint"), ("max_retention_days", "bigint"),
                        ("lock_date", "timestamptz")),
        fetch=vaults,
        calls=("ListBackupVaults",),
    ),
]
