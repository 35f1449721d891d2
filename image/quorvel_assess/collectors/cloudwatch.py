"""CloudWatch metric alarms: what each watches and whom it tells."""

from .table import REGIONAL, Table, columns


def watched_metrics(alarm) -> list:
    """Every metric an alarm reads, as {"namespace", "metric_name"}: its own,
    or those a metric math expression combines (MetricStat of each query)."""
    found = []
    if alarm.get("MetricName"):
        found.append({"namespace": alarm.get("Namespace"), "metric_name": alarm["MetricName"]})
    for query in alarm.get("Metrics") or []:
        metric = (query.get("MetricStat") or {}).get("Metric") or {}
        if metric.get("MetricName"):
            found.append({"namespace": metric.get("Namespace"), "metric_name": metric["MetricName"]})
    return found


def alarms(fetch):
    for alarm in fetch.paginate("describe_alarms", "MetricAlarms", AlarmTypes=["MetricAlarm"]):
        yield {
            "name": alarm.get("AlarmName"),
            "arn": alarm.get("AlarmArn"),
            "metric_name": alarm.get("MetricName"),
            "namespace": alarm.get("Namespace"),
            "statistic": alarm.get("Statistic"),
            "comparison_operator": alarm.get("ComparisonOperator"),
            "threshold": alarm.get("Threshold"),
            "actions_enabled": bool(alarm.get("ActionsEnabled")),
            "alarm_actions": alarm.get("AlarmActions") or [],
            "state_value": alarm.get("StateValue"),
            "dimensions": alarm.get("Dimensions") or [],
            "metrics": alarm.get("Metrics") or [],
            "watched_metrics": watched_metrics(alarm),
        }


TABLES = [
    Table(
        name="aws_cloudwatch_alarm",
        service="cloudwatch",
        scope=REGIONAL,
        description="Metric alarms: the metric watched (metric_name and namespace, or the metrics of a math "
                    "expression; watched_metrics lists either kind alike), and the actions taken when it goes "
                    "into ALARM.",
        columns=columns("name", "arn", "metric_name", "namespace", "statistic", "comparison_operator",
                        ("threshold", "double precision"), ("actions_enabled", "boolean"), ("alarm_actions", "text[]"),
                        "state_value", ("dimensions", "jsonb"), ("metrics", "jsonb"), ("watched_metrics", "jsonb")),
        fetch=alarms,
        calls=("DescribeAlarms",),
    ),
]
