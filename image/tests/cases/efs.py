"""EFS controls, seeded in moto."""

from cases import Case


def file_systems(session):
    efs = session.client("efs", region_name="eu-west-1")
    encrypted = efs.create_file_system(CreationToken="encrypted", Encrypted=True)["FileSystemId"]
    plain = efs.create_file_system(CreationToken="plain",
                                   Tags=[{"Key": "Name", "Value": "=cmd|' /C calc'!A0"}])["FileSystemId"]
    return {f"file-system/{encrypted}": "ok", f"file-system/{plain}": "alarm"}


CASES = [
    Case("efs_file_system_encrypted", seed=file_systems),
]
