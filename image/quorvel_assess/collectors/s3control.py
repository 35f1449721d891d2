"""S3 account settings: the public access block that covers every bucket
of the account, present and future."""

from botocore.exceptions import ClientError

from .table import GLOBAL, Table, columns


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
]
