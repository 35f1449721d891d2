"""The alarm controls: a trail delivers to a log group, a metric filter on
that group counts the events, an alarm with an action watches the metric.
Each family's "gaps" account breaks that chain in every way but one at a
time, so that a control that skipped any link would pass it."""

from cases import Case

ACCOUNT = "123456789012"
ACCOUNT_ARN = f"arn:aws:cloudwatch::{ACCOUNT}"
TOPIC = f"arn:aws:sns:eu-west-1:{ACCOUNT}:security-alerts"


def _events(*names):
    return "{ " + " || ".join(f"($.eventName = {name})" for name in names) + " }"


# Per family: a pattern that counts the events, and one that misses some.
FAMILIES = {
    "cloudwatch_alarm_root_usage": (
        '{ $.userIdentity.type = "Root" && $.userIdentity.invokedBy NOT EXISTS && $.eventType != "AwsServiceEvent" }',
        '{ $.userIdentity.type = "IAMUser" && $.userIdentity.invokedBy NOT EXISTS }'),
    "cloudwatch_alarm_iam_policy_changes": (
        _events("DeleteGroupPolicy", "DeleteRolePolicy", "DeleteUserPolicy", "PutGroupPolicy", "PutRolePolicy",
                "PutUserPolicy", "CreatePolicy", "DeletePolicy", "CreatePolicyVersion", "DeletePolicyVersion",
                "SetDefaultPolicyVersion", "AttachRolePolicy", "DetachRolePolicy", "AttachUserPolicy",
                "DetachUserPolicy", "AttachGroupPolicy", "DetachGroupPolicy"),
        # Names CreatePolicyVersion but not CreatePolicy itself.
        _events("DeleteGroupPolicy", "DeleteRolePolicy", "DeleteUserPolicy", "PutGroupPolicy", "PutRolePolicy",
                "PutUserPolicy", "DeletePolicy", "CreatePolicyVersion", "DeletePolicyVersion",
                "SetDefaultPolicyVersion", "AttachRolePolicy", "DetachRolePolicy", "AttachUserPolicy",
                "DetachUserPolicy", "AttachGroupPolicy", "DetachGroupPolicy")),
    "cloudwatch_alarm_cloudtrail_changes": (
        _events("CreateTrail", "UpdateTrail", "DeleteTrail", "StartLogging", "StopLogging", "PutEventSelectors"),
        _events("CreateTrail", "UpdateTrail", "DeleteTrail", "StartLogging", "StopLogging")),
    "cloudwatch_alarm_console_sign_in_failures": (
        '{ ($.eventName = ConsoleLogin) && ($.errorMessage = "Failed authentication") }',
        '{ ($.eventName = ConsoleLogin) && ($.additionalEventData.MFAUsed != "Yes") }'),
    "cloudwatch_alarm_unauthorized_api_calls": (
        '{ ($.errorCode = "*UnauthorizedOperation") || ($.errorCode = "AccessDenied*") }',
        '{ $.errorCode = "*UnauthorizedOperation" }'),
    "cloudwatch_alarm_kms_key_disabled_or_deleted": (
        '{ ($.eventSource = kms.amazonaws.com) && (($.eventName = DisableKey) || ($.eventName = ScheduleKeyDeletion)) }',
        '{ ($.eventSource = kms.amazonaws.com) && ($.eventName = ScheduleKeyDeletion) }'),
}


def _trail_to_logs(session, name, group, logging=True, region="eu-west-1"):
    logs = session.client("logs", region_name=region)
    logs.create_log_group(logGroupName=group)
    s3 = session.client("s3", region_name=region)
    bucket = f"{name}-trail-logs"
    s3.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": region})
    cloudtrail = session.client("cloudtrail", region_name=region)
    cloudtrail.create_trail(Name=name, S3BucketName=bucket, IsMultiRegionTrail=True,
                            CloudWatchLogsLogGroupArn=f"arn:aws:logs:{region}:{ACCOUNT}:log-group:{group}:*",
                            CloudWatchLogsRoleArn=f"arn:aws:iam::{ACCOUNT}:role/trail-to-logs")
    if logging:
        cloudtrail.start_logging(Name=name)


def _filter(session, group, name, pattern, metric, region="eu-west-1"):
    session.client("logs", region_name=region).put_metric_filter(
        logGroupName=group, filterName=name, filterPattern=pattern,
        metricTransformations=[{"metricName": metric, "metricNamespace": "Security", "metricValue": "1"}])


def _alarm(session, name, metric, actions=True, region="eu-west-1"):
    session.client("cloudwatch", region_name=region).put_metric_alarm(
        AlarmName=name, MetricName=metric, Namespace="Security", Statistic="Sum", Period=300, EvaluationPeriods=1,
        Threshold=1, ComparisonOperator="GreaterThanOrEqualToThreshold", ActionsEnabled=actions,
        AlarmActions=[TOPIC] if actions else [])


def watched(pattern):
    def seed(session):
        _trail_to_logs(session, "audit", "cloudtrail/audit")
        _filter(session, "cloudtrail/audit", "filter \"quoted\"; it's -- \u202e", pattern, "Watched")
        # moto does not escape "<" or "&" in its XML answers; AWS does.
        _alarm(session, "alarm 'watched' \"loud\" \u00e9t\u00e9 \u202e", "Watched")
        return {ACCOUNT_ARN: "ok"}
    return seed


def watched_through_math(pattern):
    """The alarm reads the filter's metric inside a metric math expression."""
    def seed(session):
        _trail_to_logs(session, "audit", "cloudtrail/audit")
        _filter(session, "cloudtrail/audit", "math", pattern, "Watched")
        session.client("cloudwatch", region_name="eu-west-1").put_metric_alarm(
            AlarmName="math", EvaluationPeriods=1, Threshold=1, ComparisonOperator="GreaterThanOrEqualToThreshold",
            ActionsEnabled=True, AlarmActions=[TOPIC], Metrics=[
                {"Id": "events", "ReturnData": False, "MetricStat": {
                    "Metric": {"Namespace": "Security", "MetricName": "Watched"}, "Period": 300, "Stat": "Sum"}},
                {"Id": "total", "Expression": "FILL(events, 0)", "ReturnData": True}])
        return {ACCOUNT_ARN: "ok"}
    return seed


def gaps(pattern, partial):
    def seed(session):
        _trail_to_logs(session, "audit", "cloudtrail/audit")
        _trail_to_logs(session, "stopped", "cloudtrail/stopped", logging=False)
        session.client("logs", region_name="eu-west-1").create_log_group(logGroupName="no-trail")
        # The right pattern on a group no trail delivers to.
        _filter(session, "no-trail", "orphan", pattern, "Orphan")
        _alarm(session, "orphan", "Orphan")
        # The right pattern on the group of a trail that is not logging.
        _filter(session, "cloudtrail/stopped", "stopped", pattern, "Stopped")
        _alarm(session, "stopped", "Stopped")
        # A pattern that misses events, on the delivered group.
        _filter(session, "cloudtrail/audit", "partial", partial, "Partial")
        _alarm(session, "partial", "Partial")
        # The right pattern, but its alarm notifies nobody.
        _filter(session, "cloudtrail/audit", "silent", pattern, "Silent")
        _alarm(session, "silent", "Silent", actions=False)
        # The right pattern, but its alarm is in another region than the metric.
        _filter(session, "cloudtrail/audit", "elsewhere", pattern, "Elsewhere")
        _alarm(session, "elsewhere", "Elsewhere", region="us-east-1")
        return {ACCOUNT_ARN: "alarm"}
    return seed


def nothing_delivered(session):
    return {ACCOUNT_ARN: "alarm"}


CASES = [
    case
    for control, (pattern, partial) in FAMILIES.items()
    for case in (Case(control, name="watched", seed=watched(pattern)),
                 Case(control, name="gaps", seed=gaps(pattern, partial)))
] + [Case("cloudwatch_alarm_root_usage", name="no-delivery", seed=nothing_delivered),
      Case("cloudwatch_alarm_root_usage", name="metric-math",
           seed=watched_through_math(FAMILIES["cloudwatch_alarm_root_usage"][0]))]
