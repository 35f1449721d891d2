#!/usr/bin/python3
"""Seeds an AWS double (a moto server) with breaches of the benchmark and
of AWS's advice, each beside a compliant twin as close to it as possible,
and prints what every control must say about them, as one JSON object:

    {"expect": [[account, control, fragment of the resource, status], ...],
     "accounts": {"main": "123456789012", "other": "210987654321"},
     "other_credentials": {"AccessKeyId": ..., "SecretAccessKey": ..., "SessionToken": ...}}

    python3 seed_breaches.py http://ENDPOINT:PORT

A verdict about the whole account (a multi-region trail, the alarm chain,
IAM recorded somewhere) has its breach in one account and its twin in the
other: the main account, signed in with any key, holds the twins of those
and every breach and twin of single resources; the other account, reached
through the double's AssumeRole, holds the account-wide breaches.
Regions: eu-west-1 and us-east-1.

Each seeder below is one family of breaches; add a family with @breach.
Never point it at AWS: it refuses any endpoint that is not a plain
http:// address.
"""

import json
import sys

import boto3

MAIN, OTHER = "123456789012", "210987654321"
REGION, SECOND_REGION = "eu-west-1", "us-east-1"
INTERNET = [{"CidrIp": "0.0.0.0/0"}]
BREACHES = []


def breach(function):
    BREACHES.append(function)
    return function


class Seeding:
    """The two accounts' sessions, and the verdicts noted so far."""

    def __init__(self, main, other):
        self.main, self.other, self.expected = main, other, []

    def expect(self, control, fragment, status, account=MAIN):
        self.expected.append([account, control, fragment, status])


# --- networks: admin and service ports, network ACLs, flow logs ------------------------

def _group(ec2, vpc, name, protocol, from_port, to_port, ranges):
    group = ec2.create_security_group(GroupName=name, Description=name, VpcId=vpc)["GroupId"]
    ec2.authorize_security_group_ingress(GroupId=group, IpPermissions=[
        {"IpProtocol": protocol, "FromPort": from_port, "ToPort": to_port, **ranges}])
    return group


@breach
def ports(seeding):
    ec2 = seeding.main.client("ec2", region_name=REGION)
    vpc = ec2.create_vpc(CidrBlock="10.20.0.0/16")["Vpc"]["VpcId"]
    admin, service = "ec2_security_group_admin_ports_restricted", "ec2_security_group_service_ports_restricted"
    seeding.expect(admin, _group(ec2, vpc, "rdp-udp-world", "udp", 3389, 3389, {"IpRanges": INTERNET}), "alarm")
    seeding.expect(admin, _group(ec2, vpc, "ssh-half-internet", "tcp", 22, 22,
                                 {"IpRanges": [{"CidrIp": "128.0.0.0/1"}]}), "alarm")
    seeding.expect(admin, _group(ec2, vpc, "ssh-udp-v6", "udp", 22, 22, {"Ipv6Ranges": [{"CidrIpv6": "::/0"}]}),
                   "alarm")
    seeding.expect(admin, _group(ec2, vpc, "rdp-office", "udp", 3389, 3389,
                                 {"IpRanges": [{"CidrIp": "203.0.113.0/24"}]}), "ok")
    seeding.expect(service, _group(ec2, vpc, "snmp-world", "udp", 161, 161, {"IpRanges": INTERNET}), "alarm")
    seeding.expect(service, _group(ec2, vpc, "dns-world", "udp", 53, 53, {"IpRanges": INTERNET}), "ok")

    acl_control = "vpc_network_acl_admin_ports_restricted"

    def acl(*entries):
        acl_id = ec2.create_network_acl(VpcId=vpc)["NetworkAcl"]["NetworkAclId"]
        for number, action, protocol, ports_range in entries:
            entry = {"NetworkAclId": acl_id, "RuleNumber": number, "Protocol": protocol, "RuleAction": action,
                     "Egress": False, "CidrBlock": "0.0.0.0/0"}
            if ports_range:
                entry["PortRange"] = {"From": ports_range[0], "To": ports_range[1]}
            ec2.create_network_acl_entry(**entry)
        return acl_id

    seeding.expect(acl_control, acl((10, "allow", "17", (22, 3389))), "alarm")
    seeding.expect(acl_control, acl((10, "deny", "6", (22, 22)), (11, "deny", "6", (3389, 3389)),
                                    (12, "deny", "17", (22, 22)), (13, "deny", "17", (3389, 3389)),
                                    (20, "allow", "-1", None)), "ok")

    s3 = seeding.main.client("s3", region_name=REGION)
    s3.create_bucket(Bucket="breaches-flow-logs", CreateBucketConfiguration={"LocationConstraint": REGION})
    for traffic, status in (("ACCEPT", "alarm"), ("REJECT", "ok")):
        logged = ec2.create_vpc(CidrBlock="10.30.0.0/16")["Vpc"]["VpcId"]
        ec2.create_flow_logs(ResourceIds=[logged], ResourceType="VPC", TrafficType=traffic,
                             LogDestinationType="s3", LogDestination="arn:aws:s3:::breaches-flow-logs")
        seeding.expect("vpc_flow_logs_enabled", logged, status)


# --- trails and the alarm chain ---------------------------------------------------

# The recommended patterns as the benchmark prints them: its spacing,
# quoting and grouping (4.1 mixes || and && without parentheses).
PRINTED_PATTERNS = {
    "unauthorized_api_calls": '{($.errorCode = "*UnauthorizedOperation") || ($.errorCode = "AccessDenied*") && '
                              '($.sourceIPAddress!="delivery.logs.amazonaws.com") && ($.eventName!="HeadBucket") }',
    "console_sign_in_without_mfa": '{ ($.eventName = "ConsoleLogin") && ($.additionalEventData.MFAUsed != "Yes") }',
    "root_usage": '{ $.userIdentity.type = "Root" && $.userIdentity.invokedBy NOT EXISTS && '
                  '$.eventType != "AwsServiceEvent" }',
    "iam_policy_changes": "{($.eventName=DeleteGroupPolicy)||($.eventName=DeleteRolePolicy)||"
                          "($.eventName=DeleteUserPolicy)||($.eventName=PutGroupPolicy)||($.eventName=PutRolePolicy)||"
                          "($.eventName=PutUserPolicy)||($.eventName=CreatePolicy)||($.eventName=DeletePolicy)||"
                          "($.eventName=CreatePolicyVersion)||($.eventName=DeletePolicyVersion)||"
                          "($.eventName=AttachRolePolicy)||($.eventName=DetachRolePolicy)||"
                          "($.eventName=AttachUserPolicy)||($.eventName=DetachUserPolicy)||"
                          "($.eventName=AttachGroupPolicy)||($.eventName=DetachGroupPolicy)}",
    "cloudtrail_changes": "{ ($.eventName = CreateTrail) || ($.eventName = UpdateTrail) || "
                          "($.eventName = DeleteTrail) || ($.eventName = StartLogging) || ($.eventName = StopLogging) }",
    "console_sign_in_failures": '{ ($.eventName = ConsoleLogin) && ($.errorMessage = "Failed authentication") }',
    "kms_key_disabled_or_deleted": "{($.eventSource = kms.amazonaws.com) && (($.eventName=DisableKey)||"
                                   "($.eventName=ScheduleKeyDeletion)) }",
    "s3_bucket_policy_changes": "{ ($.eventSource = s3.amazonaws.com) && (($.eventName = PutBucketAcl) || "
                                "($.eventName = PutBucketPolicy) || ($.eventName = PutBucketCors) || "
                                "($.eventName = PutBucketLifecycle) || ($.eventName = PutBucketReplication) || "
                                "($.eventName = DeleteBucketPolicy) || ($.eventName = DeleteBucketCors) || "
                                "($.eventName = DeleteBucketLifecycle) || ($.eventName = DeleteBucketReplication)) }",
    "config_changes": "{ ($.eventSource = config.amazonaws.com) && (($.eventName=StopConfigurationRecorder)||"
                      "($.eventName=DeleteDeliveryChannel) ||($.eventName=PutDeliveryChannel)||"
                      "($.eventName=PutConfigurationRecorder)) }",
    "security_group_changes": "{ ($.eventName = AuthorizeSecurityGroupIngress) || "
                              "($.eventName = AuthorizeSecurityGroupEgress) || "
                              "($.eventName = RevokeSecurityGroupIngress) || ($.eventName = RevokeSecurityGroupEgress) || "
                              "($.eventName = CreateSecurityGroup) || ($.eventName = DeleteSecurityGroup) }",
    "network_acl_changes": "{ ($.eventName = CreateNetworkAcl) || ($.eventName = CreateNetworkAclEntry) || "
                           "($.eventName = DeleteNetworkAcl) || ($.eventName = DeleteNetworkAclEntry) || "
                           "($.eventName = ReplaceNetworkAclEntry) || ($.eventName = ReplaceNetworkAclAssociation) }",
    "network_gateway_changes": "{ ($.eventName = CreateCustomerGateway) || ($.eventName = DeleteCustomerGateway) || "
                               "($.eventName = AttachInternetGateway) || ($.eventName = CreateInternetGateway) || "
                               "($.eventName = DeleteInternetGateway) || ($.eventName = DetachInternetGateway) }",
    "route_table_changes": "{($.eventSource = ec2.amazonaws.com) && (($.eventName = CreateRoute) || "
                           "($.eventName = CreateRouteTable) || ($.eventName = ReplaceRoute) || "
                           "($.eventName = ReplaceRouteTableAssociation) || ($.eventName = DeleteRouteTable) || "
                           "($.eventName = DeleteRoute) || ($.eventName = DisassociateRouteTable)) }",
    "vpc_changes": "{ ($.eventName = CreateVpc) || ($.eventName = DeleteVpc) || ($.eventName = ModifyVpcAttribute) || "
                   "($.eventName = AcceptVpcPeeringConnection) || ($.eventName = CreateVpcPeeringConnection) || "
                   "($.eventName = DeleteVpcPeeringConnection) || ($.eventName = RejectVpcPeeringConnection) || "
                   "($.eventName = AttachClassicLinkVpc) || ($.eventName = DetachClassicLinkVpc) || "
                   "($.eventName = DisableVpcClassicLink) || ($.eventName = EnableVpcClassicLink) }",
    "organizations_changes": '{ ($.eventSource = organizations.amazonaws.com) && (($.eventName = "AcceptHandshake") || '
                             '($.eventName = "AttachPolicy") || ($.eventName = "CreateAccount") || '
                             '($.eventName = "CreateOrganizationalUnit") || ($.eventName = "CreatePolicy") || '
                             '($.eventName = "DeclineHandshake") || ($.eventName = "DeleteOrganization") || '
                             '($.eventName = "DeleteOrganizationalUnit") || ($.eventName = "DeletePolicy") || '
                             '($.eventName = "DetachPolicy") || ($.eventName = "DisablePolicyType") || '
                             '($.eventName = "EnablePolicyType") || ($.eventName = "InviteAccountToOrganization") || '
                             '($.eventName = "LeaveOrganization") || ($.eventName = "MoveAccount") || '
                             '($.eventName = "RemoveAccountFromOrganization") || ($.eventName = "UpdatePolicy") || '
                             '($.eventName = "UpdateOrganizationalUnit")) }',
}


def _watched_trail(session, account, name, selectors):
    """A logging multi-region trail with `selectors`, delivering to a log
    group on which each printed pattern counts into a metric that an alarm
    watches, notifying a topic with a confirmed subscription."""
    s3 = session.client("s3", region_name=REGION)
    bucket = f"breaches-{name}-trail-{account}"
    s3.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": REGION})
    group = f"trails/{name}"
    logs = session.client("logs", region_name=REGION)
    logs.create_log_group(logGroupName=group)
    cloudtrail = session.client("cloudtrail", region_name=REGION)
    cloudtrail.create_trail(Name=name, S3BucketName=bucket, IsMultiRegionTrail=True,
                            CloudWatchLogsLogGroupArn=f"arn:aws:logs:{REGION}:{account}:log-group:{group}:*",
                            CloudWatchLogsRoleArn=f"arn:aws:iam::{account}:role/trail-to-logs")
    cloudtrail.put_event_selectors(TrailName=name, EventSelectors=selectors)
    cloudtrail.start_logging(Name=name)
    sns, sqs = session.client("sns", region_name=REGION), session.client("sqs", region_name=REGION)
    topic = sns.create_topic(Name="security-alerts")["TopicArn"]
    queue = sqs.create_queue(QueueName="security-inbox")["QueueUrl"]
    queue_arn = sqs.get_queue_attributes(QueueUrl=queue, AttributeNames=["QueueArn"])["Attributes"]["QueueArn"]
    sns.subscribe(TopicArn=topic, Protocol="sqs", Endpoint=queue_arn)
    cloudwatch = session.client("cloudwatch", region_name=REGION)
    for recommendation, pattern in PRINTED_PATTERNS.items():
        logs.put_metric_filter(logGroupName=group, filterName=recommendation, filterPattern=pattern,
                               metricTransformations=[{"metricName": recommendation, "metricNamespace": "Benchmark",
                                                       "metricValue": "1"}])
        cloudwatch.put_metric_alarm(AlarmName=recommendation, MetricName=recommendation, Namespace="Benchmark",
                                    Statistic="Sum", Period=300, EvaluationPeriods=1, Threshold=1,
                                    ComparisonOperator="GreaterThanOrEqualToThreshold", AlarmActions=[topic])


@breach
def trails_and_alarms(seeding):
    """The main account's trail records every management event: its
    alarms, on the benchmark's own patterns, all count. The other
    account's trail leaves out KMS's events: the same alarms count nothing
    a security team can rely on, and neither does the trail."""
    _watched_trail(seeding.main, MAIN, "audit", [{"ReadWriteType": "All", "IncludeManagementEvents": True}])
    _watched_trail(seeding.other, OTHER, "audit-but-kms", [
        {"ReadWriteType": "All", "IncludeManagementEvents": True,
         "ExcludeManagementEventSources": ["kms.amazonaws.com"]}])
    for account, status in ((MAIN, "ok"), (OTHER, "alarm")):
        seeding.expect("cloudtrail_multi_region_trail", f"cloudtrail::{account}", status, account)
        for recommendation in PRINTED_PATTERNS:
            seeding.expect(f"cloudwatch_alarm_{recommendation}", f"cloudwatch::{account}", status, account)


# --- AWS Config --------------------------------------------------------------------

def _recorder(session, account, region, group):
    s3 = session.client("s3", region_name=region)
    bucket = f"breaches-config-{region}-{account}"
    if region == "us-east-1":
        s3.create_bucket(Bucket=bucket)
    else:
        s3.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": region})
    config = session.client("config", region_name=region)
    config.put_configuration_recorder(ConfigurationRecorder={
        "name": "default", "roleARN": f"arn:aws:iam::{account}:role/config", "recordingGroup": group})
    config.put_delivery_channel(DeliveryChannel={"name": "default", "s3BucketName": bucket})
    config.start_configuration_recorder(ConfigurationRecorderName="default")


@breach
def config_recorders(seeding):
    """Main: eu-west-1 leaves a type out, us-east-1 records everything and
    IAM. Other: both regions record all their own types, neither IAM."""
    control = "config_recorder_records_all_resources"
    _recorder(seeding.main, MAIN, REGION, {
        "allSupported": False, "includeGlobalResourceTypes": False,
        "exclusionByResourceTypes": {"resourceTypes": ["AWS::EC2::Instance"]},
        "recordingStrategy": {"useOnly": "EXCLUSION_BY_RESOURCE_TYPES"}})
    _recorder(seeding.main, MAIN, SECOND_REGION, {"allSupported": True, "includeGlobalResourceTypes": True})
    for region in (REGION, SECOND_REGION):
        _recorder(seeding.other, OTHER, region, {"allSupported": True, "includeGlobalResourceTypes": False})
    seeding.expect(control, f"config:{REGION}:{MAIN}", "alarm")
    seeding.expect(control, f"config:{SECOND_REGION}:{MAIN}", "ok")
    seeding.expect(control, f"config::{MAIN}", "ok")
    seeding.expect(control, f"config:{SECOND_REGION}:{OTHER}", "ok", OTHER)
    seeding.expect(control, f"config::{OTHER}", "alarm", OTHER)


# --- IAM -------------------------------------------------------------------------------

def _document(*statements):
    return json.dumps({"Version": "2012-10-17", "Statement": list(statements)})


@breach
def iam_grants(seeding):
    iam = seeding.main.client("iam")
    policies = {
        "breach-admin-with-mfa": {"Effect": "Allow", "Action": "*", "Resource": "*",
                                  "Condition": {"Bool": {"aws:MultiFactorAuthPresent": "true"}}},
        "breach-power-user-copy": {"Effect": "Allow", "NotAction": ["iam:*", "organizations:*", "account:*"],
                                   "Resource": "*"},
        "twin-read-only": {"Effect": "Allow", "Action": ["s3:Get*", "s3:List*"], "Resource": "*"},
    }
    for name, statement in policies.items():
        iam.create_policy(PolicyName=name, PolicyDocument=_document(statement))
    full, broad = "iam_policy_no_full_admin", "iam_policy_no_broad_notaction"
    seeding.expect(full, "policy/breach-admin-with-mfa", "alarm")
    seeding.expect(full, "policy/breach-power-user-copy", "ok")
    seeding.expect(full, "policy/twin-read-only", "ok")
    seeding.expect(broad, "policy/breach-power-user-copy", "alarm")
    seeding.expect(broad, "policy/twin-read-only", "ok")


@breach
def role_trusts(seeding):
    iam = seeding.main.client("iam")
    github = f"arn:aws:iam::{MAIN}:oidc-provider/token.actions.githubusercontent.com"
    audience = {"token.actions.githubusercontent.com:aud": "sts.amazonaws.com"}
    trusts = {
        "breach-github-any-repository": {"StringEquals": audience},
        "twin-github-one-repository": {"StringEquals": audience, "StringLike": {
            "token.actions.githubusercontent.com:sub": "repo:example-org/deploy:ref:refs/heads/main"}},
    }
    for name, condition in trusts.items():
        iam.create_role(RoleName=name, AssumeRolePolicyDocument=_document({
            "Effect": "Allow", "Principal": {"Federated": github}, "Action": "sts:AssumeRoleWithWebIdentity",
            "Condition": condition}))
    for name, condition in (("breach-any-accounts-roles", "arn:aws:iam::*:role/*"),
                            ("twin-own-accounts-roles", f"arn:aws:iam::{MAIN}:role/*")):
        iam.create_role(RoleName=name, AssumeRolePolicyDocument=_document({
            "Effect": "Allow", "Principal": {"AWS": "*"}, "Action": "sts:AssumeRole",
            "Condition": {"StringLike": {"aws:PrincipalArn": condition}}}))
    for name in (*trusts, "breach-any-accounts-roles", "twin-own-accounts-roles"):
        seeding.expect("iam_role_trust_not_public", f"role/{name}", "alarm" if name.startswith("breach") else "ok")


# --- resource policies -------------------------------------------------------------

@breach
def resource_policies(seeding):
    """A wildcard where the account goes, and half the internet as a
    network, open a resource as surely as no condition at all."""
    sqs = seeding.main.client("sqs", region_name=SECOND_REGION)
    for name, principal_arn in (("breach-queue-any-role", "arn:aws:iam::*:role/*"),
                                ("twin-queue-own-roles", f"arn:aws:iam::{MAIN}:role/*")):
        url = sqs.create_queue(QueueName=name)["QueueUrl"]
        arn = sqs.get_queue_attributes(QueueUrl=url, AttributeNames=["QueueArn"])["Attributes"]["QueueArn"]
        sqs.set_queue_attributes(QueueUrl=url, Attributes={"Policy": _document({
            "Effect": "Allow", "Principal": "*", "Action": "sqs:SendMessage", "Resource": arn,
            "Condition": {"StringLike": {"aws:PrincipalArn": principal_arn}}})})
        seeding.expect("sqs_queue_policy_not_public", f":{name}", "alarm" if name.startswith("breach") else "ok")
    sns = seeding.main.client("sns", region_name=SECOND_REGION)
    for name, network in (("breach-topic-half-internet", "0.0.0.0/1"), ("twin-topic-office", "203.0.113.0/24")):
        arn = sns.create_topic(Name=name)["TopicArn"]
        sns.set_topic_attributes(TopicArn=arn, AttributeName="Policy", AttributeValue=_document({
            "Effect": "Allow", "Principal": "*", "Action": "sns:Publish", "Resource": arn,
            "Condition": {"IpAddress": {"aws:SourceIp": network}}}))
        seeding.expect("sns_topic_policy_not_public", f":{name}", "alarm" if name.startswith("breach") else "ok")
    s3 = seeding.main.client("s3", region_name=REGION)
    for name, network in (("breach-bucket-half-internet", "128.0.0.0/1"), ("twin-bucket-office", "203.0.113.0/24")):
        s3.create_bucket(Bucket=name, CreateBucketConfiguration={"LocationConstraint": REGION})
        s3.put_bucket_policy(Bucket=name, Policy=_document({
            "Effect": "Allow", "Principal": "*", "Action": "s3:GetObject", "Resource": f"arn:aws:s3:::{name}/*",
            "Condition": {"IpAddress": {"aws:SourceIp": network}}}))
        seeding.expect("s3_bucket_policy_not_public", f":::{name}", "alarm" if name.startswith("breach") else "ok")


@breach
def plain_http(seeding):
    """A TLS deny on the bucket's ARN alone leaves the objects to plain HTTP."""
    s3 = seeding.main.client("s3", region_name=REGION)
    for name, resources in (("breach-tls-bucket-arn-only", ["arn:aws:s3:::breach-tls-bucket-arn-only"]),
                            ("twin-tls-objects", ["arn:aws:s3:::twin-tls-objects", "arn:aws:s3:::twin-tls-objects/*"])):
        s3.create_bucket(Bucket=name, CreateBucketConfiguration={"LocationConstraint": REGION})
        s3.put_bucket_policy(Bucket=name, Policy=_document({
            "Effect": "Deny", "Principal": "*", "Action": "s3:*", "Resource": resources,
            "Condition": {"Bool": {"aws:SecureTransport": "false"}}}))
        seeding.expect("s3_bucket_secure_transport", f":::{name}", "alarm" if name.startswith("breach") else "ok")


# --- S3 object-level logging ---------------------------------------------------------

def _data_events(name, *fields):
    return {"Name": name, "FieldSelectors": [{"Field": "eventCategory", "Equals": ["Data"]},
                                             {"Field": "resources.type", "Equals": ["AWS::S3::Object"]}, *fields]}


@breach
def object_level_logging(seeding):
    """A logging multi-region trail records the writes of every bucket but
    one it leaves out, and the reads of one bucket alone."""
    s3 = seeding.main.client("s3", region_name=REGION)
    for name in ("object-trail-logs", "breach-writes-left-out", "twin-writes-logged", "breach-reads-unlogged",
                 "twin-reads-logged"):
        s3.create_bucket(Bucket=name, CreateBucketConfiguration={"LocationConstraint": REGION})
    cloudtrail = seeding.main.client("cloudtrail", region_name=REGION)
    cloudtrail.create_trail(Name="object-events", S3BucketName="object-trail-logs", IsMultiRegionTrail=True)
    cloudtrail.put_event_selectors(TrailName="object-events", AdvancedEventSelectors=[
        _data_events("writes", {"Field": "readOnly", "Equals": ["false"]},
                     {"Field": "resources.ARN", "NotStartsWith": ["arn:aws:s3:::breach-writes-left-out/"]}),
        _data_events("reads", {"Field": "readOnly", "Equals": ["true"]},
                     {"Field": "resources.ARN", "StartsWith": ["arn:aws:s3:::twin-reads-logged/"]})])
    cloudtrail.start_logging(Name="object-events")
    for control, breach_bucket, twin in (("s3_bucket_object_write_events_logged", "breach-writes-left-out",
                                          "twin-writes-logged"),
                                         ("s3_bucket_object_read_events_logged", "breach-reads-unlogged",
                                          "twin-reads-logged")):
        seeding.expect(control, f":::{breach_bucket}", "alarm")
        seeding.expect(control, f":::{twin}", "ok")


# --- data stores: EFS, Redshift, OpenSearch -------------------------------------------

@breach
def data_stores(seeding):
    efs = seeding.main.client("efs", region_name=REGION)
    for name, encrypted in (("breach-plain-files", False), ("twin-encrypted-files", True)):
        system = efs.create_file_system(CreationToken=name, Encrypted=encrypted,
                                        Tags=[{"Key": "Name", "Value": name}])["FileSystemId"]
        seeding.expect("efs_file_system_encrypted", f"file-system/{system}", "ok" if encrypted else "alarm")

    redshift = seeding.main.client("redshift", region_name=REGION)
    redshift.create_cluster(ClusterIdentifier="breach-quick-start", NodeType="dc2.large", MasterUsername="awsuser",
                            MasterUserPassword="Quick-start-1", PubliclyAccessible=True, Encrypted=False)
    redshift.create_cluster(ClusterIdentifier="twin-warehouse", NodeType="ra3.xlplus", MasterUsername="wh_owner",
                            MasterUserPassword="Warehouse-pass-2", PubliclyAccessible=False, Encrypted=True)
    for control in ("redshift_cluster_not_publicly_accessible", "redshift_cluster_admin_username_not_default",
                    "redshift_cluster_encrypted"):
        seeding.expect(control, "cluster:breach-quick-start", "alarm")
        seeding.expect(control, "cluster:twin-warehouse", "ok")

    opensearch = seeding.main.client("opensearch", region_name=REGION)
    anyone = _document({"Effect": "Allow", "Principal": {"AWS": "*"}, "Action": "es:*",
                        "Resource": f"arn:aws:es:{REGION}:{MAIN}:domain/*"})
    opensearch.create_domain(DomainName="breach-open-search", AccessPolicies=anyone)
    opensearch.create_domain(
        DomainName="twin-vpc-search", AccessPolicies=anyone, VPCOptions={"SubnetIds": ["subnet-0a1b2c3d"]},
        EncryptionAtRestOptions={"Enabled": True}, NodeToNodeEncryptionOptions={"Enabled": True},
        DomainEndpointOptions={"EnforceHTTPS": True, "TLSSecurityPolicy": "Policy-Min-TLS-1-2-2019-07"})
    for control in ("opensearch_domain_in_vpc", "opensearch_domain_not_open_to_anyone",
                    "opensearch_domain_encrypted_at_rest", "opensearch_domain_node_to_node_encryption",
                    "opensearch_domain_https_required"):
        seeding.expect(control, "domain/breach-open-search", "alarm")
        seeding.expect(control, "domain/twin-vpc-search", "ok")


# --- compute and builds: launch templates, EKS, CodeBuild -------------------------------

@breach
def compute_and_builds(seeding):
    ec2 = seeding.main.client("ec2", region_name=REGION)
    templates = {
        ("ec2_launch_template_imdsv2_required", "breach-imdsv1"): {"MetadataOptions": {"HttpTokens": "optional"}},
        ("ec2_launch_template_imdsv2_required", "twin-imdsv2"): {"MetadataOptions": {"HttpTokens": "required"}},
        ("ec2_launch_template_no_public_ip", "breach-public-address"): {
            "NetworkInterfaces": [{"DeviceIndex": 0, "AssociatePublicIpAddress": True}]},
        ("ec2_launch_template_no_public_ip", "twin-private-address"): {
            "NetworkInterfaces": [{"DeviceIndex": 0, "AssociatePublicIpAddress": False}]},
    }
    for (control, name), data in templates.items():
        template = ec2.create_launch_template(LaunchTemplateName=name, LaunchTemplateData=data)["LaunchTemplate"]
        seeding.expect(control, f"launch-template/{template['LaunchTemplateId']}",
                       "alarm" if name.startswith("breach") else "ok")

    eks = seeding.main.client("eks", region_name=REGION)
    role = f"arn:aws:iam::{MAIN}:role/eks-cluster"
    key = f"arn:aws:kms:{REGION}:{MAIN}:key/1234abcd-12ab-34cd-56ef-1234567890ab"
    eks.create_cluster(name="breach-legacy-cluster", version="1.24", roleArn=role, resourcesVpcConfig={
        "subnetIds": ["subnet-1"], "endpointPublicAccess": True, "publicAccessCidrs": ["0.0.0.0/0"]})
    # A version newer than every one the assessment knows the dates of is taken as supported.
    eks.create_cluster(name="twin-private-cluster", version="1.99", roleArn=role, resourcesVpcConfig={
        "subnetIds": ["subnet-1"], "endpointPublicAccess": False, "endpointPrivateAccess": True},
        encryptionConfig=[{"resources": ["secrets"], "provider": {"keyArn": key}}])
    for control in ("eks_cluster_endpoint_not_public", "eks_cluster_version_supported",
                    "eks_cluster_secrets_encrypted"):
        seeding.expect(control, "cluster/breach-legacy-cluster", "alarm")
        seeding.expect(control, "cluster/twin-private-cluster", "ok")

    codebuild = seeding.main.client("codebuild", region_name=REGION)
    for name, location, variables, privileged in (
            ("breach-hasty-build", "https://builder:Tr0ub4dor3@bitbucket.org/team/app.git",
             [{"name": "AWS_SECRET_ACCESS_KEY", "value": "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
               "type": "PLAINTEXT"}], True),
            ("twin-careful-build", "https://builder@bitbucket.org/team/app.git",
             [{"name": "DB_PASSWORD", "value": "prod/db:password", "type": "SECRETS_MANAGER"}], False)):
        codebuild.create_project(name=name, source={"type": "BITBUCKET", "location": location},
                                 artifacts={"type": "NO_ARTIFACTS"}, serviceRole=f"arn:aws:iam::{MAIN}:role/codebuild",
                                 environment={"type": "LINUX_CONTAINER", "image": "aws/codebuild/standard:7.0",
                                              "computeType": "BUILD_GENERAL1_SMALL", "privilegedMode": privileged,
                                              "environmentVariables": variables})
        for control in ("codebuild_source_url_no_credentials", "codebuild_project_no_plaintext_credentials",
                        "codebuild_project_privileged_mode_disabled"):
            seeding.expect(control, f"project/{name}", "alarm" if name.startswith("breach") else "ok")


# --- Systems Manager documents, CloudFront ------------------------------------------------

@breach
def shared_documents(seeding):
    ssm = seeding.main.client("ssm", region_name=REGION)
    content = json.dumps({"schemaVersion": "2.2", "description": "restart", "mainSteps": [
        {"action": "aws:runShellScript", "name": "restart", "inputs": {"runCommand": ["systemctl restart app"]}}]})
    for name, accounts in (("breach-public-runbook", ["all"]), ("twin-partner-runbook", [OTHER])):
        ssm.create_document(Content=content, Name=name, DocumentType="Command")
        ssm.modify_document_permission(Name=name, PermissionType="Share", AccountIdsToAdd=accounts)
        seeding.expect("ssm_document_not_public", f"document/{name}", "alarm" if name.startswith("breach") else "ok")


@breach
def distributions(seeding):
    """A distribution whose bucket is gone, with no root object and plain
    HTTP allowed, beside one on the account's own bucket done right."""
    seeding.main.client("s3", region_name=SECOND_REGION).create_bucket(Bucket="twin-cdn-assets")
    cloudfront = seeding.main.client("cloudfront", region_name=SECOND_REGION)
    forward = {"QueryString": False, "Cookies": {"Forward": "none"}}
    for name, bucket, root, viewer in (("breach", "breach-deleted-assets", "", "allow-all"),
                                       ("twin", "twin-cdn-assets", "index.html", "redirect-to-https")):
        config = {"CallerReference": name, "Comment": name, "Enabled": True, "DefaultRootObject": root,
                  "Origins": {"Quantity": 1, "Items": [{"Id": "assets", "DomainName": f"{bucket}.s3.amazonaws.com",
                                                        "S3OriginConfig": {"OriginAccessIdentity": ""}}]},
                  "DefaultCacheBehavior": {"TargetOriginId": "assets", "ViewerProtocolPolicy": viewer, "MinTTL": 0,
                                           "ForwardedValues": forward}}
        distribution = cloudfront.create_distribution(DistributionConfig=config)["Distribution"]["Id"]
        for control in ("cloudfront_distribution_default_root_object", "cloudfront_distribution_s3_origin_exists",
                        "cloudfront_distribution_viewer_https"):
            seeding.expect(control, f"distribution/{distribution}", "alarm" if name == "breach" else "ok")


# --- detection: GuardDuty's protection plans, Inspector ---------------------------------

GUARDDUTY_PLANS = {"S3_DATA_EVENTS": "guardduty_s3_protection_enabled",
                   "EKS_AUDIT_LOGS": "guardduty_eks_audit_logs_enabled",
                   "EBS_MALWARE_PROTECTION": "guardduty_ec2_malware_protection_enabled",
                   "RDS_LOGIN_EVENTS": "guardduty_rds_protection_enabled",
                   "LAMBDA_NETWORK_LOGS": "guardduty_lambda_protection_enabled"}


@breach
def detection(seeding):
    """Every protection plan on in one region (the twin), off in the other;
    Inspector scanning in one region, turned off in the other."""
    for region, status in ((REGION, "ENABLED"), (SECOND_REGION, "DISABLED")):
        features = [{"Name": name, "Status": status} for name in GUARDDUTY_PLANS]
        features.append({"Name": "RUNTIME_MONITORING", "Status": status,
                         "AdditionalConfiguration": [{"Name": "EKS_ADDON_MANAGEMENT", "Status": status}]})
        seeding.main.client("guardduty", region_name=region).create_detector(Enable=True, Features=features)
        verdict = "ok" if status == "ENABLED" else "alarm"
        for control in (*GUARDDUTY_PLANS.values(), "guardduty_runtime_monitoring_enabled",
                        "guardduty_eks_runtime_monitoring_enabled"):
            seeding.expect(control, f"guardduty:{region}:{MAIN}:detector/", verdict)
    scan_types = ["EC2", "ECR", "LAMBDA", "LAMBDA_CODE"]
    seeding.main.client("inspector2", region_name=REGION).enable(accountIds=[MAIN], resourceTypes=scan_types)
    turned_off = seeding.main.client("inspector2", region_name=SECOND_REGION)
    turned_off.enable(accountIds=[MAIN], resourceTypes=scan_types)
    turned_off.disable(accountIds=[MAIN], resourceTypes=scan_types)
    for control in ("inspector_ec2_scanning_enabled", "inspector_ecr_scanning_enabled",
                    "inspector_lambda_scanning_enabled", "inspector_lambda_code_scanning_enabled"):
        seeding.expect(control, f"inspector2:{REGION}:{MAIN}", "ok")
        seeding.expect(control, f"inspector2:{SECOND_REGION}:{MAIN}", "alarm")


def _sessions(endpoint: str):
    main = boto3.Session(aws_access_key_id="AKIAIOSFODNN7EXAMPLE", aws_secret_access_key="breaches-secret",
                         region_name=SECOND_REGION)
    original = main.client
    main.client = lambda service, **kw: original(service, endpoint_url=endpoint, **kw)
    credentials = main.client("sts").assume_role(RoleArn=f"arn:aws:iam::{OTHER}:role/breaches",
                                                 RoleSessionName="seed")["Credentials"]
    other = boto3.Session(aws_access_key_id=credentials["AccessKeyId"],
                          aws_secret_access_key=credentials["SecretAccessKey"],
                          aws_session_token=credentials["SessionToken"], region_name=SECOND_REGION)
    other_original = other.client
    other.client = lambda service, **kw: other_original(service, endpoint_url=endpoint, **kw)
    return main, other, credentials


def seed(endpoint: str) -> dict:
    if not endpoint.startswith("http://"):
        raise SystemExit("seed_breaches: the endpoint must be a local http:// address of an AWS double")
    main, other, credentials = _sessions(endpoint)
    seeding = Seeding(main, other)
    for function in BREACHES:
        function(seeding)
    return {"expect": seeding.expected, "accounts": {"main": MAIN, "other": OTHER},
            "other_credentials": {key: credentials[key] for key in ("AccessKeyId", "SecretAccessKey", "SessionToken")}}


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: seed_breaches.py http://ENDPOINT:PORT")
    print(json.dumps(seed(sys.argv[1]), sort_keys=True))
