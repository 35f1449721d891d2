import json

from cases import Case

ACCOUNT = "123456789012"
ACCOUNT_ARN = f"arn:aws:cloudtrail::{ACCOUNT}"
ALL_MANAGEMENT = [{"ReadWriteType": "All", "IncludeManagementEvents": True}]
ADVANCED_MANAGEMENT = [{"Name": "management", "FieldSelectors": [{"Field": "eventCategory", "Equals": ["Management"]}]}]


def _bucket(session, name, region="eu-west-1"):
    s3 = session.client("s3", region_name=region)
    if region == "us-east-1":
        s3.create_bucket(Bucket=name)
    else:
        s3.create_bucket(Bucket=name, CreateBucketConfiguration={"LocationConstraint": region})
    return s3


def trail(session, name, region="eu-west-1", bucket=None, logging=True, selectors=None, advanced=None, **options):
    """A trail delivering to its own new bucket (or `bucket`), logging unless
    told otherwise; returns its ARN."""
    if bucket is None:
        bucket = f"{name.lower()}-logs"
        _bucket(session, bucket, region)
    cloudtrail = session.client("cloudtrail", region_name=region)
    arn = cloudtrail.create_trail(Name=name, S3BucketName=bucket, **options)["TrailARN"]
    if logging:
        cloudtrail.start_logging(Name=name)
    if selectors is not None:
        cloudtrail.put_event_selectors(TrailName=name, EventSelectors=selectors)
    if advanced is not None:
        cloudtrail.put_event_selectors(TrailName=name, AdvancedEventSelectors=advanced)
    return arn


def covered_by_advanced_selectors(session):
    trail(session, "everything", advanced=ADVANCED_MANAGEMENT, IsMultiRegionTrail=True)
    trail(session, "stopped", logging=False, selectors=ALL_MANAGEMENT, IsMultiRegionTrail=True)
    return {ACCOUNT_ARN: "ok"}


def covered_by_basic_selectors(session):
    trail(session, "basic", region="us-east-1", selectors=ALL_MANAGEMENT, IsMultiRegionTrail=True)
    return {ACCOUNT_ARN: "ok"}


def covered_in_halves(session):
    """Read and write events in two selectors of one trail: all of them."""
    trail(session, "halves", advanced=[
        {"Name": "reads", "FieldSelectors": [{"Field": "eventCategory", "Equals": ["Management"]},
                                             {"Field": "readOnly", "Equals": ["true"]}]},
        {"Name": "writes", "FieldSelectors": [{"Field": "eventCategory", "Equals": ["Management"]},
                                              {"Field": "readOnly", "Equals": ["false"]}]}], IsMultiRegionTrail=True)
    return {ACCOUNT_ARN: "ok"}


def near_misses(session):
    """Each trail lacks one thing: a trail that checked only the others would pass."""
    trail(session, "stopped", logging=False, selectors=ALL_MANAGEMENT, IsMultiRegionTrail=True)
    trail(session, "write-only", selectors=[{"ReadWriteType": "WriteOnly", "IncludeManagementEvents": True}],
          IsMultiRegionTrail=True)
    trail(session, "data-only", region="us-east-1", selectors=[{"ReadWriteType": "All", "IncludeManagementEvents": False}],
          IsMultiRegionTrail=True)
    trail(session, "reads-only", advanced=[{"Name": "reads", "FieldSelectors": [
        {"Field": "eventCategory", "Equals": ["Management"]}, {"Field": "readOnly", "Equals": ["true"]}]}],
        IsMultiRegionTrail=True)
    trail(session, "one-region", selectors=ALL_MANAGEMENT)
    # Every management event but those of one service.
    trail(session, "no-kms", region="us-east-1", selectors=[
        {"ReadWriteType": "All", "IncludeManagementEvents": True,
         "ExcludeManagementEventSources": ["kms.amazonaws.com"]}], IsMultiRegionTrail=True)
    for name, test in (("not-kms", {"NotEquals": ["kms.amazonaws.com"]}),
                       ("only-iam", {"Equals": ["iam.amazonaws.com"]}),
                       ("not-rds", {"NotStartsWith": ["rds"]})):
        trail(session, name, advanced=[{"Name": name, "FieldSelectors": [
            {"Field": "eventCategory", "Equals": ["Management"]}, dict({"Field": "eventSource"}, **test)]}],
            IsMultiRegionTrail=True)
    return {ACCOUNT_ARN: "alarm"}


def no_trail(session):
    return {ACCOUNT_ARN: "alarm"}


def validation(session):
    validated = trail(session, "validated", EnableLogFileValidation=True, IsMultiRegionTrail=True)
    unvalidated = trail(session, "unvalidated", region="us-east-1")
    return {validated: "ok", unvalidated: "alarm"}


def kms_encryption(session):
    key = session.client("kms", region_name="eu-west-1").create_key(Description="trail logs")["KeyMetadata"]["Arn"]
    encrypted = trail(session, "encrypted", KmsKeyId=key)
    plain = trail(session, "plain", region="us-east-1", IsMultiRegionTrail=True)
    return {encrypted: "ok", plain: "alarm"}


def cloudwatch_logs(session):
    logs = session.client("logs", region_name="eu-west-1")
    logs.create_log_group(logGroupName="trail/events")
    group = f"arn:aws:logs:eu-west-1:{ACCOUNT}:log-group:trail/events:*"
    delivered = trail(session, "delivered", CloudWatchLogsLogGroupArn=group,
                      CloudWatchLogsRoleArn=f"arn:aws:iam::{ACCOUNT}:role/trail-to-logs")
    undelivered = trail(session, "undelivered", region="us-east-1")
    return {delivered: "ok", undelivered: "alarm"}


def log_buckets(session):
    private = trail(session, "private-bucket")
    s3 = _bucket(session, "open-logs")
    s3.put_bucket_policy(Bucket="open-logs", Policy=json.dumps({"Version": "2012-10-17", "Statement": [
        {"Effect": "Allow", "Principal": "*", "Action": "s3:GetObject", "Resource": "arn:aws:s3:::open-logs/*"}]}))
    open_policy = trail(session, "open-policy", bucket="open-logs")
    s3 = _bucket(session, "acl-logs", "us-east-1")
    s3.put_bucket_ownership_controls(Bucket="acl-logs", OwnershipControls={"Rules": [{"ObjectOwnership": "ObjectWriter"}]})
    s3.put_bucket_acl(Bucket="acl-logs", ACL="public-read")
    open_acl = trail(session, "open-acl", region="us-east-1", bucket="acl-logs")
    # A bucket gone from the account stands for one that another account owns.
    _bucket(session, "gone-logs", "us-east-1")
    elsewhere = trail(session, "elsewhere", region="us-east-1", bucket="gone-logs")
    session.client("s3", region_name="us-east-1").delete_bucket(Bucket="gone-logs")
    return {private: "ok", open_policy: "alarm", open_acl: "alarm", elsewhere: "info"}


def log_bucket_logging(session):
    """Twin trails: one bucket logs its requests, the other does not."""
    target = _bucket(session, "access-logs")
    target.put_bucket_acl(Bucket="access-logs", GrantWrite="uri=http://acs.amazonaws.com/groups/s3/LogDelivery",
                          GrantReadACP="uri=http://acs.amazonaws.com/groups/s3/LogDelivery")
    watched = trail(session, "watched")
    session.client("s3", region_name="eu-west-1").put_bucket_logging(Bucket="watched-logs", BucketLoggingStatus={
        "LoggingEnabled": {"TargetBucket": "access-logs", "TargetPrefix": "watched/"}})
    unwatched = trail(session, "unwatched")
    _bucket(session, "gone-logs", "us-east-1")
    elsewhere = trail(session, "elsewhere", region="us-east-1", bucket="gone-logs")
    session.client("s3", region_name="us-east-1").delete_bucket(Bucket="gone-logs")
    return {watched: "ok", unwatched: "alarm", elsewhere: "info"}


CASES = [
    Case("cloudtrail_multi_region_trail", name="advanced", seed=covered_by_advanced_selectors),
    Case("cloudtrail_multi_region_trail", name="basic", seed=covered_by_basic_selectors),
    Case("cloudtrail_multi_region_trail", name="halves", seed=covered_in_halves),
    Case("cloudtrail_multi_region_trail", name="near-misses", seed=near_misses),
    Case("cloudtrail_multi_region_trail", name="none", seed=no_trail),
    Case("cloudtrail_log_file_validation", seed=validation),
    Case("cloudtrail_logs_encrypted_with_kms", seed=kms_encryption),
    Case("cloudtrail_cloudwatch_logs_delivery", seed=cloudwatch_logs),
    Case("cloudtrail_bucket_not_public", seed=log_buckets),
    Case("cloudtrail_bucket_access_logging", seed=log_bucket_logging),
]
