"""CloudWatch Logs: log groups and the metric filters on them."""

import datetime

from . import filter_pattern
from .table import REGIONAL, Table, columns


def _time(milliseconds):
    """CloudWatch Logs gives times as milliseconds since the epoch."""
    if milliseconds is None:
        return None
    return datetime.datetime.fromtimestamp(milliseconds / 1000, tz=datetime.timezone.utc)


def log_groups(fetch):
    for group in fetch.paginate("describe_log_groups", "logGroups"):
        yield {
            "name": group["logGroupName"],
            # logGroupArn is the group itself; arn ends in ":*" (its streams).
            "arn": group.get("logGroupArn") or (group.get("arn") or "").removesuffix(":*"),
            "creation_time": _time(group.get("creationTime")),
            "retention_in_days": group.get("retentionInDays"),
            "kms_key_id": group.get("kmsKeyId"),
            "stored_bytes": group.get("storedBytes"),
            "log_group_class": group.get("logGroupClass"),
            "metric_filter_count": group.get("metricFilterCount"),
        }


def metric_filters(fetch):
    for metric_filter in fetch.paginate("describe_metric_filters", "metricFilters"):
        # AWS allows exactly one transformation per filter.
        transformation = (metric_filter.get("metricTransformations") or [{}])[0]
        pattern = metric_filter.get("filterPattern") or ""
        yield {
            "name": metric_filter.get("filterName"),
            "log_group_name": metric_filter.get("logGroupName"),
            "filter_pattern": pattern,
            "pattern_normal_form": filter_pattern.normal_form(pattern),
            "metric_name": transformation.get("metricName"),
            "metric_namespace": transformation.get("metricNamespace"),
            "creation_time": _time(metric_filter.get("creationTime")),
        }


TABLES = [
    Table(
        name="aws_logs_log_group",
        service="logs",
        scope=REGIONAL,
        description="Log groups: retention (null keeps events forever) and KMS key.",
        columns=columns("name", "arn", ("creation_time", "timestamptz"), ("retention_in_days", "integer"),
                        "kms_key_id", ("stored_bytes", "bigint"), "log_group_class", ("metric_filter_count", "integer")),
        fetch=log_groups,
        calls=("DescribeLogGroups",),
    ),
    Table(
        name="aws_logs_metric_filter",
        service="logs",
        scope=REGIONAL,
        description="Metric filters: the log group, the pattern (and its normal form, null where it cannot be "
                    "read: see filter_pattern.py), and the metric it counts into.",
        columns=columns("name", "log_group_name", "filter_pattern", ("pattern_normal_form", "jsonb"),
                        "metric_name", "metric_namespace",
                        ("creation_time", "timestamptz")),
        fetch=metric_filters,
        calls=("DescribeMetricFilters",),
    ),
]
