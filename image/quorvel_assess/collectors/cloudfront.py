"""CloudFront: the account's distributions, what they serve and how, and
whether each S3 bucket they take content from exists.

CloudFront is global: collected once. A distribution's summary lacks its
default root object, so each distribution's configuration is asked for.

An origin that names an S3 bucket nobody owns any longer is a standing
invitation: whoever creates a bucket of that name serves content under the
account's domain. Each origin bucket is looked up with GetBucketLocation,
which S3 answers for any name: the bucket's region (a bucket of this
account), AccessDenied (a bucket of another account: only the owner may
ask; or a permission missing here) or NoSuchBucket (nobody's). It needs no permission beyond the one the
bucket inventory uses already; HeadBucket would need s3:ListBucket, which
would let the assessment list every bucket's object names.
"""

import re

from botocore.exceptions import ClientError

from .table import GLOBAL, Table, columns

# The host names of S3's REST endpoints (bucket.s3.amazonaws.com,
# bucket.s3.REGION.amazonaws.com, bucket.s3-REGION.amazonaws.com, the
# dual-stack form) and of its website endpoints (bucket.s3-website-REGION…
# or bucket.s3-website.REGION…), from S3's endpoint documentation.
REGION = r"(?:[a-z]{2}(?:-[a-z]+)+-\d+|external-1)"
S3_REST_HOST = re.compile(rf"^(?P<bucket>[a-z0-9][a-z0-9.-]*?)\.s3(?:\.dualstack)?(?:[.-](?P<region>{REGION}))?"
                          r"\.amazonaws\.com(?:\.cn)?\.?$")
S3_WEBSITE_HOST = re.compile(rf"^(?P<bucket>[a-z0-9][a-z0-9.-]*?)\.s3-website[.-](?P<region>{REGION})"
                             r"\.amazonaws\.com(?:\.cn)?\.?$")
# Where the bucket is looked up when the host name does not say its region:
# S3 answers GetBucketLocation from there for a bucket of any region.
DEFAULT_S3_REGION = "us-east-1"
BUCKET_MISSING = {"NoSuchBucket"}
BUCKET_ELSEWHERE = {"AccessDenied"}


def s3_origin(domain_name: str) -> dict:
    """What an origin's host name says: kind ("s3", "s3-website" or
    "custom"), and for S3 the bucket and, where the name holds it, region."""
    host = (domain_name or "").lower()
    for kind, pattern in (("s3-website", S3_WEBSITE_HOST), ("s3", S3_REST_HOST)):
        match = pattern.match(host)
        if match:
            region = match.group("region")
            return {"kind": kind, "bucket": match.group("bucket"),
                    "bucket_region": DEFAULT_S3_REGION if region in (None, "external-1") else region}
    return {"kind": "custom", "bucket": None, "bucket_region": None}


def _items(container) -> list:
    return (container or {}).get("Items") or []


def _origins(config) -> list:
    origins = []
    for origin in _items(config.get("Origins")):
        custom = origin.get("CustomOriginConfig") or {}
        origins.append({
            "id": origin.get("Id"),
            "domain_name": origin.get("DomainName"),
            **s3_origin(origin.get("DomainName")),
            "origin_protocol_policy": custom.get("OriginProtocolPolicy"),
            "origin_access_control_id": origin.get("OriginAccessControlId") or None,
            "origin_access_identity": (origin.get("S3OriginConfig") or {}).get("OriginAccessIdentity") or None,
        })
    return origins


def _target_kinds(config, origins, target_id) -> list:
    """The kinds of origin a behaviour's target stands for: the origin's
    own, or those of each member of an origin group."""
    by_id = {o["id"]: o["kind"] for o in origins}
    if target_id in by_id:
        return [by_id[target_id]]
    for group in _items(config.get("OriginGroups")):
        if group.get("Id") == target_id:
            members = [m.get("OriginId") for m in _items(group.get("Members"))]
            return sorted({by_id[m] for m in members if m in by_id})
    return []


def _viewer_protocols(config) -> list:
    default = config.get("DefaultCacheBehavior") or {}
    behaviours = [{"path_pattern": "*", "viewer_protocol_policy": default.get("ViewerProtocolPolicy")}]
    for behaviour in _items(config.get("CacheBehaviors")):
        behaviours.append({"path_pattern": behaviour.get("PathPattern"),
                           "viewer_protocol_policy": behaviour.get("ViewerProtocolPolicy")})
    return behaviours


def _summaries(fetch):
    paginator = fetch.client().get_paginator("list_distributions")
    for page in paginator.paginate():
        yield from _items(page.get("DistributionList"))


def distributions(fetch):
    client = fetch.client()

    def row(summary):
        distribution_id = summary["Id"]
        arn = summary.get("ARN") or f"arn:{fetch.partition}:cloudfront::{fetch.account_id}:distribution/{distribution_id}"
        try:
            config = client.get_distribution_config(Id=distribution_id)["DistributionConfig"]
        except ClientError as error:
            if error.response["Error"]["Code"] != "NoSuchDistribution":  # deleted since the listing
                fetch.resource_failed(arn, error)
            return []
        origins = _origins(config)
        default = config.get("DefaultCacheBehavior") or {}
        certificate = config.get("ViewerCertificate") or {}
        return [{
            "id": distribution_id,
            "arn": arn,
            "domain_name": summary.get("DomainName"),
            "status": summary.get("Status"),
            "enabled": bool(config.get("Enabled")),
            "aliases": _items(config.get("Aliases")),
            "default_root_object": config.get("DefaultRootObject") or None,
            "origins": origins,
            "default_origin_kinds": _target_kinds(config, origins, default.get("TargetOriginId")),
            "viewer_protocol_policies": _viewer_protocols(config),
            "minimum_protocol_version": certificate.get("MinimumProtocolVersion"),
            "web_acl_id": config.get("WebACLId") or None,
            "logging_enabled": bool((config.get("Logging") or {}).get("Enabled")),
        }]

    yield from fetch.each(_summaries(fetch), row)


def s3_origin_buckets(fetch):
    """Each S3 bucket a distribution takes content from, and whether S3
    knows a bucket of that name."""
    def probe(origin):
        distribution, item = origin
        client = fetch.client("s3", item["bucket_region"])
        row = {"distribution_id": distribution["id"], "distribution_arn": distribution["arn"],
               "origin_id": item["id"], "domain_name": item["domain_name"], "origin_kind": item["kind"],
               "bucket_name": item["bucket"]}
        try:
            client.get_bucket_location(Bucket=item["bucket"])
        except ClientError as error:
            code = error.response["Error"]["Code"]
            if code in BUCKET_MISSING:
                return [dict(row, bucket_exists=False, answer=f"S3 has no bucket of this name ({code})")]
            if code in BUCKET_ELSEWHERE:
                answer = (f"the bucket exists, but S3 denied its location ({code}): another account's bucket, "
                          "or this identity lacks s3:GetBucketLocation")
                return [dict(row, bucket_exists=True, answer=answer)]
            fetch.resource_failed(distribution["arn"], error)
            return []
        return [dict(row, bucket_exists=True, answer="the bucket exists in this account")]

    origins = [(d, o) for d in fetch.parent_rows for o in d["origins"] or [] if o.get("bucket")]
    yield from fetch.each(origins, probe)


TABLES = [
    Table(
        name="aws_cloudfront_distribution",
        service="cloudfront",
        scope=GLOBAL,
        description="CloudFront distributions: default root object, origins (kind s3, s3-website or custom, and "
                    "the bucket an S3 origin names), the kinds of origin the default behaviour serves from, and "
                    "each behaviour's viewer protocol policy.",
        columns=columns("id", "arn", "domain_name", "status", ("enabled", "boolean"), ("aliases", "text[]"),
                        "default_root_object", ("origins", "jsonb"), ("default_origin_kinds", "text[]"),
                        ("viewer_protocol_policies", "jsonb"), "minimum_protocol_version", "web_acl_id",
                        ("logging_enabled", "boolean")),
        fetch=distributions,
        calls=("ListDistributions", "GetDistributionConfig"),
    ),
    Table(
        name="aws_cloudfront_s3_origin",
        service="cloudfront",
        scope=GLOBAL,
        parent="aws_cloudfront_distribution",
        description="Each S3 bucket a distribution's origins name, and whether S3 knows a bucket of that name "
                    "(bucket_exists; answer says what S3 said).",
        columns=columns("distribution_id", "distribution_arn", "origin_id", "domain_name", "origin_kind",
                        "bucket_name", ("bucket_exists", "boolean"), "answer"),
        fetch=s3_origin_buckets,
        calls=("s3:GetBucketLocation",),
    ),
]
