#!/usr/bin/python3
"""Seeds an AWS double with a large account for the benchmark: IAM users and
roles, S3 buckets, security groups, instances, EBS volumes and snapshots,
spread over four regions, about `--resources` in all.

    python3 seed_scale.py http://ENDPOINT:PORT --resources 10000

Prints what it made, per kind, as one JSON object.
"""

import argparse
import json
from concurrent.futures import ThreadPoolExecutor

import boto3

REGIONS = ("eu-west-1", "us-east-1", "us-west-2", "ap-southeast-2")
# Shares of the total, per kind of resource.
MIX = {"iam_user": 0.20, "iam_role": 0.10, "s3_bucket": 0.08, "security_group": 0.24,
       "instance": 0.24, "volume": 0.10, "snapshot": 0.04}
TRUST = json.dumps({"Version": "2012-10-17", "Statement": [
    {"Effect": "Allow", "Principal": {"Service": "ec2.amazonaws.com"}, "Action": "sts:AssumeRole"}]})


def clients(endpoint):
    session = boto3.Session(aws_access_key_id="AKIAIOSFODNN7EXAMPLE", aws_secret_access_key="bench",
                            region_name="us-east-1")
    return lambda service, region="us-east-1": session.client(service, region_name=region, endpoint_url=endpoint)


def spread(total: int):
    """`total` items over the regions, as (region, index) pairs."""
    return [(REGIONS[i % len(REGIONS)], i) for i in range(total)]


def seed(endpoint: str, resources: int) -> dict:
    client = clients(endpoint)
    counts = {kind: max(1, int(resources * share)) for kind, share in MIX.items()}
    iam, s3 = client("iam"), client("s3")
    per_region = {r: {"ec2": client("ec2", r), "s3": client("s3", r)} for r in REGIONS}
    # The double runs without its catalogue of public images (whose snapshots
    # it would count as the account's); any image id starts an instance.
    images = {r: "ami-12c6146b" for r in REGIONS}

    def user(i):
        iam.create_user(UserName=f"bench-user-{i:05d}")

    def role(i):
        iam.create_role(RoleName=f"bench-role-{i:05d}", AssumeRolePolicyDocument=TRUST)

    def bucket(item):
        region, i = item
        config = {} if region == "us-east-1" else {"CreateBucketConfiguration": {"LocationConstraint": region}}
        per_region[region]["s3"].create_bucket(Bucket=f"bench-bucket-{i:05d}", **config)

    def group(item):
        region, i = item
        ec2 = per_region[region]["ec2"]
        group_id = ec2.create_security_group(GroupName=f"bench-sg-{i:05d}", Description="bench")["GroupId"]
        if i % 10 == 0:
            ec2.authorize_security_group_ingress(GroupId=group_id, IpPermissions=[
                {"IpProtocol": "tcp", "FromPort": 22, "ToPort": 22, "IpRanges": [{"CidrIp": "0.0.0.0/0"}]}])

    def instances(region, count):
        ec2 = per_region[region]["ec2"]
        while count > 0:
            batch = min(count, 100)
            ec2.run_instances(ImageId=images[region], MinCount=batch, MaxCount=batch, InstanceType="t3.micro")
            count -= batch

    def volume(item):
        region, i = item
        ec2 = per_region[region]["ec2"]
        volume_id = ec2.create_volume(AvailabilityZone=f"{region}a", Size=8, Encrypted=i % 3 != 0)["VolumeId"]
        return region, volume_id

    with ThreadPoolExecutor(max_workers=16) as pool:
        list(pool.map(user, range(counts["iam_user"])))
        list(pool.map(role, range(counts["iam_role"])))
        list(pool.map(bucket, spread(counts["s3_bucket"])))
        list(pool.map(group, spread(counts["security_group"])))
        share = counts["instance"] // len(REGIONS)
        list(pool.map(lambda r: instances(r, share), REGIONS))
        volumes = list(pool.map(volume, spread(counts["volume"])))
        list(pool.map(lambda v: per_region[v[0]]["ec2"].create_snapshot(VolumeId=v[1]),
                      volumes[:counts["snapshot"]]))
    counts["instance"] = share * len(REGIONS)
    counts["total"] = sum(counts.values())
    return counts


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("endpoint")
    parser.add_argument("--resources", type=int, default=10000)
    args = parser.parse_args()
    if not args.endpoint.startswith("http://"):
        raise SystemExit("seed_scale: the endpoint must be a local http:// address of an AWS double")
    print(json.dumps(seed(args.endpoint, args.resources), sort_keys=True))
