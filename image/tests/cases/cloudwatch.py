"""The alarm controls, one per recommended metric filter: a multi-region
trail recording every management event delivers to a log group, a metric
filter there counts at least the recommended events, an alarm with an
action watches its metric and notifies a topic someone subscribed to.
Each control's "gaps" account breaks that chain in every way but one at a
time, so that a control that skipped any link would pass it; the view's
own test (test_views.py) takes the links one by one."""

from cases import Case
from quorvel_assess.collectors import filter_pattern
from quorvel_assess.reference import METRIC_FILTERS

ACCOUNT = "123456789012"
ACCOUNT_ARN = f"arn:aws:cloudwatch::{ACCOUNT}"
ALL_MANAGEMENT = [{"ReadWriteType": "All", "IncludeManagementEvents": True}]


def _text(normal_form) -> str:
    """A pattern's text from its normal form (equality and existence tests),
    the tests every alternative shares written once."""
    def test(t):
        if t["value"] is None:
            return f"{t['path']} {t['op'].upper()}"
        return f"{t['path']} {t['op']} \"{t['value']}\""
    shared = [t for t in normal_form[0] if all(t in alternative for alternative in normal_form)]
    rest = [[t for t in alternative if t not in shared] for alternative in normal_form]
    either = " || ".join("(" + " && ".join(test(t) for t in alternative) + ")" for alternative in rest if alternative)
    return "{ " + " && ".join([test(t) for t in shared] + ([f"({either})"] if either else [])) + " }"


def narrower(pattern) -> str:
    """The pattern less one of its alternatives, or with one test more."""
    form = filter_pattern.normal_form(pattern)
    if len(form) > 1:
        return _text(form[:-1])
    return _text([form[0] + [{"path": "$.awsRegion", "op": "=", "value": "us-east-1"}]])


def _trail_to_logs(session, name, group, logging=True, region="eu-west-1", selectors=ALL_MANAGEMENT,
                   multi_region=True):
    logs = session.client("logs", region_name=region)
    logs.create_log_group(logGroupName=group)
    s3 = session.client("s3", region_name=region)
    bucket = f"{name}-trail-logs"
    s3.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": region})
    cloudtrail = session.client("cloudtrail", region_name=region)
    cloudtrail.create_trail(Name=name, S3BucketName=bucket, IsMultiRegionTrail=multi_region,
                            CloudWatchLogsLogGroupArn=f"arn:aws:logs:{region}:{ACCOUNT}:log-group:{group}:*",
                            CloudWatchLogsRoleArn=f"arn:aws:iam::{ACCOUNT}:role/trail-to-logs")
    cloudtrail.put_event_selectors(TrailName=name, EventSelectors=selectors)
    if logging:
        cloudtrail.start_logging(Name=name)


def _filter(session, group, name, pattern, metric, region="eu-west-1"):
    session.client("logs", region_name=region).put_metric_filter(
        logGroupName=group, filterName=name, filterPattern=pattern,
        metricTransformations=[{"metricName": metric, "metricNamespace": "Security", "metricValue": "1"}])


def _topic(session, name, subscribed=True, region="eu-west-1"):
    arn = session.client("sns", region_name=region).create_topic(Name=name)["TopicArn"]
    if subscribed:
        sqs = session.client("sqs", region_name=region)
        queue = sqs.create_queue(QueueName=f"{name}-inbox")["QueueUrl"]
        queue_arn = sqs.get_queue_attributes(QueueUrl=queue, AttributeNames=["QueueArn"])["Attributes"]["QueueArn"]
        session.client("sns", region_name=region).subscribe(TopicArn=arn, Protocol="sqs", Endpoint=queue_arn)
    return arn


def _alarm(session, name, metric, topic, actions=True, region="eu-west-1"):
    session.client("cloudwatch", region_name=region).put_metric_alarm(
        AlarmName=name, MetricName=metric, Namespace="Security", Statistic="Sum", Period=300, EvaluationPeriods=1,
        Threshold=1, ComparisonOperator="GreaterThanOrEqualToThreshold", ActionsEnabled=actions,
        AlarmActions=[topic] if actions else [])


def watched(pattern):
    def seed(session):
        _trail_to_logs(session, "audit", "cloudtrail/audit")
        _filter(session, "cloudtrail/audit", "filter \"quoted\"; it's -- \u202e", pattern, "Watched")
        # moto does not escape "<" or "&" in its XML answers; AWS does.
        _alarm(session, "alarm 'watched' \"loud\" \u00e9t\u00e9 \u202e", "Watched", _topic(session, "security-alerts"))
        return {ACCOUNT_ARN: "ok"}
    return seed


def watched_through_math(pattern):
    """The alarm reads the filter's metric inside a metric math expression."""
    def seed(session):
        _trail_to_logs(session, "audit", "cloudtrail/audit")
        _filter(session, "cloudtrail/audit", "math", pattern, "Watched")
        session.client("cloudwatch", region_name="eu-west-1").put_metric_alarm(
            AlarmName="math", EvaluationPeriods=1, Threshold=1, ComparisonOperator="GreaterThanOrEqualToThreshold",
            ActionsEnabled=True, AlarmActions=[_topic(session, "security-alerts")], Metrics=[
                {"Id": "events", "ReturnData": False, "MetricStat": {
                    "Metric": {"Namespace": "Security", "MetricName": "Watched"}, "Period": 300, "Stat": "Sum"}},
                {"Id": "total", "Expression": "FILL(events, 0)", "ReturnData": True}])
        return {ACCOUNT_ARN: "ok"}
    return seed


def gaps(pattern):
    def seed(session):
        subscribed, silent_topic = _topic(session, "security-alerts"), _topic(session, "nobody", subscribed=False)
        _trail_to_logs(session, "audit", "cloudtrail/audit")
        _trail_to_logs(session, "stopped", "cloudtrail/stopped", logging=False)
        _trail_to_logs(session, "one-region", "cloudtrail/one-region", multi_region=False)
        _trail_to_logs(session, "no-kms", "cloudtrail/no-kms", selectors=[
            {"ReadWriteType": "All", "IncludeManagementEvents": True,
             "ExcludeManagementEventSources": ["kms.amazonaws.com"]}])
        _trail_to_logs(session, "writes", "cloudtrail/writes", selectors=[
            {"ReadWriteType": "WriteOnly", "IncludeManagementEvents": True}])
        session.client("logs", region_name="eu-west-1").create_log_group(logGroupName="no-trail")
        # The right pattern, alarm and topic on groups that no qualifying trail delivers to.
        for group in ("no-trail", "cloudtrail/stopped", "cloudtrail/one-region", "cloudtrail/no-kms",
                      "cloudtrail/writes"):
            metric = group.replace("/", "-")
            _filter(session, group, metric, pattern, metric)
            _alarm(session, metric, metric, subscribed)
        # On the qualifying trail's group: a pattern that misses events.
        _filter(session, "cloudtrail/audit", "partial", narrower(pattern), "Partial")
        _alarm(session, "partial", "Partial", subscribed)
        # The right pattern, but its alarm notifies nobody.
        _filter(session, "cloudtrail/audit", "silent", pattern, "Silent")
        _alarm(session, "silent", "Silent", subscribed, actions=False)
        # The right pattern, but its alarm is in another region than the metric.
        _filter(session, "cloudtrail/audit", "elsewhere", pattern, "Elsewhere")
        _alarm(session, "elsewhere", "Elsewhere", _topic(session, "security-alerts", region="us-east-1"),
               region="us-east-1")
        # The right pattern and an alarm, but its topic has no subscriber.
        _filter(session, "cloudtrail/audit", "unheard", pattern, "Unheard")
        _alarm(session, "unheard", "Unheard", silent_topic)
        return {ACCOUNT_ARN: "alarm"}
    return seed


def nothing_delivered(session):
    return {ACCOUNT_ARN: "alarm"}


ROOT = next(m for m in METRIC_FILTERS if m.id == "root_usage")

CASES = [
    case
    for m in METRIC_FILTERS
    for case in (Case(f"cloudwatch_alarm_{m.id}", name="watched", seed=watched(m.pattern)),
                 Case(f"cloudwatch_alarm_{m.id}", name="gaps", seed=gaps(m.pattern)))
] + [Case("cloudwatch_alarm_root_usage", name="no-delivery", seed=nothing_delivered),
     Case("cloudwatch_alarm_root_usage", name="metric-math", seed=watched_through_math(ROOT.pattern))]
