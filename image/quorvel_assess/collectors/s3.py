"""S3 buckets and their data-protection settings.

ListBuckets answers for the whole account from any region, but every other
bucket call must go to the bucket's own region, so the bucket table records
each bucket's region and the tables that build on it call there. Each of
those tables holds one bucket API, so that a denied action (say
s3:GetBucketPolicy) breaks only the controls that read that setting.
"""

import json

from botocore.exceptions import ClientError

from . import resource_policy
from .table import GLOBAL, Table, columns

# ListBuckets returns each bucket's region only when the request has a
# parameter; a page size is one, and the largest page AWS allows.
LIST_PAGE_SIZE = 1000

# Locations that GetBucketLocation gives in a legacy form.
LEGACY_LOCATIONS = {None: "us-east-1", "": "us-east-1", "EU": "eu-west-1"}


def bucket_region(location) -> str:
    """The region of a bucket from its GetBucketLocation LocationConstraint."""
    return LEGACY_LOCATIONS.get(location, location)


def bucket_arn(fetch, name: str) -> str:
    return f"arn:{fetch.partition}:s3:::{name}"


def _locate(fetch, name: str):
    """The bucket's region, or None after noting why it could not be found."""
    try:
        location = fetch.client().get_bucket_location(Bucket=name).get("LocationConstraint")
    except ClientError as error:
        if error.response["Error"]["Code"] != "NoSuchBucket":  # deleted since the listing: nothing to assess
            fetch.resource_failed(bucket_arn(fetch, name), error)
        return None
    return bucket_region(location)


def buckets(fetch):
    # Where the listing leaves a bucket's region out, ask for it: bucket by
    # bucket, so these calls run side by side.
    def row(bucket):
        name = bucket["Name"]
        region = bucket.get("BucketRegion") or _locate(fetch, name)
        if region is None:
            return []
        return [{
            "name": name,
            "arn": bucket_arn(fetch, name),
            "bucket_region": region,
            "creation_date": bucket.get("CreationDate"),
        }]

    yield from fetch.each(fetch.paginate("list_buckets", "Buckets", PaginationConfig={"PageSize": LIST_PAGE_SIZE}), row)


def _each_bucket(fetch, operation: str, not_configured: str = ""):
    """(bucket row, response) for every bucket, the call made in the bucket's
    region; the response is None when AWS answers `not_configured`. A bucket
    deleted since the listing is left out; any other failure is noted
    against that bucket alone."""
    def call(bucket):
        client = fetch.client("s3", bucket["bucket_region"])
        try:
            response = getattr(client, operation)(Bucket=bucket["name"])
        except ClientError as error:
            code = error.response["Error"]["Code"]
            if code == not_configured:
                return [(bucket, None)]
            if code != "NoSuchBucket":
                fetch.resource_failed(bucket["arn"], error, region=bucket["bucket_region"])
            return []
        return [(bucket, response)]

    yield from fetch.each(fetch.parent_rows, call)


def _bucket_fields(bucket) -> dict:
    return {"name": bucket["name"], "arn": bucket["arn"], "bucket_region": bucket["bucket_region"]}


def public_access_blocks(fetch):
    for bucket, response in _each_bucket(fetch, "get_public_access_block", "NoSuchPublicAccessBlockConfiguration"):
        settings = (response or {}).get("PublicAccessBlockConfiguration") or {}
        yield dict(_bucket_fields(bucket), configured=response is not None,
                   block_public_acls=bool(settings.get("BlockPublicAcls")),
                   ignore_public_acls=bool(settings.get("IgnorePublicAcls")),
                   block_public_policy=bool(settings.get("BlockPublicPolicy")),
                   restrict_public_buckets=bool(settings.get("RestrictPublicBuckets")))


def policies(fetch):
    for bucket, response in _each_bucket(fetch, "get_bucket_policy", "NoSuchBucketPolicy"):
        policy = None
        if response is not None:
            try:
                policy = json.loads(response["Policy"])
            except (ValueError, TypeError) as error:
                fetch.resource_failed(bucket["arn"], error)
                continue
        yield dict(_bucket_fields(bucket), has_policy=policy is not None, policy=policy,
                   statements=resource_policy.statements(policy),
                   public_statements=resource_policy.public_statements(policy))


def acls(fetch):
    for bucket, response in _each_bucket(fetch, "get_bucket_acl"):
        yield dict(_bucket_fields(bucket), owner_id=(response.get("Owner") or {}).get("ID"),
                   grants=response.get("Grants", []))


def ownership_controls(fetch):
    for bucket, response in _each_bucket(fetch, "get_bucket_ownership_controls", "OwnershipControlsNotFoundError"):
        rules = ((response or {}).get("OwnershipControls") or {}).get("Rules") or []
        yield dict(_bucket_fields(bucket), object_ownership=rules[0].get("ObjectOwnership") if rules else None)


def encryption(fetch):
    for bucket, response in _each_bucket(fetch, "get_bucket_encryption",
                                         "ServerSideEncryptionConfigurationNotFoundError"):
        rules = ((response or {}).get("ServerSideEncryptionConfiguration") or {}).get("Rules") or []
        default = rules[0].get("ApplyServerSideEncryptionByDefault", {}) if rules else {}
        yield dict(_bucket_fields(bucket), configured=bool(rules), sse_algorithm=default.get("SSEAlgorithm"),
                   kms_master_key_id=default.get("KMSMasterKeyID"),
                   bucket_key_enabled=rules[0].get("BucketKeyEnabled") if rules else None, rules=rules)


def versioning(fetch):
    for bucket, response in _each_bucket(fetch, "get_bucket_versioning"):
        # A bucket that never had versioning gives neither field.
        yield dict(_bucket_fields(bucket), status=response.get("Status") or "Disabled",
                   mfa_delete=response.get("MFADelete") or "Disabled")


def logging(fetch):
    for bucket, response in _each_bucket(fetch, "get_bucket_logging"):
        target = response.get("LoggingEnabled") or {}
        yield dict(_bucket_fields(bucket), logging_enabled=bool(target),
                   target_bucket=target.get("TargetBucket"), target_prefix=target.get("TargetPrefix"))


BUCKET = ("name", "arn", "bucket_region")


def _bucket_table(name, fetch, calls, description, *specs):
    return Table(name=name, service="s3", scope=GLOBAL, parent="aws_s3_bucket", description=description,
                 columns=columns(*BUCKET, *specs), fetch=fetch, calls=calls)


TABLES = [
    Table(
        name="aws_s3_bucket",
        service="s3",
        scope=GLOBAL,
        description="Every bucket of the account and the region it lives in (bucket_region).",
        columns=columns(*BUCKET, ("creation_date", "timestamptz")),
        fetch=buckets,
        calls=("ListBuckets", "GetBucketLocation"),
    ),
    _bucket_table("aws_s3_bucket_public_access_block", public_access_blocks, ("GetPublicAccessBlock",),
                  "Each bucket's own public access block; configured is false when it has none.",
                  ("configured", "boolean"), ("block_public_acls", "boolean"), ("ignore_public_acls", "boolean"),
                  ("block_public_policy", "boolean"), ("restrict_public_buckets", "boolean")),
    _bucket_table("aws_s3_bucket_policy", policies, ("GetBucketPolicy",),
                  "Each bucket's policy (null without one), its statements, always as a list, and those that "
                  "let anyone act (before RestrictPublicBuckets, which the public access block tables hold).",
                  ("has_policy", "boolean"), ("policy", "jsonb"), ("statements", "jsonb"),
                  ("public_statements", "jsonb")),
    _bucket_table("aws_s3_bucket_acl", acls, ("GetBucketAcl",),
                  "Each bucket's access control list: its owner and grants.",
                  "owner_id", ("grants", "jsonb")),
    _bucket_table("aws_s3_bucket_ownership_controls", ownership_controls, ("GetBucketOwnershipControls",),
                  "Each bucket's object ownership (BucketOwnerEnforced disables ACLs); null when not set.",
                  "object_ownership"),
    _bucket_table("aws_s3_bucket_encryption", encryption, ("GetBucketEncryption",),
                  "Each bucket's default encryption: the first rule's algorithm and key, and all rules.",
                  ("configured", "boolean"), "sse_algorithm", "kms_master_key_id", ("bucket_key_enabled", "boolean"),
                  ("rules", "jsonb")),
    _bucket_table("aws_s3_bucket_versioning", versioning, ("GetBucketVersioning",),
                  "Each bucket's versioning status (Enabled, Suspended or Disabled) and MFA delete.",
                  "status", "mfa_delete"),
    _bucket_table("aws_s3_bucket_logging", logging, ("GetBucketLogging",),
                  "Each bucket's server access logging and where the logs go.",
                  ("logging_enabled", "boolean"), "target_bucket", "target_prefix"),
]
