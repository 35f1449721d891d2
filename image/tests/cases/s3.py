import json

from cases import Case

ACCOUNT = "123456789012"
ALL_BLOCKED = {"BlockPublicAcls": True, "IgnorePublicAcls": True, "BlockPublicPolicy": True,
               "RestrictPublicBuckets": True}


def _bucket(session, name, region="eu-west-1"):
    s3 = session.client("s3", region_name=region)
    if region == "us-east-1":
        s3.create_bucket(Bucket=name)
    else:
        s3.create_bucket(Bucket=name, CreateBucketConfiguration={"LocationConstraint": region})
    return s3


def _block(s3, name, **settings):
    s3.put_public_access_block(Bucket=name, PublicAccessBlockConfiguration={
        key: settings.get(key, False) for key in ALL_BLOCKED})


def _policy(s3, name, *statements):
    s3.put_bucket_policy(Bucket=name, Policy=json.dumps({"Version": "2012-10-17", "Statement": list(statements)}))


def _account_block(session, **settings):
    session.client("s3control", region_name="us-east-1").put_public_access_block(
        AccountId=ACCOUNT, PublicAccessBlockConfiguration={key: settings.get(key, False) for key in ALL_BLOCKED})


def account_blocked(session):
    _account_block(session, **ALL_BLOCKED)
    return {f"arn:aws:s3::{ACCOUNT}": "ok"}


def account_partly_blocked(session):
    _account_block(session, BlockPublicAcls=True, IgnorePublicAcls=True, BlockPublicPolicy=True)
    return {f"arn:aws:s3::{ACCOUNT}": "alarm"}


def account_not_blocked(session):
    return {f"arn:aws:s3::{ACCOUNT}": "alarm"}


def bucket_blocks(session):
    # The account turns two settings on; a bucket that turns on the other
    # two is covered by both together.
    _account_block(session, IgnorePublicAcls=True, RestrictPublicBuckets=True)
    full = _bucket(session, "pab-full")
    _block(full, "pab-full", **ALL_BLOCKED)
    mixed = _bucket(session, "pab-mixed", "us-east-1")
    _block(mixed, "pab-mixed", BlockPublicAcls=True, BlockPublicPolicy=True)
    partial = _bucket(session, "pab-partial")
    _block(partial, "pab-partial", BlockPublicAcls=True)
    _bucket(session, "pab-none", "us-east-1")
    return {":::pab-full": "ok", ":::pab-mixed": "ok", ":::pab-partial": "alarm", ":::pab-none": "alarm"}


def _allow_everyone(name, action="s3:GetObject", principal="*", **extra):
    return dict({"Sid": "Everyone", "Effect": "Allow", "Principal": principal, "Action": action,
                 "Resource": f"arn:aws:s3:::{name}/*"}, **extra)


def public_policies(session):
    s3 = _bucket(session, "open-read")
    _policy(s3, "open-read", _allow_everyone("open-read"))
    # One statement as an object, not a list; the principal as {"AWS": ["*"]}.
    s3 = _bucket(session, "open-list", "us-east-1")
    s3.put_bucket_policy(Bucket="open-list", Policy=json.dumps({"Version": "2012-10-17", "Statement": _allow_everyone(
        "open-list", action=["s3:ListBucket", "s3:PutObject"], principal={"AWS": ["*"]}, Sid="it's \"open\"; --")}))
    s3 = _bucket(session, "org-only")
    _policy(s3, "org-only", _allow_everyone("org-only", Condition={"StringEquals": {"aws:PrincipalOrgID": "o-abc123"}}))
    s3 = _bucket(session, "endpoint-only")
    _policy(s3, "endpoint-only", _allow_everyone(
        "endpoint-only", Condition={"ForAnyValue:StringEquals": {"AWS:SourceVpce": ["vpce-1a2b3c4d"]}}))
    s3 = _bucket(session, "not-org")
    _policy(s3, "not-org", _allow_everyone("not-org", Condition={"StringNotEquals": {"aws:PrincipalOrgID": "o-abc"}}))
    s3 = _bucket(session, "if-exists")
    _policy(s3, "if-exists", _allow_everyone(
        "if-exists", Condition={"StringEqualsIfExists": {"aws:SourceVpce": "vpce-1a2b3c4d"}}))
    s3 = _bucket(session, "referer")
    _policy(s3, "referer", _allow_everyone("referer", Condition={"StringLike": {"aws:Referer": "https://example.com/*"}}))
    s3 = _bucket(session, "any-address")
    _policy(s3, "any-address", _allow_everyone("any-address", Condition={"IpAddress": {"aws:SourceIp": "0.0.0.0/0"}}))
    s3 = _bucket(session, "office-address")
    _policy(s3, "office-address", _allow_everyone(
        "office-address", Condition={"IpAddress": {"aws:SourceIp": ["203.0.113.0/24"]}}))
    s3 = _bucket(session, "everyone-but")
    _policy(s3, "everyone-but", {"Effect": "Allow", "NotPrincipal": {"AWS": "arn:aws:iam::111122223333:root"},
                                 "Action": "s3:GetObject", "Resource": "arn:aws:s3:::everyone-but/*"})
    s3 = _bucket(session, "other-account")
    _policy(s3, "other-account", _allow_everyone("other-account", principal={"AWS": "arn:aws:iam::111122223333:root"}))
    s3 = _bucket(session, "restricted-by-block")
    _policy(s3, "restricted-by-block", _allow_everyone("restricted-by-block"))
    _block(s3, "restricted-by-block", RestrictPublicBuckets=True)
    _bucket(session, "no-policy")
    return {":::open-read": "alarm", ":::open-list": "alarm", ":::org-only": "ok", ":::endpoint-only": "ok",
            ":::not-org": "alarm", ":::if-exists": "alarm", ":::referer": "alarm", ":::any-address": "alarm",
            ":::office-address": "ok", ":::everyone-but": "alarm", ":::other-account": "ok", ":::restricted-by-block": "ok", ":::no-policy": "ok"}


def account_restricts_public_policies(session):
    s3 = _bucket(session, "open-but-account-restricts")
    _policy(s3, "open-but-account-restricts", _allow_everyone("open-but-account-restricts"))
    _account_block(session, RestrictPublicBuckets=True)
    return {":::open-but-account-restricts": "ok"}


def _ownership(s3, name, setting):
    s3.put_bucket_ownership_controls(Bucket=name, OwnershipControls={"Rules": [{"ObjectOwnership": setting}]})


def public_acls(session):
    s3 = _bucket(session, "acl-public-read")
    _ownership(s3, "acl-public-read", "ObjectWriter")
    s3.put_bucket_acl(Bucket="acl-public-read", ACL="public-read")
    s3 = _bucket(session, "acl-any-account", "us-east-1")
    _ownership(s3, "acl-any-account", "BucketOwnerPreferred")
    s3.put_bucket_acl(Bucket="acl-any-account", ACL="authenticated-read")
    s3 = _bucket(session, "acl-ignored")
    _ownership(s3, "acl-ignored", "ObjectWriter")
    s3.put_bucket_acl(Bucket="acl-ignored", ACL="public-read")
    _block(s3, "acl-ignored", IgnorePublicAcls=True)
    s3 = _bucket(session, "acl-private")
    _ownership(s3, "acl-private", "ObjectWriter")
    s3.put_bucket_acl(Bucket="acl-private", ACL="private")
    return {":::acl-public-read": "alarm", ":::acl-any-account": "alarm", ":::acl-ignored": "ok",
            ":::acl-private": "ok"}


def acl_settings(session):
    _ownership(_bucket(session, "owner-enforced"), "owner-enforced", "BucketOwnerEnforced")
    _ownership(_bucket(session, "object-writer"), "object-writer", "ObjectWriter")
    _bucket(session, "no-ownership", "us-east-1")
    return {":::owner-enforced": "ok", ":::object-writer": "alarm", ":::no-ownership": "alarm"}


def _deny_http(name, principal="*", action="s3:*", value="false", resource=None):
    return {"Effect": "Deny", "Principal": principal, "Action": action,
            "Resource": resource or [f"arn:aws:s3:::{name}", f"arn:aws:s3:::{name}/*"],
            "Condition": {"Bool": {"aws:SecureTransport": value}}}


def secure_transport(session):
    s3 = _bucket(session, "tls-required")
    _policy(s3, "tls-required", _deny_http("tls-required"))
    s3 = _bucket(session, "tls-listed", "us-east-1")
    _policy(s3, "tls-listed", _allow_everyone("tls-listed", principal={"AWS": "arn:aws:iam::111122223333:root"}),
            _deny_http("tls-listed", principal={"AWS": "*"}, action=["s3:*"], value=["False"]))
    s3 = _bucket(session, "tls-get-only")
    _policy(s3, "tls-get-only", _deny_http("tls-get-only", action="s3:GetObject"))
    s3 = _bucket(session, "tls-allowed-when-secure")
    _policy(s3, "tls-allowed-when-secure", _allow_everyone(
        "tls-allowed-when-secure", principal={"AWS": "arn:aws:iam::111122223333:root"},
        Condition={"Bool": {"aws:SecureTransport": "true"}}))
    _bucket(session, "tls-no-policy")
    # The deny must reach the objects: the bucket's ARN alone leaves them.
    s3 = _bucket(session, "tls-bucket-only")
    _policy(s3, "tls-bucket-only", _deny_http("tls-bucket-only", resource="arn:aws:s3:::tls-bucket-only"))
    s3 = _bucket(session, "tls-one-prefix")
    _policy(s3, "tls-one-prefix", _deny_http("tls-one-prefix", resource="arn:aws:s3:::tls-one-prefix/logs/*"))
    s3 = _bucket(session, "tls-wildcard-partition")
    _policy(s3, "tls-wildcard-partition", _deny_http("tls-wildcard-partition",
                                                     resource="arn:*:s3:::tls-wildcard-partition/*"))
    s3 = _bucket(session, "tls-one-key-character")
    _policy(s3, "tls-one-key-character", _deny_http("tls-one-key-character",
                                                    resource="arn:aws:s3:::tls-one-key-character/?"))
    s3 = _bucket(session, "tls-get-put")
    _policy(s3, "tls-get-put", _deny_http("tls-get-put", action=["s3:GetObject", "s3:PutObject"]))
    return {":::tls-required": "ok", ":::tls-listed": "ok", ":::tls-get-only": "alarm",
            ":::tls-allowed-when-secure": "alarm", ":::tls-no-policy": "alarm", ":::tls-bucket-only": "alarm",
            ":::tls-one-prefix": "alarm", ":::tls-wildcard-partition": "ok", ":::tls-one-key-character": "alarm",
            ":::tls-get-put": "alarm"}


def _default_encryption(s3, name, algorithm, key=None):
    default = {"SSEAlgorithm": algorithm}
    if key:
        default["KMSMasterKeyID"] = key
    s3.put_bucket_encryption(Bucket=name, ServerSideEncryptionConfiguration={
        "Rules": [{"ApplyServerSideEncryptionByDefault": default, "BucketKeyEnabled": True}]})


def default_encryption(session):
    _default_encryption(_bucket(session, "sse-kms"), "sse-kms", "aws:kms",
                        f"arn:aws:kms:eu-west-1:{ACCOUNT}:key/1234abcd-12ab-34cd-56ef-1234567890ab")
    _default_encryption(_bucket(session, "sse-kms-aws-key", "us-east-1"), "sse-kms-aws-key", "aws:kms")
    _default_encryption(_bucket(session, "sse-s3"), "sse-s3", "AES256")
    return {":::sse-kms": "ok", ":::sse-kms-aws-key": "ok", ":::sse-s3": "alarm"}


def versioning(session):
    s3 = _bucket(session, "versioned")
    s3.put_bucket_versioning(Bucket="versioned", VersioningConfiguration={"Status": "Enabled"})
    s3 = _bucket(session, "suspended", "us-east-1")
    s3.put_bucket_versioning(Bucket="suspended", VersioningConfiguration={"Status": "Enabled"})
    s3.put_bucket_versioning(Bucket="suspended", VersioningConfiguration={"Status": "Suspended"})
    _bucket(session, "unversioned")
    return {":::versioned": "ok", ":::suspended": "alarm", ":::unversioned": "alarm"}


def access_logging(session):
    target = _bucket(session, "log-target")
    target.put_bucket_acl(Bucket="log-target", GrantWrite="uri=http://acs.amazonaws.com/groups/s3/LogDelivery",
                          GrantReadACP="uri=http://acs.amazonaws.com/groups/s3/LogDelivery")
    s3 = _bucket(session, "logged")
    s3.put_bucket_logging(Bucket="logged", BucketLoggingStatus={
        "LoggingEnabled": {"TargetBucket": "log-target", "TargetPrefix": "logged/"}})
    return {":::logged": "ok", ":::log-target": "alarm"}


def _listing(*buckets):
    return {"Buckets": [dict({"Name": name}, **({"BucketRegion": region} if region else {}))
                        for name, region in buckets],
            "Owner": {"ID": "owner"}}


# Every per-bucket call must reach the bucket's own region: each region's
# client answers only the calls meant for it, in order. "legacy-eu" is
# located by GetBucketLocation's legacy "EU", "classic" by its empty answer
# (us-east-1); "listed" comes with its region from ListBuckets, so no
# GetBucketLocation may be made for it. "locked" refuses the call.
REGION_ROUTING = {
    "s3@us-east-1": [
        ("list_buckets", _listing(("legacy-eu", None), ("classic", None), ("listed", "eu-west-1"), ("locked", None))),
        ("get_bucket_location", {"LocationConstraint": "EU"}),
        ("get_bucket_location", {}),
        ("get_bucket_location", {}),
        ("get_bucket_versioning", {"Status": "Enabled"}),
        ("get_bucket_versioning", Exception("AccessDenied", "Access Denied by the bucket policy")),
    ],
    "s3@eu-west-1": [
        ("get_bucket_versioning", {"Status": "Suspended"}),
        ("get_bucket_versioning", {"Status": "Enabled", "MFADelete": "Enabled"}),
    ],
}

CASES = [
    Case("s3_account_public_access_block", name="blocked", seed=account_blocked),
    Case("s3_account_public_access_block", name="partly", seed=account_partly_blocked),
    Case("s3_account_public_access_block", name="none", seed=account_not_blocked),
    Case("s3_bucket_public_access_block", seed=bucket_blocks),
    Case("s3_bucket_policy_not_public", seed=public_policies),
    Case("s3_bucket_policy_not_public", name="account-restricts", seed=account_restricts_public_policies),
    Case("s3_bucket_acl_not_public", seed=public_acls),
    Case("s3_bucket_acls_disabled", seed=acl_settings),
    Case("s3_bucket_secure_transport", seed=secure_transport),
    Case("s3_bucket_default_encryption_kms", seed=default_encryption),
    Case("s3_bucket_versioning_enabled", seed=versioning),
    Case("s3_bucket_versioning_enabled", name="regions", stubs=REGION_ROUTING,
         expect={":::legacy-eu": "alarm", ":::classic": "ok", ":::listed": "ok", ":::locked": "error"}),
    Case("s3_bucket_access_logging", seed=access_logging),
]
