"""CloudTrail trails, whether they log, and which events they record.

DescribeTrails in a region lists every trail that logs that region: its own
trails and the copies ("shadow trails") of multi-region and organisation
trails whose home is elsewhere. The trail table keeps them all, flagged by
is_shadow, so that each region knows what covers it; the status and event
selectors are asked once per trail, in its home region. A trail whose home
region is not assessed is asked about by its ARN, once, from the
collection's home region (AWS answers about a shadow trail given its ARN).

An organisation trail seen from a member account belongs to the
management account (owner_account): the member can read it but not change
it.
"""

from botocore.exceptions import ClientError

from .table import REGIONAL, ResourceError, Table, columns

NOT_FOUND = "TrailNotFoundException"


def _log_group(arn):
    """(name, region) of a CloudWatch Logs log group from its ARN
    (arn:aws:logs:REGION:ACCOUNT:log-group:NAME:*)."""
    parts = (arn or "").split(":")
    if len(parts) < 7 or parts[5] != "log-group":
        return None, None
    return parts[6], parts[3]


def trails(fetch):
    for trail in fetch.client().describe_trails(includeShadowTrails=True).get("trailList", []):
        arn = trail.get("TrailARN")
        home = trail.get("HomeRegion") or fetch.region
        group_name, group_region = _log_group(trail.get("CloudWatchLogsLogGroupArn"))
        yield {
            "name": trail.get("Name"),
            "arn": arn,
            "home_region": home,
            "is_shadow": home != fetch.region,
            "owner_account": arn.split(":")[4] if arn and arn.count(":") >= 5 else None,
            "is_multi_region_trail": bool(trail.get("IsMultiRegionTrail")),
            "is_organization_trail": bool(trail.get("IsOrganizationTrail")),
            "include_global_service_events": bool(trail.get("IncludeGlobalServiceEvents")),
            "log_file_validation_enabled": bool(trail.get("LogFileValidationEnabled")),
            "kms_key_id": trail.get("KmsKeyId"),
            "s3_bucket_name": trail.get("S3BucketName"),
            "s3_key_prefix": trail.get("S3KeyPrefix"),
            "sns_topic_arn": trail.get("SnsTopicARN"),
            "cloudwatch_logs_log_group_arn": trail.get("CloudWatchLogsLogGroupArn"),
            "cloudwatch_logs_log_group_name": group_name,
            "cloudwatch_logs_region": group_region,
            "cloudwatch_logs_role_arn": trail.get("CloudWatchLogsRoleArn"),
            "has_custom_event_selectors": bool(trail.get("HasCustomEventSelectors")),
        }


def _trails_to_ask(fetch):
    """The trails whose status and selectors this region's unit asks for:
    those whose home it is, and, from one region (the collection's home
    region where it is assessed), those whose home region is not assessed."""
    asked = [t for t in fetch.parent_rows if not t["is_shadow"]]
    if fetch.regions:
        asker = fetch.home_region if fetch.home_region in fetch.regions else min(fetch.regions)
        if fetch.region == asker:
            asked += [t for t in fetch.parent_rows if t["is_shadow"] and t["home_region"] not in fetch.regions]
    return asked


def _ask(fetch, trail, call):
    """call(ARN)'s answer about a trail, or None when it failed (noted as a
    failure about the trail, which its verdicts then give way to)."""
    try:
        return call(trail["arn"])
    except ClientError as error:
        if error.response["Error"]["Code"] != NOT_FOUND:
            fetch.resource_failed(trail["arn"], error)
            return None
        # Listed a moment ago, not found now: deleted while the assessment
        # ran, or AWS would not answer about it from this region.
        fetch.resource_errors.append(ResourceError(
            trail["arn"], error.operation_name, NOT_FOUND,
            f"the trail was listed in {fetch.region} but is not found there now: it was deleted during the "
            f"assessment, or AWS does not answer about it from {fetch.region} (its home region is "
            f"{trail['home_region']}). Run the assessment again, with {trail['home_region']} among the regions."))
        return None


def statuses(fetch):
    client = fetch.client()
    for trail in _trails_to_ask(fetch):
        status = _ask(fetch, trail, lambda arn: client.get_trail_status(Name=arn))
        if status is None:
            continue
        yield {
            "name": trail["name"],
            "arn": trail["arn"],
            "is_logging": bool(status.get("IsLogging")),
            "latest_delivery_time": status.get("LatestDeliveryTime"),
            "latest_delivery_error": status.get("LatestDeliveryError") or None,
            "latest_cloudwatch_logs_delivery_time": status.get("LatestCloudWatchLogsDeliveryTime"),
            "latest_cloudwatch_logs_delivery_error": status.get("LatestCloudWatchLogsDeliveryError") or None,
            "start_logging_time": status.get("StartLoggingTime"),
            "stop_logging_time": status.get("StopLoggingTime"),
        }


def event_selectors(fetch):
    client = fetch.client()
    for trail in _trails_to_ask(fetch):
        selectors = _ask(fetch, trail, lambda arn: client.get_event_selectors(TrailName=arn))
        if selectors is None:
            continue
        yield {
            "name": trail["name"],
            "arn": trail["arn"],
            "event_selectors": selectors.get("EventSelectors") or [],
            "advanced_event_selectors": selectors.get("AdvancedEventSelectors") or [],
        }


def regions(fetch):
    """One row per region, even one that no trail logs: the controls that
    ask whether the account has a trail need a row to say that it has none."""
    yield {
        "arn": f"arn:{fetch.partition}:cloudtrail:{fetch.region}:{fetch.account_id}",
        "partition": fetch.partition,
        "trail_arns": sorted(t["arn"] for t in fetch.parent_rows if t["arn"]),
    }


TABLES = [
    Table(
        name="aws_cloudtrail_trail",
        service="cloudtrail",
        scope=REGIONAL,
        description="Every trail that logs the region, shadow copies of trails homed elsewhere included "
                    "(is_shadow); cloudwatch_logs_log_group_name and _region come from the log group ARN.",
        columns=columns("name", "arn", "home_region", ("is_shadow", "boolean"), "owner_account",
                        ("is_multi_region_trail", "boolean"), ("is_organization_trail", "boolean"),
                        ("include_global_service_events", "boolean"), ("log_file_validation_enabled", "boolean"),
                        "kms_key_id", "s3_bucket_name", "s3_key_prefix", "sns_topic_arn",
                        "cloudwatch_logs_log_group_arn", "cloudwatch_logs_log_group_name", "cloudwatch_logs_region",
                        "cloudwatch_logs_role_arn", ("has_custom_event_selectors", "boolean")),
        fetch=trails,
        calls=("DescribeTrails",),
    ),
    Table(
        name="aws_cloudtrail_trail_status",
        service="cloudtrail",
        scope=REGIONAL,
        parent="aws_cloudtrail_trail",
        description="Whether each trail is logging, and its latest deliveries and errors (asked in its home region, "
                    "or, for a trail whose home region is not assessed, in the collection's home region).",
        columns=columns("name", "arn", ("is_logging", "boolean"), ("latest_delivery_time", "timestamptz"),
                        "latest_delivery_error", ("latest_cloudwatch_logs_delivery_time", "timestamptz"),
                        "latest_cloudwatch_logs_delivery_error", ("start_logging_time", "timestamptz"),
                        ("stop_logging_time", "timestamptz")),
        fetch=statuses,
        calls=("GetTrailStatus",),
    ),
    Table(
        name="aws_cloudtrail_event_selectors",
        service="cloudtrail",
        scope=REGIONAL,
        parent="aws_cloudtrail_trail",
        description="Each trail's event selectors, basic or advanced (asked where its status is).",
        columns=columns("name", "arn", ("event_selectors", "jsonb"), ("advanced_event_selectors", "jsonb")),
        fetch=event_selectors,
        calls=("GetEventSelectors",),
    ),
    Table(
        name="aws_cloudtrail_region",
        service="cloudtrail",
        scope=REGIONAL,
        parent="aws_cloudtrail_trail",
        description="One row per assessed region, with the ARNs of the trails that log it (none makes an empty list).",
        columns=columns("arn", "partition", ("trail_arns", "text[]")),
        fetch=regions,
        calls=(),
    ),
]
