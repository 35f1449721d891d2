"""EC2 networking and compute: security groups."""

from .table import REGIONAL, Table, columns


def _tags(tags) -> dict:
    return {tag["Key"]: tag.get("Value", "") for tag in tags or []}


def security_groups(fetch):
    for group in fetch.paginate("describe_security_groups", "SecurityGroups"):
        yield {
            "group_id": group["GroupId"],
            "arn": fetch.arn("ec2", f"security-group/{group['GroupId']}", account=group.get("OwnerId")),
            "group_name": group.get("GroupName"),
            "description": group.get("Description"),
            "vpc_id": group.get("VpcId"),
            "ip_permissions": group.get("IpPermissions", []),
            "ip_permissions_egress": group.get("IpPermissionsEgress", []),
            "tags": _tags(group.get("Tags")),
        }


TABLES = [
    Table(
        name="aws_ec2_security_group",
        service="ec2",
        scope=REGIONAL,
        description="Security groups and their inbound and outbound rules (as the API gives them).",
        columns=columns("group_id", "arn", "group_name", "description", "vpc_id",
                        ("ip_permissions", "jsonb"), ("ip_permissions_egress", "jsonb"), ("tags", "jsonb")),
        fetch=security_groups,
        calls=("DescribeSecurityGroups",),
    ),
]
