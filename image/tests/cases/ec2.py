import base64
import gzip
from datetime import datetime, timezone

from cases import Case

ACCOUNT = "123456789012"
REGION = "eu-west-1"
# Names and tags are the account owner's text: quotes, SQL, format
# directives, control characters and non-Latin letters must pass unharmed.
HOSTILE = "it's \"quoted\"; drop table x; -- %s {0} \\ \n\t ☃ \u202e"
INTERNET_V4 = [{"CidrIp": "0.0.0.0/0"}]
INTERNET_V6 = [{"CidrIpv6": "::/0"}]


def _ec2(session, region=REGION):
    return session.client("ec2", region_name=region)


def _vpc(ec2):
    return ec2.create_vpc(CidrBlock="10.0.0.0/16")["Vpc"]["VpcId"]


def _subnet(ec2, vpc, cidr="10.0.1.0/24", zone="a"):
    return ec2.create_subnet(VpcId=vpc, CidrBlock=cidr, AvailabilityZone=f"{REGION}{zone}")["Subnet"]["SubnetId"]


def _group(ec2, vpc, name, *rules):
    group = ec2.create_security_group(GroupName=name, Description=HOSTILE, VpcId=vpc)["GroupId"]
    if rules:
        ec2.authorize_security_group_ingress(GroupId=group, IpPermissions=list(rules))
    return group


def _rule(protocol, from_port=None, to_port=None, v4=None, v6=None):
    rule = {"IpProtocol": protocol}
    if from_port is not None:
        rule.update(FromPort=from_port, ToPort=to_port if to_port is not None else from_port)
    if v4:
        rule["IpRanges"] = v4
    if v6:
        rule["Ipv6Ranges"] = v6
    return rule


def _ami(ec2):
    return ec2.describe_images(Owners=["amazon"])["Images"][0]["ImageId"]


def _instance(ec2, subnet, name=HOSTILE, **options):
    tags = [{"ResourceType": "instance", "Tags": [{"Key": "Name", "Value": name}]}]
    response = ec2.run_instances(ImageId=_ami(ec2), MinCount=1, MaxCount=1, TagSpecifications=tags,
                                 **({"SubnetId": subnet} if "NetworkInterfaces" not in options else {}), **options)
    return response["Instances"][0]["InstanceId"]


def _named(resource_type, name=HOSTILE):
    return [{"ResourceType": resource_type, "Tags": [{"Key": "Name", "Value": name}]}]


# --- security groups ----------------------------------------------------------------

def admin_ports(session):
    ec2 = _ec2(session)
    vpc = _vpc(ec2)
    return {
        _group(ec2, vpc, "ssh-world", _rule("tcp", 22, v4=INTERNET_V4)): "alarm",
        _group(ec2, vpc, "rdp-v6", _rule("tcp", 3000, 4000, v6=INTERNET_V6)): "alarm",
        # RDP speaks UDP too, and the benchmark counts UDP for both ports.
        _group(ec2, vpc, "rdp-udp", _rule("udp", 3389, v4=INTERNET_V4)): "alarm",
        _group(ec2, vpc, "ssh-udp-v6", _rule("17", 22, v6=INTERNET_V6)): "alarm",
        _group(ec2, vpc, "everything", _rule("-1", v4=INTERNET_V4)): "alarm",
        # Half the internet, and the other half beside it: all of it.
        _group(ec2, vpc, "ssh-halves", _rule("tcp", 22, v4=[{"CidrIp": "0.0.0.0/1"}, {"CidrIp": "128.0.0.0/1"}])):
            "alarm",
        _group(ec2, vpc, "ssh-office", _rule("tcp", 22, v4=[{"CidrIp": "203.0.113.0/24"}])): "ok",
        _group(ec2, vpc, "ssh-private-wide", _rule("tcp", 22, v4=[{"CidrIp": "10.0.0.0/8"}],
                                                   v6=[{"CidrIpv6": "fc00::/7"}])): "ok",
        _group(ec2, vpc, "https-world", _rule("tcp", 443, v4=INTERNET_V4)): "ok",
        _group(ec2, vpc, "dns-udp-world", _rule("udp", 53, v4=INTERNET_V4, v6=INTERNET_V6)): "ok",
        _group(ec2, vpc, "beside-rdp", _rule("tcp", 3390, 3400, v4=INTERNET_V4)): "ok",
    }


def all_traffic(session):
    ec2 = _ec2(session)
    vpc = _vpc(ec2)
    return {
        _group(ec2, vpc, "everything", _rule("-1", v4=INTERNET_V4)): "alarm",
        _group(ec2, vpc, "all-tcp-v6", _rule("tcp", 0, 65535, v6=INTERNET_V6)): "alarm",
        _group(ec2, vpc, "all-udp", _rule("udp", 1, 65535, v4=INTERNET_V4)): "alarm",
        _group(ec2, vpc, "it's; drop", _rule("tcp", 443, v4=INTERNET_V4)): "ok",
        _group(ec2, vpc, "everything-inside", _rule("-1", v4=[{"CidrIp": "10.0.0.0/8"}])): "ok",
        _group(ec2, vpc, "almost-all", _rule("tcp", 1024, 65535, v4=INTERNET_V4)): "ok",
    }


def service_ports(session):
    ec2 = _ec2(session)
    vpc = _vpc(ec2)
    return {
        _group(ec2, vpc, "mysql-world", _rule("tcp", 3306, v4=INTERNET_V4)): "alarm",
        _group(ec2, vpc, "memcached-v6", _rule("udp", 11211, v6=INTERNET_V6)): "alarm",
        _group(ec2, vpc, "range-over-postgres", _rule("tcp", 5000, 6000, v4=INTERNET_V4)): "alarm",
        _group(ec2, vpc, "everything", _rule("-1", v4=INTERNET_V4)): "alarm",
        _group(ec2, vpc, "snmp-udp", _rule("udp", 161, v4=INTERNET_V4)): "alarm",
        _group(ec2, vpc, "nfs-udp-wide", _rule("udp", 2049, v4=[{"CidrIp": "0.0.0.0/1"}])): "alarm",
        # MySQL is TCP: UDP 3306 is no MySQL exposure; SNMP is UDP.
        _group(ec2, vpc, "udp-3306", _rule("udp", 3306, v4=INTERNET_V4)): "ok",
        _group(ec2, vpc, "tcp-161", _rule("tcp", 161, v4=INTERNET_V4)): "ok",
        _group(ec2, vpc, "mysql-inside", _rule("tcp", 3306, v4=[{"CidrIp": "10.0.0.0/8"}])): "ok",
        _group(ec2, vpc, "https-world", _rule("tcp", 443, v4=INTERNET_V4, v6=INTERNET_V6)): "ok",
    }


def _default_group(ec2, vpc):
    return ec2.describe_security_groups(Filters=[{"Name": "vpc-id", "Values": [vpc]},
                                                 {"Name": "group-name", "Values": ["default"]}])["SecurityGroups"][0]


def default_groups(session):
    ec2 = _ec2(session)
    closed, opened, egress_only = _vpc(ec2), _vpc(ec2), _vpc(ec2)
    closed_group = _default_group(ec2, closed)
    ec2.revoke_security_group_egress(GroupId=closed_group["GroupId"], IpPermissions=closed_group["IpPermissionsEgress"])
    opened_group = _default_group(ec2, opened)["GroupId"]
    ec2.authorize_security_group_ingress(GroupId=opened_group, IpPermissions=[
        {"IpProtocol": "-1", "UserIdGroupPairs": [{"GroupId": opened_group}]}])
    return {closed_group["GroupId"]: "ok", opened_group: "alarm", _default_group(ec2, egress_only)["GroupId"]: "alarm"}


# --- network ACLs, flow logs ------------------------------------------------------------

def _acl(ec2, vpc, *entries):
    acl = ec2.create_network_acl(VpcId=vpc, TagSpecifications=_named("network-acl"))["NetworkAcl"]["NetworkAclId"]
    for number, action, protocol, source, ports, *egress in entries:
        entry = {"NetworkAclId": acl, "RuleNumber": number, "Protocol": protocol, "RuleAction": action,
                 "Egress": bool(egress and egress[0])}
        entry["Ipv6CidrBlock" if ":" in source else "CidrBlock"] = source
        if ports:
            entry["PortRange"] = {"From": ports[0], "To": ports[1]}
        ec2.create_network_acl_entry(**entry)
    return acl


def network_acls(session):
    ec2 = _ec2(session)
    vpc = _vpc(ec2)
    return {
        _acl(ec2, vpc, (10, "allow", "6", "0.0.0.0/0", (22, 22))): "alarm",
        # The lower number wins: SSH is denied, everything else (RDP too) allowed.
        _acl(ec2, vpc, (10, "deny", "6", "0.0.0.0/0", (22, 22)), (20, "allow", "-1", "0.0.0.0/0", None)): "alarm",
        # Created in the other order: the deny still comes first by number.
        _acl(ec2, vpc, (100, "allow", "6", "::/0", (3000, 4000)), (50, "deny", "6", "::/0", (3389, 3389))): "ok",
        _acl(ec2, vpc, (5, "deny", "-1", "0.0.0.0/0", None), (6, "deny", "-1", "::/0", None),
             (10, "allow", "-1", "0.0.0.0/0", None), (11, "allow", "-1", "::/0", None)): "ok",
        _acl(ec2, vpc, (10, "allow", "6", "203.0.113.0/24", (3389, 3389))): "ok",
        # Outbound rules admit nothing.
        _acl(ec2, vpc, (10, "allow", "-1", "0.0.0.0/0", None, True)): "ok",
        _acl(ec2, vpc, (10, "allow", "17", "0.0.0.0/0", (22, 3389))): "alarm",
        # TCP denied first, UDP still allowed by the rule after.
        _acl(ec2, vpc, (10, "deny", "6", "0.0.0.0/0", (22, 22)), (11, "deny", "6", "0.0.0.0/0", (3389, 3389)),
             (20, "allow", "-1", "0.0.0.0/0", None)): "alarm",
        _acl(ec2, vpc, (10, "deny", "6", "0.0.0.0/0", (22, 22)), (11, "deny", "6", "0.0.0.0/0", (3389, 3389)),
             (12, "deny", "17", "0.0.0.0/0", (22, 22)), (13, "deny", "17", "0.0.0.0/0", (3389, 3389)),
             (20, "allow", "-1", "0.0.0.0/0", None)): "ok",
        # A deny of half the internet leaves the other half allowed.
        _acl(ec2, vpc, (10, "deny", "-1", "0.0.0.0/1", None), (20, "allow", "6", "0.0.0.0/0", (22, 22))): "alarm",
        _acl(ec2, vpc, (10, "deny", "-1", "0.0.0.0/0", None), (20, "allow", "6", "0.0.0.0/1", (22, 22))): "ok",
        _acl(ec2, vpc, (10, "allow", "6", "128.0.0.0/1", (3389, 3389))): "alarm",
    }


def flow_logs(session):
    ec2 = _ec2(session)
    session.client("s3", region_name=REGION).create_bucket(
        Bucket="flow-logs", CreateBucketConfiguration={"LocationConstraint": REGION})
    logged = ec2.create_vpc(CidrBlock="10.1.0.0/16", TagSpecifications=_named("vpc"))["Vpc"]["VpcId"]
    unlogged, subnet_only, rejected, accepted = _vpc(ec2), _vpc(ec2), _vpc(ec2), _vpc(ec2)
    for resource, kind, traffic in ((logged, "VPC", "ALL"), (_subnet(ec2, subnet_only), "Subnet", "ALL"),
                                    (rejected, "VPC", "REJECT"), (accepted, "VPC", "ACCEPT")):
        created = ec2.create_flow_logs(ResourceIds=[resource], ResourceType=kind, TrafficType=traffic,
                                       LogDestinationType="s3", LogDestination="arn:aws:s3:::flow-logs")
        assert created["FlowLogIds"], created
    # A flow log on one subnet does not record the rest of the VPC; one of
    # accepted traffic leaves out what the network refused.
    return {logged: "ok", unlogged: "alarm", subnet_only: "alarm", rejected: "ok", accepted: "alarm"}


# --- instances ----------------------------------------------------------------------------

def _stubbed_instance(instance_id, tokens, endpoint="enabled", state="running"):
    return {"InstanceId": instance_id, "InstanceType": "t3.micro", "ImageId": "ami-12345678",
            "State": {"Code": 16, "Name": state}, "LaunchTime": datetime(2025, 1, 1, tzinfo=timezone.utc),
            "Tags": [{"Key": "Name", "Value": HOSTILE}],
            "MetadataOptions": {"State": "applied", "HttpTokens": tokens, "HttpEndpoint": endpoint}}


# moto reports no metadata options; the listing comes stubbed.
INSTANCES = {"Reservations": [{"ReservationId": "r-0123456789abcdef0", "OwnerId": ACCOUNT, "Instances": [
    _stubbed_instance("i-0000000000000imds2", "required"),
    _stubbed_instance("i-0000000000000imds1", "optional"),
    _stubbed_instance("i-00000000000000stop", "optional", state="stopped"),
    _stubbed_instance("i-0000000000000nomds", "optional", endpoint="disabled"),
]}]}


def public_addresses(session):
    ec2 = _ec2(session)
    subnet = _subnet(ec2, _vpc(ec2))
    public = _instance(ec2, None, NetworkInterfaces=[{"DeviceIndex": 0, "SubnetId": subnet,
                                                      "AssociatePublicIpAddress": True}])
    return {public: "alarm", _instance(ec2, subnet): "ok"}


def instance_profiles(session):
    ec2 = _ec2(session)
    iam = session.client("iam")
    iam.create_role(RoleName="app", AssumeRolePolicyDocument="{}")
    iam.create_instance_profile(InstanceProfileName="app")
    iam.add_role_to_instance_profile(InstanceProfileName="app", RoleName="app")
    subnet = _subnet(ec2, _vpc(ec2))
    with_profile = _instance(ec2, subnet, IamInstanceProfile={"Name": "app"})
    return {with_profile: "ok", _instance(ec2, subnet): "alarm"}


LEAKY_SCRIPT = "#!/bin/bash\nexport AWS_ACCESS_KEY_ID=AKIAQWERTYUIOPASDFGH\naws s3 sync s3://b /srv\n"
GZIPPED_PASSWORD = gzip.compress(b"#!/bin/sh\necho start\nexport DB_PASSWORD='Tr0ub4dor&3xyz'\n")
# Documentation keys, values read from a secret store, and settings that
# merely mention passwords are no leak.
HARMLESS_SCRIPT = ("#!/bin/bash\n# example: AKIAIOSFODNN7EXAMPLE\n"
                   "DB_PASSWORD=$(aws secretsmanager get-secret-value --secret-id prod/db --query SecretString)\n"
                   "secret_name=prod/db/credentials\nPasswordAuthentication no\nssh_pwauth: false\n")


def user_data(session):
    ec2 = _ec2(session)
    subnet = _subnet(ec2, _vpc(ec2))
    leaky = _instance(ec2, subnet, UserData=LEAKY_SCRIPT)
    packed = _instance(ec2, subnet, UserData=GZIPPED_PASSWORD)  # boto3 base64-encodes it
    harmless = _instance(ec2, subnet, UserData=HARMLESS_SCRIPT)
    empty = _instance(ec2, subnet)
    return {leaky: "alarm", packed: "alarm", harmless: "ok", empty: "ok"}


# One instance's user data cannot be read: that instance gets an error and
# the others their verdicts. A denial is the same for every instance: one
# error for the region, no verdicts.
def _user_data_answer(instance_id, text=None):
    value = {"Value": base64.b64encode(text.encode()).decode()} if text else {}
    return ("describe_instance_attribute", {"InstanceId": instance_id, "UserData": value},
            {"InstanceId": instance_id, "Attribute": "userData"})


THREE_INSTANCES = {"Reservations": [{"ReservationId": "r-0123456789abcdef0", "OwnerId": ACCOUNT, "Instances": [
    _stubbed_instance("i-00000000000000leak", "required"),
    _stubbed_instance("i-000000000000broken", "required"),
    _stubbed_instance("i-0000000000000clean", "required"),
]}]}
USER_DATA_PARTLY_READ = [
    ("describe_instances", THREE_INSTANCES),
    _user_data_answer("i-00000000000000leak", LEAKY_SCRIPT),
    ("describe_instance_attribute", Exception("InternalError", "try again")),
    _user_data_answer("i-0000000000000clean"),
]
USER_DATA_DENIED = [
    ("describe_instances", THREE_INSTANCES),
    ("describe_instance_attribute", Exception("UnauthorizedOperation", "not allowed")),
]


# --- EBS and AMIs -----------------------------------------------------------------------------

def _volume(ec2, encrypted=False, zone="a"):
    return ec2.create_volume(AvailabilityZone=f"{REGION}{zone}", Size=8, Encrypted=encrypted,
                             TagSpecifications=_named("volume"))["VolumeId"]


def volume_encryption(session):
    ec2 = _ec2(session)
    return {_volume(ec2, encrypted=True): "ok", _volume(ec2): "alarm"}


def default_encryption(session):
    _ec2(session, "eu-west-1").enable_ebs_encryption_by_default()
    return {"ec2:eu-west-1:": "ok", "ec2:us-east-1:": "alarm"}


def volume_attachments(session):
    ec2 = _ec2(session)
    instance = _instance(ec2, _subnet(ec2, _vpc(ec2)))
    attached = _volume(ec2)
    ec2.attach_volume(VolumeId=attached, InstanceId=instance, Device="/dev/sdf")
    return {attached: "ok", _volume(ec2): "alarm"}


def volume_snapshots(session):
    from moto.ec2.models import ec2_backends

    ec2 = _ec2(session)
    fresh, stale, never = _volume(ec2), _volume(ec2), _volume(ec2)
    ec2.create_snapshot(VolumeId=fresh)
    old = ec2.create_snapshot(VolumeId=stale)["SnapshotId"]
    # moto dates every snapshot now; an old one is backdated in its backend.
    ec2_backends[ACCOUNT][REGION].snapshots[old].start_time = "2020-01-01T00:00:00.000Z"
    return {fresh: "ok", stale: "alarm", never: "alarm"}


def snapshot_encryption(session):
    ec2 = _ec2(session)
    encrypted = ec2.create_snapshot(VolumeId=_volume(ec2, encrypted=True))["SnapshotId"]
    plain = ec2.create_snapshot(VolumeId=_volume(ec2), TagSpecifications=_named("snapshot"))["SnapshotId"]
    return {encrypted: "ok", plain: "alarm"}


def _stubbed_snapshot(snapshot_id):
    return {"SnapshotId": snapshot_id, "VolumeId": "vol-0123456789abcdef0", "State": "completed",
            "StartTime": datetime(2025, 1, 1, tzinfo=timezone.utc), "VolumeSize": 8, "OwnerId": ACCOUNT,
            "Encrypted": False, "Description": HOSTILE}


# moto ignores RestorableByUserIds: both listings come stubbed, and the
# parameters show that the public set is asked for as AWS documents it.
SNAPSHOT_LISTINGS = [
    ("describe_snapshots", {"Snapshots": [_stubbed_snapshot("snap-0000000000public")]},
     {"OwnerIds": ["self"], "RestorableByUserIds": ["all"]}),
    ("describe_snapshots", {"Snapshots": [_stubbed_snapshot("snap-0000000000public"),
                                          _stubbed_snapshot("snap-00000000private")]},
     {"OwnerIds": ["self"]}),
]


def public_images(session):
    ec2 = _ec2(session)
    instance = _instance(ec2, _subnet(ec2, _vpc(ec2)))
    public = ec2.create_image(InstanceId=instance, Name="golden 'image'; --")["ImageId"]
    ec2.modify_image_attribute(ImageId=public, LaunchPermission={"Add": [{"Group": "all"}]})
    private = ec2.create_image(InstanceId=instance, Name="private")["ImageId"]
    return {public: "alarm", private: "ok"}


# moto gives every region hundreds of snapshots of its own images: the
# snapshot cases keep to the one region they seed.
CASES = [
    Case("ec2_security_group_admin_ports_restricted", seed=admin_ports),
    Case("ec2_security_group_no_all_traffic_from_internet", seed=all_traffic),
    Case("ec2_security_group_service_ports_restricted", seed=service_ports),
    Case("ec2_default_security_group_restricts_all_traffic", seed=default_groups),
    Case("vpc_network_acl_admin_ports_restricted", seed=network_acls),
    Case("vpc_flow_logs_enabled", seed=flow_logs),
    Case("ec2_instance_imdsv2_required", stubs={"ec2": [("describe_instances", INSTANCES)]},
         expect={"imds2": "ok", "imds1": "alarm", "stop": "alarm", "nomds": "ok"}, regions=(REGION,)),
    Case("ec2_instance_no_public_ip", seed=public_addresses),
    Case("ec2_instance_profile_attached", seed=instance_profiles),
    Case("ec2_instance_user_data_no_secrets", seed=user_data),
    Case("ec2_instance_user_data_no_secrets", name="one-unreadable", stubs={"ec2": USER_DATA_PARTLY_READ},
         expect={"leak": "alarm", "broken": "error", "clean": "ok"}, regions=(REGION,)),
    Case("ec2_instance_user_data_no_secrets", name="denied", stubs={"ec2": USER_DATA_DENIED},
         expect={f"arn:aws:ec2:{REGION}:{ACCOUNT}": "error"}, regions=(REGION,)),
    Case("ebs_volume_encrypted", seed=volume_encryption),
    Case("ebs_encryption_by_default_enabled", seed=default_encryption),
    Case("ebs_volume_attached", seed=volume_attachments),
    Case("ebs_volume_recent_snapshot", seed=volume_snapshots, regions=(REGION,)),
    Case("ebs_snapshot_not_public", stubs={"ec2": SNAPSHOT_LISTINGS},
         expect={"snap-0000000000public": "alarm", "snap-00000000private": "ok"}, regions=(REGION,)),
    Case("ebs_snapshot_encrypted", seed=snapshot_encryption, regions=(REGION,)),
    Case("ec2_ami_not_public", seed=public_images),
]
