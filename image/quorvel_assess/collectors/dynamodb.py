"""DynamoDB: tables (deletion protection, encryption) and their continuous
backups (point-in-time recovery)."""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns

_GONE = {"ResourceNotFoundException", "TableNotFoundException"}


def _table_row(fetch, description) -> dict:
    sse = description.get("SSEDescription") or {}
    return {
        "table_name": description["TableName"],
        "arn": description.get("TableArn") or fetch.arn("dynamodb", f"table/{description['TableName']}"),
        "table_status": description.get("TableStatus"),
        "creation_date_time": description.get("CreationDateTime"),
        "billing_mode": (description.get("BillingModeSummary") or {}).get("BillingMode"),
        "item_count": description.get("ItemCount"),
        "deletion_protection_enabled": bool(description.get("DeletionProtectionEnabled")),
        # No SSEDescription: the table uses an AWS owned key.
        "sse_status": sse.get("Status"),
        "sse_type": sse.get("SSEType"),
        "kms_master_key_arn": sse.get("KMSMasterKeyArn"),
        "replica_regions": [r.get("RegionName") for r in description.get("Replicas", [])],
    }


def tables(fetch):
    # ListTables gives only names; everything else is in DescribeTable.
    client = fetch.client()

    def row(name):
        try:
            description = client.describe_table(TableName=name)["Table"]
        except ClientError as error:
            if error.response["Error"]["Code"] not in _GONE:
                fetch.resource_failed(fetch.arn("dynamodb", f"table/{name}"), error)
            return []
        return [_table_row(fetch, description)]

    yield from fetch.each(fetch.paginate("list_tables", "TableNames"), row)


def continuous_backups(fetch):
    client = fetch.client()

    def backups_of(table):
        try:
            description = client.describe_continuous_backups(TableName=table["table_name"])
        except ClientError as error:
            if error.response["Error"]["Code"] not in _GONE:
                fetch.resource_failed(table["arn"], error)
            return []
        backups = description.get("ContinuousBackupsDescription") or {}
        pitr = backups.get("PointInTimeRecoveryDescription") or {}
        return [{
            "arn": table["arn"],
            "table_name": table["table_name"],
            "continuous_backups_status": backups.get("ContinuousBackupsStatus"),
            "point_in_time_recovery_status": pitr.get("PointInTimeRecoveryStatus"),
            "recovery_period_in_days": pitr.get("RecoveryPeriodInDays"),
            "earliest_restorable_date_time": pitr.get("EarliestRestorableDateTime"),
        }]

    yield from fetch.each(fetch.parent_rows, backups_of)


TABLES = [
    Table(
        name="aws_dynamodb_table",
        service="dynamodb",
        scope=REGIONAL,
        description="Tables: deletion protection and server-side encryption (sse_type null: an AWS owned key).",
        columns=columns(
            "table_name", "arn", "table_status", ("creation_date_time", "timestamptz"), "billing_mode",
            ("item_count", "bigint"), ("deletion_protection_enabled", "boolean"), "sse_status", "sse_type",
            "kms_master_key_arn", ("replica_regions", "text[]"),
        ),
        fetch=tables,
        calls=("ListTables", "DescribeTable"),
    ),
    Table(
        name="aws_dynamodb_table_continuous_backups",
        service="dynamodb",
        scope=REGIONAL,
        parent="aws_dynamodb_table",
        description="Each table's continuous backups and point-in-time recovery.",
        columns=columns(
            "arn", "table_name", "continuous_backups_status", "point_in_time_recovery_status",
            ("recovery_period_in_days", "integer"), ("earliest_restorable_date_time", "timestamptz"),
        ),
        fetch=continuous_backups,
        calls=("DescribeContinuousBackups",),
    ),
]
