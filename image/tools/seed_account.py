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
