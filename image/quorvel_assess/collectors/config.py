"""AWS Config: the region's configuration recorder and whether it records.

Both calls, without names, answer about the account's customer managed
recorder (at most one per region). The recorder table has a row for every
region, with name null where there is no recorder, so that a control can
say so for that region.
"""

from .table import REGIONAL, Table, columns


def _region_arn(fetch) -> str:
    return f"arn:{fetch.partition}:config:{fetch.region}:{fetch.account_id}"


def recorders(fetch):
    found = fetch.client().describe_configuration_recorders().get("ConfigurationRecorders", [])
    for recorder in found:
        group = recorder.get("recordingGroup") or {}
        strategy = (group.get("recordingStrategy") or {}).get("useOnly")
        yield {
            "region_arn": _region_arn(fetch),
            "name": recorder.get("name"),
            "arn": recorder.get("arn"),
            "role_arn": recorder.get("roleARN"),
            "all_supported": bool(group.get("allSupported")),
            "include_global_resource_types": bool(group.get("includeGlobalResourceTypes")),
            "recording_strategy": strategy,
            "resource_types": group.get("resourceTypes") or [],
            "excluded_resource_types": (group.get("exclusionByResourceTypes") or {}).get("resourceTypes") or [],
            "recording_mode": recorder.get("recordingMode"),
        }
    if not found:
        yield {"region_arn": _region_arn(fetch), "name": None}


def statuses(fetch):
    for status in fetch.client().describe_configuration_recorder_status().get("ConfigurationRecordersStatus", []):
        yield {
            "name": status.get("name"),
            "arn": status.get("arn"),
            "recording": bool(status.get("recording")),
            "last_status": status.get("lastStatus"),
            "last_error_code": status.get("lastErrorCode"),
            "last_error_message": status.get("lastErrorMessage"),
            "last_status_change_time": status.get("lastStatusChangeTime"),
        }


TABLES = [
    Table(
        name="aws_config_recorder",
        service="config",
        scope=REGIONAL,
        description="The region's configuration recorder and what it records; one row with name null where the "
                    "region has none. region_arn names the region.",
        columns=columns("region_arn", "name", "arn", "role_arn", ("all_supported", "boolean"),
                        ("include_global_resource_types", "boolean"), "recording_strategy",
                        ("resource_types", "text[]"), ("excluded_resource_types", "text[]"),
                        ("recording_mode", "jsonb")),
        fetch=recorders,
        calls=("DescribeConfigurationRecorders",),
    ),
    Table(
        name="aws_config_recorder_status",
        service="config",
        scope=REGIONAL,
        description="Whether the region's configuration recorder is recording, and its last status and error.",
        columns=columns("name", "arn", ("recording", "boolean"), "last_status", "last_error_code",
                        "last_error_message", ("last_status_change_time", "timestamptz")),
        fetch=statuses,
        calls=("DescribeConfigurationRecorderStatus",),
    ),
]
