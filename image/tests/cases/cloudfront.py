"""CloudFront controls: distributions seeded in moto beside an S3 bucket of
the account; a bucket of another account (S3 denies its location) is
stubbed, since in moto every bucket is the account's own."""

from datetime import datetime, timezone

from cases import Case

ACCOUNT = "123456789012"
FORWARD_NOTHING = {"QueryString": False, "Cookies": {"Forward": "none"}}


def _behaviour(origin, policy, path=None) -> dict:
    behaviour = {"TargetOriginId": origin, "ViewerProtocolPolicy": policy, "MinTTL": 0,
                 "ForwardedValues": FORWARD_NOTHING}
    return dict(behaviour, PathPattern=path) if path else behaviour


def _distribution(cloudfront, reference, origins, viewer="redirect-to-https", root="", extra_behaviours=()) -> str:
    items = []
    for origin_id, domain in origins:
        origin = {"Id": origin_id, "DomainName": domain}
        if ".s3." in domain or domain.endswith(".s3.amazonaws.com"):
            origin["S3OriginConfig"] = {"OriginAccessIdentity": ""}
        else:
            origin["CustomOriginConfig"] = {"HTTPPort": 80, "HTTPSPort": 443, "OriginProtocolPolicy": "https-only"}
        items.append(origin)
    config = {"CallerReference": reference, "Comment": "=HYPERLINK(\"x\")", "Enabled": True, "DefaultRootObject": root,
              "Origins": {"Quantity": len(items), "Items": items},
              "DefaultCacheBehavior": _behaviour(origins[0][0], viewer)}
    if extra_behaviours:
        config["CacheBehaviors"] = {"Quantity": len(extra_behaviours), "Items": list(extra_behaviours)}
    return cloudfront.create_distribution(DistributionConfig=config)["Distribution"]["Id"]


def distributions(session) -> dict:
    """The account's distributions by role, as distribution ids."""
    session.client("s3", region_name="us-east-1").create_bucket(Bucket="site-assets")
    cloudfront = session.client("cloudfront", region_name="us-east-1")
    return {
        # Its own bucket, a root object, HTTPS only.
        "tidy": _distribution(cloudfront, "tidy", [("assets", "site-assets.s3.amazonaws.com")], root="index.html"),
        # A bucket deleted long ago, no root object, plain HTTP allowed.
        "dangling": _distribution(cloudfront, "dangling", [("old", "retired-assets.s3.eu-west-1.amazonaws.com")],
                                  viewer="allow-all"),
        # An application behind it answers "/" itself; one path still takes plain HTTP.
        "application": _distribution(cloudfront, "application", [("app", "api.example.com")],
                                     viewer="https-only",
                                     extra_behaviours=[_behaviour("app", "allow-all", "/legacy/*")]),
        # A website endpoint: it has its own index document, but its bucket is gone.
        "website": _distribution(cloudfront, "website", [("site", "old-site.s3-website-eu-west-1.amazonaws.com")]),
    }


def _expecting(control_verdicts):
    def seed(session):
        ids = distributions(session)
        return {f"distribution/{ids[role]}": status for role, status in control_verdicts.items()}
    return seed


# The bucket of another account: GetBucketLocation is denied, which shows
# the bucket exists. One that cannot be looked up at all is an error.
def _summary(distribution_id, domain) -> dict:
    return {"Id": distribution_id, "ARN": f"arn:aws:cloudfront::{ACCOUNT}:distribution/{distribution_id}",
            "Status": "Deployed", "LastModifiedTime": datetime(2025, 1, 1, tzinfo=timezone.utc),
            "DomainName": f"{distribution_id.lower()}.cloudfront.net", "Aliases": {"Quantity": 0},
            "Origins": {"Quantity": 1, "Items": [{"Id": "o", "DomainName": domain}]},
            "DefaultCacheBehavior": {"TargetOriginId": "o", "ViewerProtocolPolicy": "https-only"},
            "CacheBehaviors": {"Quantity": 0}, "CustomErrorResponses": {"Quantity": 0}, "Comment": "",
            "PriceClass": "PriceClass_All", "Enabled": True, "ViewerCertificate": {},
            "Restrictions": {"GeoRestriction": {"RestrictionType": "none", "Quantity": 0}}, "WebACLId": "",
            "HttpVersion": "http2", "IsIPV6Enabled": True, "Staging": False}


def _config(domain) -> dict:
    return {"DistributionConfig": {
        "CallerReference": "r", "Comment": "", "Enabled": True, "DefaultRootObject": "index.html",
        "Origins": {"Quantity": 1, "Items": [{"Id": "o", "DomainName": domain,
                                              "S3OriginConfig": {"OriginAccessIdentity": ""}}]},
        "DefaultCacheBehavior": {"TargetOriginId": "o", "ViewerProtocolPolicy": "https-only"}}, "ETag": "E1"}


PARTNER = "partner-media.s3.amazonaws.com"
THROTTLED = "busy-bucket.s3.amazonaws.com"
OTHER_ACCOUNTS = {
    "cloudfront": [
        ("list_distributions", {"DistributionList": {"Marker": "", "MaxItems": 100, "IsTruncated": False, "Quantity": 2,
                                                     "Items": [_summary("EPARTNER", PARTNER),
                                                               _summary("EBUSY", THROTTLED)]}}),
        ("get_distribution_config", _config(PARTNER), {"Id": "EPARTNER"}),
        ("get_distribution_config", _config(THROTTLED), {"Id": "EBUSY"}),
    ],
    "s3": [
        ("get_bucket_location", Exception("AccessDenied", "Access Denied"), {"Bucket": "partner-media"}),
        ("get_bucket_location", Exception("SlowDown", "Please reduce your request rate."), {"Bucket": "busy-bucket"}),
    ],
}

CASES = [
    Case("cloudfront_distribution_default_root_object", seed=_expecting(
        {"tidy": "ok", "dangling": "alarm", "application": "ok", "website": "ok"})),
    Case("cloudfront_distribution_s3_origin_exists", seed=_expecting(
        {"tidy": "ok", "dangling": "alarm", "website": "alarm"})),
    Case("cloudfront_distribution_s3_origin_exists", name="other-accounts", stubs=OTHER_ACCOUNTS,
         expect={"distribution/EPARTNER": "ok", "distribution/EBUSY": "error"}),
    Case("cloudfront_distribution_viewer_https", seed=_expecting(
        {"tidy": "ok", "dangling": "alarm", "application": "alarm", "website": "ok"})),
]
