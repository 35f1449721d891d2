from cases import Case

ACCOUNT = "123456789012"


def _plan(region, plan_id):
    return {"BackupPlanArn": f"arn:aws:backup:{region}:{ACCOUNT}:backup-plan:{plan_id}", "BackupPlanId": plan_id,
            "BackupPlanName": f"daily '{plan_id}'", "VersionId": "v1"}


def _selection(plan_id):
    return {"SelectionId": f"sel-{plan_id}", "SelectionName": "tagged backup=yes", "BackupPlanId": plan_id,
            "IamRoleArn": f"arn:aws:iam::{ACCOUNT}:role/service-role/AWSBackupDefaultServiceRole"}


def _described_table(region, name):
    return {"Table": {"TableName": name, "TableArn": f"arn:aws:dynamodb:{region}:{ACCOUNT}:table/{name}",
                      "TableStatus": "ACTIVE"}}


def _plan_stubs(region, plans, selections):
    """A region holding one DynamoDB table, with the given plans and, per
    plan, its resource assignments. moto has no ListBackupSelections, so AWS
    Backup is stubbed, and DynamoDB with it; RDS answers from the (empty)
    double."""
    backup = [("list_backup_plans", {"BackupPlansList": [_plan(region, p) for p in plans]})]
    backup += [("list_backup_selections", {"BackupSelectionsList": [_selection(p)] if p in selections else []})
               for p in plans]
    return {"backup": backup,
            "dynamodb": [("list_tables", {"TableNames": ["orders"]}),
                         ("describe_table", _described_table(region, "orders"))]}


def _vault(name, points, locked, min_days=None):
    vault = {"BackupVaultName": name, "BackupVaultArn": f"arn:aws:backup:eu-west-1:{ACCOUNT}:backup-vault:{name}",
             "NumberOfRecoveryPoints": points, "Locked": locked}
    if min_days is not None:
        vault["MinRetentionDays"] = min_days
    return vault


# moto's vaults never hold recovery points; the list comes stubbed.
VAULTS = {"backup": [("list_backup_vaults", {"BackupVaultList": [
    _vault("locked-vault", 120, True, 35), _vault("open-vault", 40, False), _vault("empty-vault", 0, False)]})]}

CASES = [
    Case("backup_plan_in_every_database_region", name="assigned", regions=("eu-west-1",),
         stubs=_plan_stubs("eu-west-1", ["idle", "daily"], {"daily"}), expect={"backup:eu-west-1": "ok"}),
    Case("backup_plan_in_every_database_region", name="unassigned", regions=("us-east-1",),
         stubs=_plan_stubs("us-east-1", ["idle"], set()), expect={"backup:us-east-1": "alarm"}),
    Case("backup_plan_in_every_database_region", name="none", regions=("eu-west-1",),
         stubs=_plan_stubs("eu-west-1", [], set()), expect={"backup:eu-west-1": "alarm"}),
    # Plans that cannot be listed must not read as "no plan": the region
    # gets the error and no verdict.
    Case("backup_plan_in_every_database_region", name="denied", regions=("eu-west-1",),
         stubs={"backup": [("list_backup_plans", Exception("AccessDeniedException", "not authorized"))],
                "dynamodb": _plan_stubs("eu-west-1", [], set())["dynamodb"]},
         expect={"backup:eu-west-1": "error"}),
    Case("backup_vault_locked", stubs=VAULTS, regions=("eu-west-1",),
         expect={"backup-vault:locked-vault": "ok", "backup-vault:open-vault": "alarm"}),
]
