"""Thresholds and lists that change with AWS or with the benchmarks the
controls follow, each with the source it comes from. When a source moves,
this is the one file to change.

Controls read them from the database: views.py turns each list into a view
(reference_threshold, reference_port, reference_private_network,
reference_metric_filter). The resource-policy reader uses the network
thresholds directly.
"""

from dataclasses import dataclass

CIS = "CIS AWS Foundations Benchmark v3.0.0"


@dataclass(frozen=True)
class Threshold:
    name: str
    value: int
    unit: str
    source: str


THRESHOLDS = (
    Threshold("unused_credential_days", 45, "days",
              f"{CIS} 1.12; AWS Security Hub IAM.22 (credentials unused for 45 days)"),
    Threshold("access_key_max_age_days", 90, "days", f"{CIS} 1.14 (rotate access keys every 90 days or less)"),
    # No organisation holds an IPv4 range wider than a /8; a /8 or wider
    # spans many organisations, or holds millions of addresses of one.
    Threshold("internet_ipv4_prefix", 8, "prefix length",
              "ours: an IPv4 source range of /8 or wider (0.0.0.0/1, 0.0.0.0/0) outside private space "
              "counts as the internet"),
    # A /32 is a whole provider's allocation (RIR policies: the smallest
    # allocation to a local internet registry): every customer of an ISP.
    Threshold("internet_ipv6_prefix", 32, "prefix length",
              "ours: an IPv6 source range of /32 or wider (::/1, ::/0) outside private space "
              "counts as the internet"),
)


def threshold(name: str) -> int:
    return next(t.value for t in THRESHOLDS if t.name == name)


# Address space no request from the internet comes from (RFC 1918, RFC 6598
# shared address space, loopback, link-local; IPv6 unique local, link-local
# and loopback). A range inside one of these limits who can reach a port or
# make a call, however wide it is.
PRIVATE_NETWORKS = (
    ("10.0.0.0/8", "RFC 1918"), ("172.16.0.0/12", "RFC 1918"), ("192.168.0.0/16", "RFC 1918"),
    ("100.64.0.0/10", "RFC 6598"), ("127.0.0.0/8", "RFC 1122"), ("169.254.0.0/16", "RFC 3927"),
    ("fc00::/7", "RFC 4193"), ("fe80::/10", "RFC 4291"), ("::1/128", "RFC 4291"),
)


@dataclass(frozen=True)
class Port:
    port: int
    protocol: str  # tcp or udp
    service: str
    kind: str  # admin: remote administration; service: a service that should never face the internet
    source: str


_ADMIN = f"{CIS} 5.1-5.3 (TCP, UDP or all protocols); AWS Security Hub EC2.13, EC2.14, EC2.21, EC2.53, EC2.54"
_SERVICE = "ours, after AWS Security Hub EC2.19 (high-risk ports): services whose own protocol has no place on the internet"

PORTS = (
    Port(22, "tcp", "SSH", "admin", _ADMIN), Port(22, "udp", "SSH", "admin", _ADMIN),
    Port(3389, "tcp", "RDP", "admin", _ADMIN), Port(3389, "udp", "RDP", "admin", _ADMIN),
) + tuple(Port(port, protocol, service, "service", _SERVICE) for port, protocol, service in (
    (20, "tcp", "FTP data"), (21, "tcp", "FTP"), (23, "tcp", "Telnet"), (69, "udp", "TFTP"),
    (111, "tcp", "RPC portmapper"), (111, "udp", "RPC portmapper"), (135, "tcp", "Microsoft RPC"),
    (137, "udp", "NetBIOS"), (138, "udp", "NetBIOS"), (139, "tcp", "NetBIOS"), (161, "udp", "SNMP"),
    (162, "udp", "SNMP traps"), (389, "tcp", "LDAP"), (389, "udp", "LDAP"), (445, "tcp", "SMB"),
    (873, "tcp", "rsync"), (1433, "tcp", "SQL Server"), (1434, "udp", "SQL Server Browser"),
    (1521, "tcp", "Oracle"), (1900, "udp", "SSDP"), (2049, "tcp", "NFS"), (2049, "udp", "NFS"),
    (2375, "tcp", "Docker API"), (2376, "tcp", "Docker API"), (2379, "tcp", "etcd"), (2380, "tcp", "etcd"),
    (3306, "tcp", "MySQL"), (5432, "tcp", "PostgreSQL"), (5601, "tcp", "Kibana"), (5900, "tcp", "VNC"),
    (5984, "tcp", "CouchDB"), (5985, "tcp", "WinRM"), (5986, "tcp", "WinRM"), (6379, "tcp", "Redis"),
    (8086, "tcp", "InfluxDB"), (9042, "tcp", "Cassandra"), (9092, "tcp", "Kafka"),
    (9200, "tcp", "Elasticsearch/OpenSearch"), (9300, "tcp", "Elasticsearch/OpenSearch"),
    (10250, "tcp", "Kubernetes kubelet"), (11211, "tcp", "Memcached"), (11211, "udp", "Memcached"),
    (27017, "tcp", "MongoDB"), (27018, "tcp", "MongoDB"),
    # DNS (53) and NTP (123) are left out: public resolvers and time
    # servers answer the internet by design.
))


@dataclass(frozen=True)
class MetricFilter:
    """A benchmark recommendation to count some CloudTrail events with a
    metric filter and alarm on them. `pattern` is the filter pattern the
    recommendation gives, grouped as its text means it; a filter whose
    pattern matches at least every event this one matches counts them."""

    id: str
    cis: str
    events: str  # what the filter counts, for a finding's reason
    pattern: str


def _any_event(*names, source=None) -> str:
    chosen = " || ".join(f"($.eventName = {name})" for name in names)
    if source is None:
        return "{ " + chosen + " }"
    return "{ ($.eventSource = " + source + ") && (" + chosen + ") }"


# CIS v3.0 4.1-4.15, the audit procedure's patterns. Where the benchmark
# offers a narrower alternative (4.2, for accounts that sign in through
# single sign-on), that alternative is the least a filter must count.
METRIC_FILTERS = (
    MetricFilter("unauthorized_api_calls", "4.1", "unauthorized API calls",
                 '{ (($.errorCode = "*UnauthorizedOperation") || ($.errorCode = "AccessDenied*"))'
                 ' && ($.sourceIPAddress != "delivery.logs.amazonaws.com") && ($.eventName != "HeadBucket") }'),
    MetricFilter("console_sign_in_without_mfa", "4.2", "console sign-ins without MFA",
                 '{ ($.eventName = "ConsoleLogin") && ($.additionalEventData.MFAUsed != "Yes")'
                 ' && ($.userIdentity.type = "IAMUser") && ($.responseElements.ConsoleLogin = "Success") }'),
    MetricFilter("root_usage", "4.3", "uses of the root user",
                 '{ $.userIdentity.type = "Root" && $.userIdentity.invokedBy NOT EXISTS'
                 ' && $.eventType != "AwsServiceEvent" }'),
    MetricFilter("iam_policy_changes", "4.4", "changes to IAM policies", _any_event(
        "DeleteGroupPolicy", "DeleteRolePolicy", "DeleteUserPolicy", "PutGroupPolicy", "PutRolePolicy",
        "PutUserPolicy", "CreatePolicy", "DeletePolicy", "CreatePolicyVersion", "DeletePolicyVersion",
        "AttachRolePolicy", "DetachRolePolicy", "AttachUserPolicy", "DetachUserPolicy", "AttachGroupPolicy",
        "DetachGroupPolicy")),
    MetricFilter("cloudtrail_changes", "4.5", "changes to CloudTrail trails", _any_event(
        "CreateTrail", "UpdateTrail", "DeleteTrail", "StartLogging", "StopLogging")),
    MetricFilter("console_sign_in_failures", "4.6", "failed console sign-ins",
                 '{ ($.eventName = ConsoleLogin) && ($.errorMessage = "Failed authentication") }'),
    MetricFilter("kms_key_disabled_or_deleted", "4.7", "KMS keys disabled or scheduled for deletion",
                 _any_event("DisableKey", "ScheduleKeyDeletion", source="kms.amazonaws.com")),
    MetricFilter("s3_bucket_policy_changes", "4.8", "changes to S3 bucket policies and settings", _any_event(
        "PutBucketAcl", "PutBucketPolicy", "PutBucketCors", "PutBucketLifecycle", "PutBucketReplication",
        "DeleteBucketPolicy", "DeleteBucketCors", "DeleteBucketLifecycle", "DeleteBucketReplication",
        source="s3.amazonaws.com")),
    MetricFilter("config_changes", "4.9", "changes to AWS Config's recording", _any_event(
        "StopConfigurationRecorder", "DeleteDeliveryChannel", "PutDeliveryChannel", "PutConfigurationRecorder",
        source="config.amazonaws.com")),
    MetricFilter("security_group_changes", "4.10", "changes to security groups", _any_event(
        "AuthorizeSecurityGroupIngress", "AuthorizeSecurityGroupEgress", "RevokeSecurityGroupIngress",
        "RevokeSecurityGroupEgress", "CreateSecurityGroup", "DeleteSecurityGroup")),
    MetricFilter("network_acl_changes", "4.11", "changes to network ACLs", _any_event(
        "CreateNetworkAcl", "CreateNetworkAclEntry", "DeleteNetworkAcl", "DeleteNetworkAclEntry",
        "ReplaceNetworkAclEntry", "ReplaceNetworkAclAssociation")),
    MetricFilter("network_gateway_changes", "4.12", "changes to network gateways", _any_event(
        "CreateCustomerGateway", "DeleteCustomerGateway", "AttachInternetGateway", "CreateInternetGateway",
        "DeleteInternetGateway", "DetachInternetGateway")),
    MetricFilter("route_table_changes", "4.13", "changes to route tables", _any_event(
        "CreateRoute", "CreateRouteTable", "ReplaceRoute", "ReplaceRouteTableAssociation", "DeleteRouteTable",
        "DeleteRoute", "DisassociateRouteTable", source="ec2.amazonaws.com")),
    MetricFilter("vpc_changes", "4.14", "changes to VPCs", _any_event(
        "CreateVpc", "DeleteVpc", "ModifyVpcAttribute", "AcceptVpcPeeringConnection", "CreateVpcPeeringConnection",
        "DeleteVpcPeeringConnection", "RejectVpcPeeringConnection", "AttachClassicLinkVpc", "DetachClassicLinkVpc",
        "DisableVpcClassicLink", "EnableVpcClassicLink")),
    MetricFilter("organizations_changes", "4.15", "changes to AWS Organizations", _any_event(
        "AcceptHandshake", "AttachPolicy", "CreateAccount", "CreateOrganizationalUnit", "CreatePolicy",
        "DeclineHandshake", "DeleteOrganization", "DeleteOrganizationalUnit", "DeletePolicy", "DetachPolicy",
        "DisablePolicyType", "EnablePolicyType", "InviteAccountToOrganization", "LeaveOrganization", "MoveAccount",
        "RemoveAccountFromOrganization", "UpdatePolicy", "UpdateOrganizationalUnit",
        source="organizations.amazonaws.com")),
)
