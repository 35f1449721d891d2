"""EFS: the region's file systems and whether their data is encrypted at
rest. Encryption is chosen when a file system is created and can never be
turned on later, so the table records it as AWS reports it."""

from .table import REGIONAL, Table, columns


def _tags(tags) -> dict:
    return {tag["Key"]: tag.get("Value", "") for tag in tags or []}


def file_systems(fetch):
    for system in fetch.paginate("describe_file_systems", "FileSystems"):
        system_id = system["FileSystemId"]
        yield {
            "file_system_id": system_id,
            "arn": system.get("FileSystemArn") or fetch.arn("elasticfilesystem", f"file-system/{system_id}",
                                                            account=system.get("OwnerId")),
            "name": system.get("Name") or None,
            "life_cycle_state": system.get("LifeCycleState"),
            "encrypted": bool(system.get("Encrypted")),
            "kms_key_id": system.get("KmsKeyId") or None,
            "number_of_mount_targets": system.get("NumberOfMountTargets"),
            "creation_time": system.get("CreationTime"),
            "tags": _tags(system.get("Tags")),
        }


TABLES = [
    Table(
        name="aws_efs_file_system",
        service="efs",
        scope=REGIONAL,
        description="EFS file systems: state, encryption at rest and its KMS key, mount targets.",
        columns=columns("file_system_id", "arn", "name", "life_cycle_state", ("encrypted", "boolean"), "kms_key_id",
                        ("number_of_mount_targets", "integer"), ("creation_time", "timestamptz"), ("tags", "jsonb")),
        fetch=file_systems,
        calls=("DescribeFileSystems",),
    ),
]
