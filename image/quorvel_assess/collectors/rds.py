"""RDS (and the engines that share its API: Aurora, Neptune, DocumentDB):
DB instances, DB clusters, their snapshots, and who may restore a manual
snapshot."""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns

# A snapshot deleted between the listing and the question about it.
_GONE = {"DBSnapshotNotFound", "DBSnapshotNotFoundFault", "DBClusterSnapshotNotFoundFault"}


def _tags(tags) -> dict:
    return {tag["Key"]: tag.get("Value", "") for tag in tags or []}


def db_instances(fetch):
    for db in fetch.paginate("describe_db_instances", "DBInstances"):
        yield {
            "db_instance_identifier": db["DBInstanceIdentifier"],
            "arn": db["DBInstanceArn"],
            "engine": db.get("Engine"),
            "engine_version": db.get("EngineVersion"),
            "db_instance_class": db.get("DBInstanceClass"),
            "status": db.get("DBInstanceStatus"),
            "db_cluster_identifier": db.get("DBClusterIdentifier"),
            "read_replica_source": db.get("ReadReplicaSourceDBInstanceIdentifier"),
            "publicly_accessible": db.get("PubliclyAccessible"),
            "storage_encrypted": db.get("StorageEncrypted"),
            "kms_key_id": db.get("KmsKeyId"),
            "multi_az": db.get("MultiAZ"),
            "backup_retention_period": db.get("BackupRetentionPeriod"),
            "deletion_protection": db.get("DeletionProtection"),
            "auto_minor_version_upgrade": db.get("AutoMinorVersionUpgrade"),
            "iam_database_authentication_enabled": db.get("IAMDatabaseAuthenticationEnabled"),
            "tags": _tags(db.get("TagList")),
        }


def db_clusters(fetch):
    for cluster in fetch.paginate("describe_db_clusters", "DBClusters"):
        yield {
            "db_cluster_identifier": cluster["DBClusterIdentifier"],
            "arn": cluster["DBClusterArn"],
            "engine": cluster.get("Engine"),
            "engine_mode": cluster.get("EngineMode"),
            "engine_version": cluster.get("EngineVersion"),
            "status": cluster.get("Status"),
            "storage_encrypted": cluster.get("StorageEncrypted"),
            "kms_key_id": cluster.get("KmsKeyId"),
            "multi_az": cluster.get("MultiAZ"),
            "availability_zones": cluster.get("AvailabilityZones", []),
            "backup_retention_period": cluster.get("BackupRetentionPeriod"),
            "deletion_protection": cluster.get("DeletionProtection"),
            "members": [m.get("DBInstanceIdentifier") for m in cluster.get("DBClusterMembers", [])],
            "tags": _tags(cluster.get("TagList")),
        }


def db_snapshots(fetch):
    # Without a type the API gives the account's own automated, manual and
    # AWS Backup snapshots, not those others shared with it.
    for snapshot in fetch.paginate("describe_db_snapshots", "DBSnapshots"):
        yield {
            "db_snapshot_identifier": snapshot["DBSnapshotIdentifier"],
            "arn": snapshot["DBSnapshotArn"],
            "db_instance_identifier": snapshot.get("DBInstanceIdentifier"),
            "snapshot_type": snapshot.get("SnapshotType"),
            "engine": snapshot.get("Engine"),
            "status": snapshot.get("Status"),
            "snapshot_create_time": snapshot.get("SnapshotCreateTime"),
            "encrypted": snapshot.get("Encrypted"),
            "kms_key_id": snapshot.get("KmsKeyId"),
            "tags": _tags(snapshot.get("TagList")),
        }


def db_cluster_snapshots(fetch):
    for snapshot in fetch.paginate("describe_db_cluster_snapshots", "DBClusterSnapshots"):
        yield {
            "db_cluster_snapshot_identifier": snapshot["DBClusterSnapshotIdentifier"],
            "arn": snapshot["DBClusterSnapshotArn"],
            "db_cluster_identifier": snapshot.get("DBClusterIdentifier"),
            "snapshot_type": snapshot.get("SnapshotType"),
            "engine": snapshot.get("Engine"),
            "status": snapshot.get("Status"),
            "snapshot_create_time": snapshot.get("SnapshotCreateTime"),
            "storage_encrypted": snapshot.get("StorageEncrypted"),
            "kms_key_id": snapshot.get("KmsKeyId"),
            "tags": _tags(snapshot.get("TagList")),
        }


def _restore_row(snapshot, attributes) -> dict:
    accounts = []
    for attribute in attributes:
        if attribute.get("AttributeName") == "restore":
            accounts.extend(attribute.get("AttributeValues", []))
    return {"arn": snapshot["arn"], "snapshot_identifier": snapshot.get("db_snapshot_identifier")
            or snapshot.get("db_cluster_snapshot_identifier"),
            "restore_accounts": accounts, "public": "all" in accounts}


def _manual_snapshot_restore(fetch, operation, identifier_key, parameter, result_key, attributes_key):
    # Only a manual snapshot can be shared; automated and AWS Backup ones cannot.
    client = fetch.client()

    def restore_of(snapshot):
        try:
            result = getattr(client, operation)(**{parameter: snapshot[identifier_key]})[result_key]
        except ClientError as error:
            if error.response["Error"]["Code"] not in _GONE:
                fetch.resource_failed(snapshot["arn"], error)
            return []
        return [_restore_row(snapshot, result.get(attributes_key, []))]

    manual = [s for s in fetch.parent_rows if s.get("snapshot_type") == "manual"]
    yield from fetch.each(manual, restore_of)


def db_snapshot_restore(fetch):
    yield from _manual_snapshot_restore(fetch, "describe_db_snapshot_attributes", "db_snapshot_identifier",
                                        "DBSnapshotIdentifier", "DBSnapshotAttributesResult", "DBSnapshotAttributes")


def db_cluster_snapshot_restore(fetch):
    yield from _manual_snapshot_restore(fetch, "describe_db_cluster_snapshot_attributes",
                                        "db_cluster_snapshot_identifier", "DBClusterSnapshotIdentifier",
                                        "DBClusterSnapshotAttributesResult", "DBClusterSnapshotAttributes")


_RESTORE_COLUMNS = columns("arn", "snapshot_identifier", ("restore_accounts", "text[]"), ("public", "boolean"))

TABLES = [
    Table(
        name="aws_rds_db_instance",
        service="rds",
        scope=REGIONAL,
        description="DB instances: exposure, encryption, backups, availability and maintenance settings.",
        columns=columns(
            "db_instance_identifier", "arn", "engine", "engine_version", "db_instance_class", "status",
            "db_cluster_identifier", "read_replica_source", ("publicly_accessible", "boolean"),
            ("storage_encrypted", "boolean"), "kms_key_id", ("multi_az", "boolean"),
            ("backup_retention_period", "integer"), ("deletion_protection", "boolean"),
            ("auto_minor_version_upgrade", "boolean"), ("iam_database_authentication_enabled", "boolean"),
            ("tags", "jsonb"),
        ),
        fetch=db_instances,
        calls=("DescribeDBInstances",),
    ),
    Table(
        name="aws_rds_db_cluster",
        service="rds",
        scope=REGIONAL,
        description="DB clusters (Aurora, Multi-AZ DB clusters, Neptune, DocumentDB): encryption, backups, availability.",
        columns=columns(
            "db_cluster_identifier", "arn", "engine", "engine_mode", "engine_version", "status",
            ("storage_encrypted", "boolean"), "kms_key_id", ("multi_az", "boolean"),
            ("availability_zones", "text[]"), ("backup_retention_period", "integer"),
            ("deletion_protection", "boolean"), ("members", "text[]"), ("tags", "jsonb"),
        ),
        fetch=db_clusters,
        calls=("DescribeDBClusters",),
    ),
    Table(
        name="aws_rds_db_snapshot",
        service="rds",
        scope=REGIONAL,
        description="The account's own DB instance snapshots (automated, manual, AWS Backup).",
        columns=columns(
            "db_snapshot_identifier", "arn", "db_instance_identifier", "snapshot_type", "engine", "status",
            ("snapshot_create_time", "timestamptz"), ("encrypted", "boolean"), "kms_key_id", ("tags", "jsonb"),
        ),
        fetch=db_snapshots,
        calls=("DescribeDBSnapshots",),
    ),
    Table(
        name="aws_rds_db_cluster_snapshot",
        service="rds",
        scope=REGIONAL,
        description="The account's own DB cluster snapshots (automated, manual, AWS Backup).",
        columns=columns(
            "db_cluster_snapshot_identifier", "arn", "db_cluster_identifier", "snapshot_type", "engine", "status",
            ("snapshot_create_time", "timestamptz"), ("storage_encrypted", "boolean"), "kms_key_id",
            ("tags", "jsonb"),
        ),
        fetch=db_cluster_snapshots,
        calls=("DescribeDBClusterSnapshots",),
    ),
    Table(
        name="aws_rds_db_snapshot_restore",
        service="rds",
        scope=REGIONAL,
        parent="aws_rds_db_snapshot",
        description="Who may restore each manual DB snapshot: account ids, or 'all' when it is public.",
        columns=_RESTORE_COLUMNS,
        fetch=db_snapshot_restore,
        calls=("DescribeDBSnapshotAttributes",),
    ),
    Table(
        name="aws_rds_db_cluster_snapshot_restore",
        service="rds",
        scope=REGIONAL,
        parent="aws_rds_db_cluster_snapshot",
        description="Who may restore each manual DB cluster snapshot: account ids, or 'all' when it is public.",
        columns=_RESTORE_COLUMNS,
        fetch=db_cluster_snapshot_restore,
        calls=("DescribeDBClusterSnapshotAttributes",),
    ),
]
