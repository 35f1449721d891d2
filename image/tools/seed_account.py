#!/usr/bin/python3
"""Seeds an AWS double (a moto server) with a small, realistic account:
for each control family, resources that pass and resources that fail, in
two regions. Prints the identifiers it made as one JSON object, so that a
test can name the verdicts it expects for them.

    python3 seed_account.py http://ENDPOINT:PORT

Used by the end-to-end tests and by scripts/demo. Never point it at AWS: it
refuses any endpoint that is not a plain http:// address.
"""

import json
import sys

import boto3

REGIONS = ("eu-west-1", "us-east-1")
SEEDERS = []


def seeder(function):
    SEEDERS.append(function)
    return function


@seeder
def security_groups(session, made):
    for region, name, cidr in (("eu-west-1", "web-ssh-open", "0.0.0.0/0"), ("us-east-1", "office-ssh", "203.0.113.0/24")):
        ec2 = session.client("ec2", region_name=region)
        group = ec2.create_security_group(GroupName=name, Description=f"SSH from {cidr}")["GroupId"]
        ec2.authorize_security_group_ingress(GroupId=group, IpPermissions=[
            {"IpProtocol": "tcp", "FromPort": 22, "ToPort": 22, "IpRanges": [{"CidrIp": cidr}]}])
        made[f"sg_{name}"] = group


@seeder
def iam_users(session, made):
    iam = session.client("iam")
    for name, mfa in (("alice", True), ("bob", False)):
        iam.create_user(UserName=name)
        iam.create_login_profile(UserName=name, Password="Demo-Password-1!")
        if mfa:
            serial = iam.create_virtual_mfa_device(VirtualMFADeviceName=name)["VirtualMFADevice"]["SerialNumber"]
            iam.enable_mfa_device(UserName=name, SerialNumber=serial, AuthenticationCode1="123456",
                                  AuthenticationCode2="654321")
        made[f"user_{name}"] = f"user/{name}"
    iam.create_user(UserName="ci-deployer")
    iam.create_access_key(UserName="ci-deployer")
    made["user_ci-deployer"] = "user/ci-deployer"


@seeder
def buckets(session, made):
    """A bucket shared with the world by its policy, and a private one."""
    s3 = session.client("s3", region_name="eu-west-1")
    for name in ("demo-public-assets", "demo-private-records"):
        s3.create_bucket(Bucket=name, CreateBucketConfiguration={"LocationConstraint": "eu-west-1"})
        made[f"bucket_{name}"] = name
    s3.put_bucket_policy(Bucket="demo-public-assets", Policy=json.dumps({
        "Version": "2012-10-17",
        "Statement": [{"Effect": "Allow", "Principal": "*", "Action": "s3:GetObject",
                       "Resource": "arn:aws:s3:::demo-public-assets/*"}]}))
    s3.put_public_access_block(Bucket="demo-private-records", PublicAccessBlockConfiguration={
        "BlockPublicAcls": True, "IgnorePublicAcls": True, "BlockPublicPolicy": True, "RestrictPublicBuckets": True})
    s3.put_bucket_policy(Bucket="demo-private-records", Policy=json.dumps({
        "Version": "2012-10-17",
        "Statement": [{"Effect": "Deny", "Principal": "*", "Action": "s3:*",
                       "Resource": ["arn:aws:s3:::demo-private-records", "arn:aws:s3:::demo-private-records/*"],
                       "Condition": {"Bool": {"aws:SecureTransport": "false"}}}]}))


@seeder
def volumes(session, made):
    for region, encrypted in (("eu-west-1", False), ("us-east-1", True)):
        ec2 = session.client("ec2", region_name=region)
        volume = ec2.create_volume(AvailabilityZone=f"{region}a", Size=8, Encrypted=encrypted)["VolumeId"]
        made[f"volume_{'encrypted' if encrypted else 'plain'}"] = volume


@seeder
def keys(session, made):
    kms = session.client("kms", region_name="eu-west-1")
    for name, rotate in (("rotating", True), ("static", False)):
        key = kms.create_key(Description=f"demo {name} key")["KeyMetadata"]["KeyId"]
        if rotate:
            kms.enable_key_rotation(KeyId=key)
        made[f"key_{name}"] = key


@seeder
def queues(session, made):
    sqs = session.client("sqs", region_name="us-east-1")
    for name, public in (("demo-open-queue", True), ("demo-orders", False)):
        url = sqs.create_queue(QueueName=name)["QueueUrl"]
        arn = sqs.get_queue_attributes(QueueUrl=url, AttributeNames=["QueueArn"])["Attributes"]["QueueArn"]
        principal = "*" if public else {"AWS": "arn:aws:iam::123456789012:root"}
        sqs.set_queue_attributes(QueueUrl=url, Attributes={"Policy": json.dumps({
            "Version": "2012-10-17",
            "Statement": [{"Effect": "Allow", "Principal": principal, "Action": "sqs:SendMessage", "Resource": arn}]})})
        made[f"queue_{name}"] = name


@seeder
def secrets(session, made):
    secretsmanager = session.client("secretsmanager", region_name="eu-west-1")
    arn = secretsmanager.create_secret(Name="demo/database-password", SecretString="not-a-real-password")["ARN"]
    made["secret_unrotated"] = "demo/database-password"
    return arn


def seed(endpoint: str) -> dict:
    if not endpoint.startswith("http://"):
        raise SystemExit("seed_account: the endpoint must be a local http:// address of an AWS double")
    session = boto3.Session(aws_access_key_id="AKIAIOSFODNN7EXAMPLE", aws_secret_access_key="demo-secret",
                            region_name="us-east-1")
    original_client = session.client
    session.client = lambda service, **kw: original_client(service, endpoint_url=endpoint, **kw)
    made = {}
    for function in SEEDERS:
        function(session, made)
    return made


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: seed_account.py http://ENDPOINT:PORT")
    print(json.dumps(seed(sys.argv[1]), sort_keys=True))
