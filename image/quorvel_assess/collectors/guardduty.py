"""GuardDuty: the region's detector, the protection plans it runs, and its
active findings of high or critical severity.

An account has at most one detector per region. The detector table has a
row for every region, with detector_id null where there is none, so that a
control can say so for that region.

GetDetector reports each protection plan as a feature (S3_DATA_EVENTS,
EKS_AUDIT_LOGS, RUNTIME_MONITORING, ...); detectors last changed before
features existed may report only the older data sources, which the feature
table translates into the features they became.
"""

from .table import REGIONAL, Table, columns

# GuardDuty's severities: low below 4, medium below 7, high below 9, then
# critical. The findings table holds those at HIGH_SEVERITY and above.
HIGH_SEVERITY = 7
# GetFindings takes at most this many ids a call.
FINDINGS_PER_CALL = 50
ACTIVE_HIGH_SEVERITY = {"Criterion": {"severity": {"GreaterThanOrEqual": HIGH_SEVERITY},
                                      "service.archived": {"Equals": ["false"]}}}


def detectors(fetch):
    client = fetch.client()
    region_arn = f"arn:{fetch.partition}:guardduty:{fetch.region}:{fetch.account_id}"
    found = False
    for detector_id in fetch.paginate("list_detectors", "DetectorIds"):
        found = True
        detector = client.get_detector(DetectorId=detector_id)
        yield {
            "region_arn": region_arn,
            "detector_id": detector_id,
            "arn": f"{region_arn}:detector/{detector_id}",
            "status": detector.get("Status"),
            "finding_publishing_frequency": detector.get("FindingPublishingFrequency"),
            "created_at": detector.get("CreatedAt"),
            "features": detector.get("Features") or [],
            "data_sources": detector.get("DataSources") or {},
        }
    if not found:
        yield {"region_arn": region_arn, "detector_id": None}


# The data sources of GetDetector's older answer, as the features that
# replaced them (GuardDuty's "Feature and data source" mapping).
DATA_SOURCE_FEATURES = {
    "S3_DATA_EVENTS": ("S3Logs",),
    "EKS_AUDIT_LOGS": ("Kubernetes", "AuditLogs"),
    "EBS_MALWARE_PROTECTION": ("MalwareProtection", "ScanEc2InstanceWithFindings", "EbsVolumes"),
}


def _from_data_sources(data_sources) -> list:
    features = []
    for name, path in DATA_SOURCE_FEATURES.items():
        node = data_sources
        for key in path:
            node = (node or {}).get(key) if isinstance(node, dict) else None
        if isinstance(node, dict) and node.get("Status"):
            features.append({"Name": name, "Status": node["Status"]})
    return features


def features(fetch):
    for detector in fetch.parent_rows:
        if detector["detector_id"] is None:
            continue
        reported = detector.get("features") or _from_data_sources(detector.get("data_sources"))
        for feature in reported:
            yield {
                "detector_id": detector["detector_id"],
                "detector_arn": detector["arn"],
                "detector_status": detector.get("status"),
                "name": feature.get("Name"),
                "status": feature.get("Status"),
                "additional": {c.get("Name"): c.get("Status") for c in feature.get("AdditionalConfiguration") or []},
            }


def findings(fetch):
    client = fetch.client()
    for detector in fetch.parent_rows:
        if detector["detector_id"] is None:
            continue
        ids = list(fetch.paginate("list_findings", "FindingIds", DetectorId=detector["detector_id"],
                                  FindingCriteria=ACTIVE_HIGH_SEVERITY))
        for start in range(0, len(ids), FINDINGS_PER_CALL):
            batch = ids[start:start + FINDINGS_PER_CALL]
            for finding in client.get_findings(DetectorId=detector["detector_id"], FindingIds=batch).get("Findings", []):
                yield {
                    "detector_id": detector["detector_id"],
                    "detector_arn": detector["arn"],
                    "id": finding["Id"],
                    "arn": finding.get("Arn"),
                    "type": finding.get("Type"),
                    "title": finding.get("Title"),
                    "severity": finding.get("Severity"),
                    "resource_type": (finding.get("Resource") or {}).get("ResourceType"),
                    "count": (finding.get("Service") or {}).get("Count"),
                    "created_at": finding.get("CreatedAt"),
                    "updated_at": finding.get("UpdatedAt"),
                }


TABLES = [
    Table(
        name="aws_guardduty_detector",
        service="guardduty",
        scope=REGIONAL,
        description="The region's GuardDuty detector (status ENABLED or DISABLED); one row with detector_id null "
                    "where the region has none. region_arn names the region.",
        columns=columns("region_arn", "detector_id", "arn", "status", "finding_publishing_frequency",
                        ("created_at", "timestamptz"), ("features", "jsonb"), ("data_sources", "jsonb")),
        fetch=detectors,
        calls=("ListDetectors", "GetDetector"),
    ),
    Table(
        name="aws_guardduty_detector_feature",
        service="guardduty",
        scope=REGIONAL,
        parent="aws_guardduty_detector",
        description="Each detector's protection plans (features) and their status, ENABLED or DISABLED; "
                    "additional holds a plan's further settings (EKS_ADDON_MANAGEMENT, ...) by name.",
        columns=columns("detector_id", "detector_arn", "detector_status", "name", "status", ("additional", "jsonb")),
        fetch=features,
        calls=(),
    ),
    Table(
        name="aws_guardduty_finding",
        service="guardduty",
        scope=REGIONAL,
        parent="aws_guardduty_detector",
        description="Every finding of severity 7 or more (high or critical) that is not archived, per detector.",
        columns=columns("detector_id", "detector_arn", "id", "arn", "type", "title", ("severity", "double precision"),
                        "resource_type", ("count", "bigint"), ("created_at", "timestamptz"),
                        ("updated_at", "timestamptz")),
        fetch=findings,
        calls=("ListFindings", "GetFindings"),
    ),
]
