"""EC2 networking and compute: security groups, network ACLs, VPCs and their
flow logs, instances (and what their user data gives away), launch
templates, EBS volumes, snapshots and default encryption, and the account's
own AMIs.

Every table is regional and lists its resources with one paginated call per
region; only user data needs a call per instance, because no API returns it
in bulk, and a launch template's versions one call per template.
"""

import base64
import binascii
import email
import email.policy
import re
import zlib

from botocore.exceptions import ClientError

from ..aws import is_denial
from .table import REGIONAL, Table, columns


def _tags(tags) -> dict:
    return {tag["Key"]: tag.get("Value", "") for tag in tags or []}


def _name(tags) -> str:
    return _tags(tags).get("Name")


# --- security groups ------------------------------------------------------------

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


# --- VPCs, flow logs, network ACLs ------------------------------------------------

def vpcs(fetch):
    for vpc in fetch.paginate("describe_vpcs", "Vpcs"):
        yield {
            "vpc_id": vpc["VpcId"],
            "arn": fetch.arn("ec2", f"vpc/{vpc['VpcId']}", account=vpc.get("OwnerId")),
            "name": _name(vpc.get("Tags")),
            "owner_id": vpc.get("OwnerId"),
            "cidr_block": vpc.get("CidrBlock"),
            "is_default": bool(vpc.get("IsDefault")),
            "state": vpc.get("State"),
            "tags": _tags(vpc.get("Tags")),
        }


def flow_logs(fetch):
    for log in fetch.paginate("describe_flow_logs", "FlowLogs"):
        yield {
            "flow_log_id": log["FlowLogId"],
            "arn": fetch.arn("ec2", f"vpc-flow-log/{log['FlowLogId']}"),
            "resource_id": log.get("ResourceId"),
            "traffic_type": log.get("TrafficType"),
            "flow_log_status": log.get("FlowLogStatus"),
            "deliver_logs_status": log.get("DeliverLogsStatus"),
            "deliver_logs_error_message": log.get("DeliverLogsErrorMessage"),
            "log_destination_type": log.get("LogDestinationType"),
            "log_destination": log.get("LogDestination"),
            "log_group_name": log.get("LogGroupName"),
            "creation_time": log.get("CreationTime"),
            "tags": _tags(log.get("Tags")),
        }


def network_acls(fetch):
    for acl in fetch.paginate("describe_network_acls", "NetworkAcls"):
        yield {
            "network_acl_id": acl["NetworkAclId"],
            "arn": fetch.arn("ec2", f"network-acl/{acl['NetworkAclId']}", account=acl.get("OwnerId")),
            "name": _name(acl.get("Tags")),
            "owner_id": acl.get("OwnerId"),
            "vpc_id": acl.get("VpcId"),
            "is_default": bool(acl.get("IsDefault")),
            "entries": acl.get("Entries", []),
            "subnet_ids": [a["SubnetId"] for a in acl.get("Associations", []) if a.get("SubnetId")],
            "tags": _tags(acl.get("Tags")),
        }


# --- instances ----------------------------------------------------------------------

# Instances that are gone or going: their attributes can no longer be read.
ENDED_STATES = ("shutting-down", "terminated")


def instances(fetch):
    for reservation in fetch.paginate("describe_instances", "Reservations"):
        for instance in reservation.get("Instances", []):
            yield _instance_row(fetch, instance, reservation.get("OwnerId"))


def _instance_row(fetch, instance, owner) -> dict:
    metadata = instance.get("MetadataOptions") or {}
    interfaces = instance.get("NetworkInterfaces", [])
    return {
        "instance_id": instance["InstanceId"],
        "arn": fetch.arn("ec2", f"instance/{instance['InstanceId']}", account=owner),
        "name": _name(instance.get("Tags")),
        "state": (instance.get("State") or {}).get("Name"),
        "instance_type": instance.get("InstanceType"),
        "image_id": instance.get("ImageId"),
        "vpc_id": instance.get("VpcId"),
        "subnet_id": instance.get("SubnetId"),
        "private_ip_address": instance.get("PrivateIpAddress"),
        "public_ip_address": instance.get("PublicIpAddress"),
        "public_dns_name": instance.get("PublicDnsName") or None,
        "ipv6_addresses": [a["Ipv6Address"] for i in interfaces for a in i.get("Ipv6Addresses", [])
                           if a.get("Ipv6Address")],
        "http_tokens": metadata.get("HttpTokens"),
        "http_endpoint": metadata.get("HttpEndpoint"),
        "metadata_options": metadata,
        "iam_instance_profile_arn": (instance.get("IamInstanceProfile") or {}).get("Arn"),
        "security_group_ids": [g["GroupId"] for g in instance.get("SecurityGroups", []) if g.get("GroupId")],
        "launch_time": instance.get("LaunchTime"),
        "tags": _tags(instance.get("Tags")),
    }


def instance_user_data(fetch):
    """What each live instance's user data gives away: never the data itself,
    only where a credential appears and what kind it is."""
    client = fetch.client()

    def scan(instance):
        try:
            response = client.describe_instance_attribute(InstanceId=instance["instance_id"], Attribute="userData")
        except ClientError as error:
            code = error.response.get("Error", {}).get("Code", "")
            if code == "InvalidInstanceID.NotFound":  # terminated since the listing
                return []
            if is_denial(code):  # the same for every instance: one error for the region
                raise
            fetch.resource_failed(instance["arn"], error)
            return []
        encoded = (response.get("UserData") or {}).get("Value")
        return [{"instance_id": instance["instance_id"], "arn": instance["arn"], "name": instance["name"],
                 **scan_user_data(encoded)}]

    live = [i for i in fetch.parent_rows if i["state"] not in ENDED_STATES]
    yield from fetch.each(live, scan)


# User data is at most 16 KB, but gzip lets it unpack to far more; a scan
# stops reading there.
MAX_UNPACKED = 1 << 20
MAX_FINDINGS = 20

ACCESS_KEY_ID = re.compile(r"(?<![A-Z0-9])((?:AKIA|ASIA)[A-Z0-9]{16})(?![A-Z0-9])")
PRIVATE_KEY = re.compile(r"-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----")
# A name that says "secret", assigned a literal: KEY=value, KEY: value,
# "key": "value", export KEY='value'.
SECRET_ASSIGNMENT = re.compile(
    r"""(?ix)
    (?<![A-Za-z0-9_.-])["']?
    (?P<name>[A-Za-z0-9_.-]*(?:password|passwd|secret|token|api[_-]?key|access[_-]?key|private[_-]?key|credentials?)[A-Za-z0-9_.-]*)
    ["']?[ \t]*(?::=|:|=)[ \t]*
    (?:"(?P<double>[^"\n]*)"|'(?P<single>[^'\n]*)'|(?P<bare>[^\s"'#;,}]+))"""
)
MIN_SECRET_LENGTH = 8
# Names that point to a secret (its name, file, ARN, length...) rather than hold it.
REFERENCE_NAME = re.compile(r"(?i)(?:name|id|arn|file|path|url|uri|ref|length|len|policy|type|version|dir|prefix"
                            r"|ttl|timeout|age|expiry|header|param|parameter|location|store|enabled|required)$")
# Values that point to a secret instead of holding it, or are no secret at all.
REFERENCE_VALUE = re.compile(r"""(?ix)^(?:[$%<({\[!&*@]|arn:|/|\./|~/|https?://[^@]*$|ssm:|secretsmanager:
                             |true$|false$|null$|none$|yes$|no$|required$|optional$|enabled$|disabled$)""")


def scan_user_data(encoded) -> dict:
    """The verdict on base64 user data: has_user_data, user_data_bytes,
    readable (false when it could not be unpacked), and secrets, a list of
    {kind, where, detail} that names each credential without its value."""
    if not encoded:
        return {"has_user_data": False, "user_data_bytes": 0, "readable": True, "secrets": []}
    try:
        raw = base64.b64decode(encoded, validate=False)
    except (binascii.Error, ValueError):
        return {"has_user_data": True, "user_data_bytes": len(encoded), "readable": False, "secrets": []}
    readable, secrets = True, []
    for part, text in _user_data_texts(raw):
        if text is None:
            readable = False
            continue
        secrets.extend(_secrets_in(text, part))
    return {"has_user_data": True, "user_data_bytes": len(raw), "readable": readable,
            "secrets": secrets[:MAX_FINDINGS]}


def _unpack(data: bytes):
    """The bytes, gunzipped when they are gzip; None when they cannot be."""
    if not data.startswith(b"\x1f\x8b"):
        return data
    try:
        unpacked = zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(data, MAX_UNPACKED)
    except zlib.error:
        return None
    return unpacked


def _user_data_texts(raw: bytes):
    """(part number or None, text) of each piece of the user data: the whole
    of it, or each part of a MIME multi-part archive (cloud-init's format
    for several scripts). text is None for a piece that cannot be unpacked."""
    data = _unpack(raw)
    if data is None:
        yield None, None
        return
    head = data[:512].lstrip().lower()
    if head.startswith(b"content-type: multipart") or head.startswith(b"mime-version"):
        message = email.message_from_bytes(data, policy=email.policy.compat32)
        if message.is_multipart():
            number = 0
            for part in message.walk():
                if part.is_multipart():
                    continue
                number += 1
                payload = part.get_payload(decode=True) or b""
                payload = _unpack(payload)
                yield number, None if payload is None else payload.decode("utf-8", "replace")
            return
    yield None, data.decode("utf-8", "replace")


def _where(part, line: int) -> str:
    return f"line {line}" if part is None else f"line {line} of part {part}"


def _mask_key_id(key_id: str) -> str:
    return f"{key_id[:4]}…{key_id[-4:]}"


def _holds_a_secret(name: str, value: str) -> bool:
    value = value.strip()
    return (len(value) >= MIN_SECRET_LENGTH and not REFERENCE_NAME.search(name) and not REFERENCE_VALUE.match(value)
            and not ACCESS_KEY_ID.fullmatch(value)  # reported as a key ID already
            and "EXAMPLE" not in value)  # AWS's documentation keys


def _secrets_in(text: str, part) -> list:
    found = []
    for number, line in enumerate(text.splitlines(), start=1):
        where = _where(part, number)
        for match in ACCESS_KEY_ID.finditer(line):
            key_id = match.group(1)
            if key_id.endswith("EXAMPLE"):  # AWS's documentation keys
                continue
            kind = "aws_temporary_access_key_id" if key_id.startswith("ASIA") else "aws_access_key_id"
            found.append({"kind": kind, "where": where,
                          "detail": f"an AWS access key ID ({_mask_key_id(key_id)}) on {where}"})
        if PRIVATE_KEY.search(line):
            found.append({"kind": "private_key", "where": where, "detail": f"a private key on {where}"})
        for match in SECRET_ASSIGNMENT.finditer(line):
            name = match.group("name")
            value = next(v for v in match.group("double", "single", "bare") if v is not None)
            if not _holds_a_secret(name, value):
                continue
            name = name[:64]
            found.append({"kind": "secret_assignment", "where": where,
                          "detail": f"a literal value assigned to {name} on {where}"})
    return found


# --- launch templates ------------------------------------------------------------

# The versions of a launch template that instances are started from: the
# default one (what a launch without a version gets) and the latest one
# (what an Auto Scaling group set to $Latest gets).
JUDGED_VERSIONS = ["$Default", "$Latest"]


def launch_templates(fetch):
    client = fetch.client()

    def versions(template):
        template_id = template["LaunchTemplateId"]
        arn = fetch.arn("ec2", f"launch-template/{template_id}")
        try:
            found = client.describe_launch_template_versions(LaunchTemplateId=template_id,
                                                             Versions=JUDGED_VERSIONS)["LaunchTemplateVersions"]
        except ClientError as error:
            if not error.response["Error"]["Code"].startswith("InvalidLaunchTemplate"):  # deleted since the listing
                fetch.resource_failed(arn, error)
            return []
        rows = {}
        for version in found:
            number = version.get("VersionNumber")
            data = version.get("LaunchTemplateData") or {}
            metadata = data.get("MetadataOptions") or {}
            interfaces = data.get("NetworkInterfaces") or []
            rows[number] = {
                "launch_template_id": template_id,
                "arn": arn,
                "name": template.get("LaunchTemplateName"),
                "version_number": number,
                "is_default": number == template.get("DefaultVersionNumber"),
                "is_latest": number == template.get("LatestVersionNumber"),
                "http_tokens": metadata.get("HttpTokens"),
                "http_endpoint": metadata.get("HttpEndpoint"),
                "public_ip_interfaces": [i.get("DeviceIndex", n) for n, i in enumerate(interfaces)
                                         if i.get("AssociatePublicIpAddress")],
            }
        return [rows[n] for n in sorted(rows, key=lambda n: (n is None, n))]

    listing = fetch.paginate("describe_launch_templates", "LaunchTemplates", PaginationConfig={"PageSize": 200})
    yield from fetch.each(listing, versions)


# --- EBS --------------------------------------------------------------------------------

def volumes(fetch):
    for volume in fetch.paginate("describe_volumes", "Volumes"):
        attachments = volume.get("Attachments", [])
        yield {
            "volume_id": volume["VolumeId"],
            "arn": fetch.arn("ec2", f"volume/{volume['VolumeId']}"),
            "name": _name(volume.get("Tags")),
            "state": volume.get("State"),
            "size": volume.get("Size"),
            "volume_type": volume.get("VolumeType"),
            "encrypted": bool(volume.get("Encrypted")),
            "kms_key_id": volume.get("KmsKeyId"),
            "availability_zone": volume.get("AvailabilityZone"),
            "snapshot_id": volume.get("SnapshotId") or None,
            "attachments": attachments,
            "attached_instance_ids": [a["InstanceId"] for a in attachments if a.get("InstanceId")],
            "create_time": volume.get("CreateTime"),
            "tags": _tags(volume.get("Tags")),
        }


def snapshots(fetch):
    # Asking for the snapshots "all" may restore from gives the public ones
    # in one listing, where their permissions would take a call per snapshot.
    public = {s["SnapshotId"] for s in fetch.paginate("describe_snapshots", "Snapshots", OwnerIds=["self"],
                                                      RestorableByUserIds=["all"])}
    for snapshot in fetch.paginate("describe_snapshots", "Snapshots", OwnerIds=["self"]):
        snapshot_id = snapshot["SnapshotId"]
        yield {
            "snapshot_id": snapshot_id,
            # Snapshot ARNs name no account.
            "arn": fetch.arn("ec2", f"snapshot/{snapshot_id}", account=""),
            "name": _name(snapshot.get("Tags")),
            "description": snapshot.get("Description"),
            "volume_id": snapshot.get("VolumeId"),
            "volume_size": snapshot.get("VolumeSize"),
            "state": snapshot.get("State"),
            "start_time": snapshot.get("StartTime"),
            "encrypted": bool(snapshot.get("Encrypted")),
            "kms_key_id": snapshot.get("KmsKeyId"),
            "public": snapshot_id in public,
            "tags": _tags(snapshot.get("Tags")),
        }


def encryption_by_default(fetch):
    response = fetch.client().get_ebs_encryption_by_default()
    yield {
        "arn": fetch.arn("ec2", "ebs-encryption-by-default"),
        "enabled": bool(response.get("EbsEncryptionByDefault")),
    }


def images(fetch):
    for image in fetch.paginate("describe_images", "Images", Owners=["self"]):
        yield {
            "image_id": image["ImageId"],
            # Image ARNs name no account.
            "arn": fetch.arn("ec2", f"image/{image['ImageId']}", account=""),
            "name": image.get("Name"),
            "description": image.get("Description"),
            "state": image.get("State"),
            "public": bool(image.get("Public")),
            "creation_date": image.get("CreationDate"),
            "tags": _tags(image.get("Tags")),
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
    Table(
        name="aws_vpc",
        service="ec2",
        scope=REGIONAL,
        description="VPCs, the default one of each region included, and VPCs other accounts share with this "
                    "one (owner_id is then theirs).",
        columns=columns("vpc_id", "arn", "name", "owner_id", "cidr_block", ("is_default", "boolean"), "state",
                        ("tags", "jsonb")),
        fetch=vpcs,
        calls=("DescribeVpcs",),
    ),
    Table(
        name="aws_vpc_flow_log",
        service="ec2",
        scope=REGIONAL,
        description="Flow logs of VPCs, subnets and network interfaces (resource_id) and where they deliver.",
        columns=columns("flow_log_id", "arn", "resource_id", "traffic_type", "flow_log_status",
                        "deliver_logs_status", "deliver_logs_error_message", "log_destination_type",
                        "log_destination", "log_group_name", ("creation_time", "timestamptz"), ("tags", "jsonb")),
        fetch=flow_logs,
        calls=("DescribeFlowLogs",),
    ),
    Table(
        name="aws_vpc_network_acl",
        service="ec2",
        scope=REGIONAL,
        description="Network ACLs, their numbered rules (entries, as the API gives them) and their subnets.",
        columns=columns("network_acl_id", "arn", "name", "owner_id", "vpc_id", ("is_default", "boolean"), ("entries", "jsonb"),
                        ("subnet_ids", "text[]"), ("tags", "jsonb")),
        fetch=network_acls,
        calls=("DescribeNetworkAcls",),
    ),
    Table(
        name="aws_ec2_instance",
        service="ec2",
        scope=REGIONAL,
        description="Instances in every state: addresses, metadata service options, instance profile, groups.",
        columns=columns("instance_id", "arn", "name", "state", "instance_type", "image_id", "vpc_id", "subnet_id",
                        "private_ip_address", "public_ip_address", "public_dns_name", ("ipv6_addresses", "text[]"),
                        "http_tokens", "http_endpoint", ("metadata_options", "jsonb"), "iam_instance_profile_arn",
                        ("security_group_ids", "text[]"), ("launch_time", "timestamptz"), ("tags", "jsonb")),
        fetch=instances,
        calls=("DescribeInstances",),
    ),
    Table(
        name="aws_ec2_instance_user_data",
        service="ec2",
        scope=REGIONAL,
        parent="aws_ec2_instance",
        description="For each instance not terminated: whether its user data holds credentials (secrets: kind, "
                    "where, detail). The user data itself is never stored.",
        columns=columns("instance_id", "arn", "name", ("has_user_data", "boolean"), ("user_data_bytes", "integer"),
                        ("readable", "boolean"), ("secrets", "jsonb")),
        fetch=instance_user_data,
        calls=("DescribeInstanceAttribute",),
    ),
    Table(
        name="aws_ebs_volume",
        service="ec2",
        scope=REGIONAL,
        description="EBS volumes: encryption, state and attachments.",
        columns=columns("volume_id", "arn", "name", "state", ("size", "integer"), "volume_type",
                        ("encrypted", "boolean"), "kms_key_id", "availability_zone", "snapshot_id",
                        ("attachments", "jsonb"), ("attached_instance_ids", "text[]"),
                        ("create_time", "timestamptz"), ("tags", "jsonb")),
        fetch=volumes,
        calls=("DescribeVolumes",),
    ),
    Table(
        name="aws_ebs_snapshot",
        service="ec2",
        scope=REGIONAL,
        description="EBS snapshots the account owns: encryption, source volume, and whether anyone may "
                    "create volumes from them (public).",
        columns=columns("snapshot_id", "arn", "name", "description", "volume_id", ("volume_size", "integer"), "state",
                        ("start_time", "timestamptz"), ("encrypted", "boolean"), "kms_key_id",
                        ("public", "boolean"), ("tags", "jsonb")),
        fetch=snapshots,
        calls=("DescribeSnapshots",),
    ),
    Table(
        name="aws_ebs_encryption_by_default",
        service="ec2",
        scope=REGIONAL,
        description="One row per region: whether new EBS volumes are encrypted by default.",
        columns=columns("arn", ("enabled", "boolean")),
        fetch=encryption_by_default,
        calls=("GetEbsEncryptionByDefault",),
    ),
    Table(
        name="aws_ec2_ami",
        service="ec2",
        scope=REGIONAL,
        description="Machine images (AMIs) the account owns, and whether they are public.",
        columns=columns("image_id", "arn", "name", "description", "state", ("public", "boolean"),
                        ("creation_date", "timestamptz"), ("tags", "jsonb")),
        fetch=images,
        calls=("DescribeImages",),
    ),
    Table(
        name="aws_ec2_launch_template_version",
        service="ec2",
        scope=REGIONAL,
        description="The default and the latest version of each launch template (one row each, one row when "
                    "they are the same): instance metadata options and the network interfaces (by device index) "
                    "that get a public IPv4 address.",
        columns=columns("launch_template_id", "arn", "name", ("version_number", "bigint"), ("is_default", "boolean"),
                        ("is_latest", "boolean"), "http_tokens", "http_endpoint", ("public_ip_interfaces", "jsonb")),
        fetch=launch_templates,
        calls=("DescribeLaunchTemplates", "DescribeLaunchTemplateVersions"),
    ),
]
