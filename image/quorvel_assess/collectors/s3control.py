"""S3 account settings and access points: the public access block that
covers every bucket of the account, present and future, and each access
point's own block.

An access point is a second door to a bucket, with a policy of its own. Its
public access block is set when it is created and can never be changed, so
an access point made without one stays open to whatever its policy allows.
"""

from botocore.exceptions import ClientError

from .table import GLOBAL, REGIONAL, Table, columns


def account_public_access_block(fetch):
    try:
        response = fetch.client().get_public_access_block(AccountId=fetch.account_id)
    except ClientError as error:
        if error.response["Error"]["Code"] != "NoSuchPublicAccessBlockConfiguration":
            raise
        response = None
    settings = (response or {}).get("PublicAccessBlockConfiguration") or {}
    yield {
        "arn": f"arn:{fetch.partition}:s3::{fetch.account_id}",
        "configured": response is not None,
        "block_public_acls": bool(settings.get("BlockPublicAcls")),
        "ignore_public_acls": bool(settings.get("IgnorePublicAcls")),
        "block_public_policy": bool(settings.get("BlockPublicPolicy")),
        "restrict_public_buckets": bool(settings.get("RestrictPublicBuckets")),
    }


def _access_point_summaries(client, account_id):
    token = None
    while True:
        params = {"AccountId": account_id}
        if token:
            params["NextToken"] = token
        page = client.list_access_points(**params)
        yield from page.get("AccessPointList") or []
        token = page.get("NextToken")
        if not token:
            return


def access_points(fetch):
    client = fetch.client()

    def row(summary):
        name = summary["Name"]
        arn = summary.get("AccessPointArn") or fetch.arn("s3", f"accesspoint/{name}")
        try:
            point = client.get_access_point(AccountId=fetch.account_id, Name=name)
        except ClientError as error:
            if error.response["Error"]["Code"] != "NoSuchAccessPoint":  # deleted since the listing
                fetch.resource_failed(arn, error)
            return []
        settings = point.get("PublicAccessBlockConfiguration") or {}
        return [{
            "name": name,
            "arn": arn,
            "bucket": point.get("Bucket") or summary.get("Bucket"),
            "bucket_account_id": point.get("BucketAccountId") or summary.get("BucketAccountId"),
            "network_origin": point.get("NetworkOrigin") or summary.get("NetworkOrigin"),
            "vpc_id": (point.get("VpcConfiguration") or {}).get("VpcId"),
            "block_public_acls": bool(settings.get("BlockPublicAcls")),
            "ignore_public_acls": bool(settings.get("IgnorePublicAcls")),
            "block_public_policy": bool(settings.get("BlockPublicPolicy")),
            "restrict_public_buckets": bool(settings.get("RestrictPublicBuckets")),
            "creation_date": point.get("CreationDate"),
        }]

    yield from fetch.each(_access_point_summaries(client, fetch.account_id), row)


TABLES = [
    Table(
        name="aws_s3_account_public_access_block",
        service="s3control",
        scope=GLOBAL,
        description="The account's S3 public access block (one row); configured is false when none is set.",
        columns=columns("arn", ("configured", "boolean"), ("block_public_acls", "boolean"),
                        ("ignore_public_acls", "boolean"), ("block_public_policy", "boolean"),
                        ("restrict_public_buckets", "boolean")),
        fetch=account_public_access_block,
        calls=("GetPublicAccessBlock",),
    ),
    Table(
        name="aws_s3_access_point",
        service="s3control",
        scope=REGIONAL,
        description="The region's S3 access points: bucket, network origin (Internet or VPC) and the access "
                    "point's own public access block settings.",
        columns=columns("name", "arn", "bucket", "bucket_account_id", "network_origin", "vpc_id",
                        ("block_public_acls", "boolean"), ("ignore_public_acls", "boolean"),
                        ("block_public_policy", "boolean"), ("restrict_public_buckets", "boolean"),
                        ("creation_date", "timestamptz")),
        fetch=access_points,
        calls=("ListAccessPoints", "GetAccessPoint"),
    ),
]
