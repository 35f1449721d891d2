from cases import Case

REGION = "eu-west-1"
# Tags are free text an account fills as it likes; they must pass through
# collection and evaluation untouched.
HOSTILE_TAGS = [{"Key": "owner", "Value": "O'Brien\"; drop table aws_rds_db_instance; --"},
                {"Key": "note\u00e9", "Value": "line one\nline two\t\u202eevil"}]


def _rds(session):
    return session.client("rds", region_name=REGION)


def _instance(rds, name, engine="postgres", **settings):
    settings.setdefault("Tags", HOSTILE_TAGS)
    return rds.create_db_instance(DBInstanceIdentifier=name, DBInstanceClass="db.t3.micro", Engine=engine,
                                  AllocatedStorage=20, MasterUsername="admin", MasterUserPassword="Passw0rd-long",
                                  **settings)["DBInstance"]


def _cluster(rds, name, **settings):
    return rds.create_db_cluster(DBClusterIdentifier=name, Engine="aurora-postgresql", MasterUsername="admin",
                                 MasterUserPassword="Passw0rd-long", Tags=HOSTILE_TAGS, **settings)["DBCluster"]


def _member(rds, cluster, name):
    """An Aurora instance of a cluster: its storage, backups and protection are the cluster's."""
    return rds.create_db_instance(DBInstanceIdentifier=name, DBInstanceClass="db.r6g.large",
                                  Engine="aurora-postgresql", DBClusterIdentifier=cluster)["DBInstance"]


def public_instances(session):
    rds = _rds(session)
    _instance(rds, "open-db", PubliclyAccessible=True)
    _instance(rds, "private-db", PubliclyAccessible=False)
    return {":db:open-db": "alarm", ":db:private-db": "ok"}


def storage_encryption(session):
    rds = _rds(session)
    _instance(rds, "plain-db", StorageEncrypted=False)
    _instance(rds, "sealed-db", StorageEncrypted=True, KmsKeyId="alias/aws/rds")
    _cluster(rds, "plain-cluster", StorageEncrypted=False)
    _cluster(rds, "sealed-cluster", StorageEncrypted=True)
    _member(rds, "plain-cluster", "plain-cluster-member")
    return {":db:plain-db": "alarm", ":db:sealed-db": "ok", ":cluster:plain-cluster": "alarm",
            ":cluster:sealed-cluster": "ok"}


def backup_retention(session):
    rds = _rds(session)
    _instance(rds, "no-backups", BackupRetentionPeriod=0)
    _instance(rds, "short-backups", BackupRetentionPeriod=6)
    _instance(rds, "week-backups", BackupRetentionPeriod=7)
    _cluster(rds, "day-cluster", BackupRetentionPeriod=1)
    _cluster(rds, "month-cluster", BackupRetentionPeriod=35)
    return {":db:no-backups": "alarm", ":db:short-backups": "alarm", ":db:week-backups": "ok",
            ":cluster:day-cluster": "alarm", ":cluster:month-cluster": "ok"}


def multi_az(session):
    rds = _rds(session)
    _instance(rds, "single-az", MultiAZ=False)
    _instance(rds, "two-az", MultiAZ=True)
    return {":db:single-az": "alarm", ":db:two-az": "ok"}


def deletion_protection(session):
    rds = _rds(session)
    _instance(rds, "unguarded-db", DeletionProtection=False)
    _instance(rds, "guarded-db", DeletionProtection=True)
    _cluster(rds, "unguarded-cluster", DeletionProtection=False)
    _cluster(rds, "guarded-cluster", DeletionProtection=True)
    return {":db:unguarded-db": "alarm", ":db:guarded-db": "ok", ":cluster:unguarded-cluster": "alarm",
            ":cluster:guarded-cluster": "ok"}


def minor_upgrades(session):
    rds = _rds(session)
    _instance(rds, "frozen-db", AutoMinorVersionUpgrade=False)
    _instance(rds, "patched-db", AutoMinorVersionUpgrade=True)
    return {":db:frozen-db": "alarm", ":db:patched-db": "ok"}


def snapshot_visibility(session):
    rds = _rds(session)
    _instance(rds, "source-db")
    for name in ("public-snap", "shared-snap", "private-snap"):
        rds.create_db_snapshot(DBInstanceIdentifier="source-db", DBSnapshotIdentifier=name)
    rds.modify_db_snapshot_attribute(DBSnapshotIdentifier="public-snap", AttributeName="restore", ValuesToAdd=["all"])
    rds.modify_db_snapshot_attribute(DBSnapshotIdentifier="shared-snap", AttributeName="restore",
                                     ValuesToAdd=["210987654321"])
    _cluster(rds, "source-cluster")
    for name in ("public-cluster-snap", "private-cluster-snap"):
        rds.create_db_cluster_snapshot(DBClusterIdentifier="source-cluster", DBClusterSnapshotIdentifier=name)
    rds.modify_db_cluster_snapshot_attribute(DBClusterSnapshotIdentifier="public-cluster-snap",
                                             AttributeName="restore", ValuesToAdd=["all"])
    return {":snapshot:public-snap": "alarm", ":snapshot:shared-snap": "ok", ":snapshot:private-snap": "ok",
            ":cluster-snapshot:public-cluster-snap": "alarm", ":cluster-snapshot:private-cluster-snap": "ok"}


def snapshot_encryption(session):
    rds = _rds(session)
    _instance(rds, "plain-source", StorageEncrypted=False)
    _instance(rds, "sealed-source", StorageEncrypted=True, KmsKeyId="alias/aws/rds")
    rds.create_db_snapshot(DBInstanceIdentifier="plain-source", DBSnapshotIdentifier="plain-snap")
    rds.create_db_snapshot(DBInstanceIdentifier="sealed-source", DBSnapshotIdentifier="sealed-snap")
    _cluster(rds, "plain-cluster", StorageEncrypted=False)
    _cluster(rds, "sealed-cluster", StorageEncrypted=True)
    rds.create_db_cluster_snapshot(DBClusterIdentifier="plain-cluster", DBClusterSnapshotIdentifier="plain-cluster-snap")
    rds.create_db_cluster_snapshot(DBClusterIdentifier="sealed-cluster",
                                   DBClusterSnapshotIdentifier="sealed-cluster-snap")
    return {":snapshot:plain-snap": "alarm", ":snapshot:sealed-snap": "ok",
            ":cluster-snapshot:plain-cluster-snap": "alarm", ":cluster-snapshot:sealed-cluster-snap": "ok"}


CASES = [
    Case("rds_db_instance_not_publicly_accessible", seed=public_instances),
    Case("rds_storage_encrypted", seed=storage_encryption),
    Case("rds_backup_retention_at_least_7_days", seed=backup_retention),
    Case("rds_multi_az", seed=multi_az),
    Case("rds_deletion_protection", seed=deletion_protection),
    Case("rds_db_instance_auto_minor_version_upgrade", seed=minor_upgrades),
    Case("rds_snapshot_not_public", seed=snapshot_visibility),
    Case("rds_snapshot_encrypted", seed=snapshot_encryption),
]
