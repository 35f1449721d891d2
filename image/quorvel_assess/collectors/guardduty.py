"""GuardDuty: the region's detector, and its active findings of high or
critical severity.

An account has at most one detector per region. The detector table has a
row for every region, with detector_id null where there is none, so that a
control can say so for that region.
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
        }
    if not found:
        yield {"region_arn": region_arn, "detector_id": None}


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
                        ("created_at", "timestamptz"), ("features", "jsonb")),
        fetch=detectors,
        calls=("ListDetectors", "GetDetector"),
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
