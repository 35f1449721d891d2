"""IAM Access Analyzer: the analyzers of each region, and the active findings
of the external-access ones (resources that principals outside the account
or organization, or anyone, can reach).

A region without any analyzer lists nothing; aws_accessanalyzer_region
gives every assessed region a row all the same, built from the analyzers
already listed, so that a control can say which regions lack one.
"""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns

# Analyzer types that report access from outside the zone of trust; the
# "unused access" types report something else.
EXTERNAL_ACCESS_TYPES = ("ACCOUNT", "ORGANIZATION")
ACTIVE_ONLY = {"status": {"eq": ["ACTIVE"]}}


def analyzers(fetch):
    for analyzer in fetch.paginate("list_analyzers", "analyzers"):
        yield {
            "arn": analyzer["arn"],
            "name": analyzer.get("name"),
            "type": analyzer.get("type"),
            "status": analyzer.get("status"),
            "status_reason": (analyzer.get("statusReason") or {}).get("code"),
            "created_at": analyzer.get("createdAt"),
            "last_resource_analyzed_at": analyzer.get("lastResourceAnalyzedAt"),
            "tags": analyzer.get("tags") or {},
        }


def regions(fetch):
    yield {
        "region_arn": f"arn:{fetch.partition}:access-analyzer:{fetch.region}:{fetch.account_id}",
        "analyzers": [{"name": a["name"], "type": a["type"], "status": a["status"], "arn": a["arn"]}
                      for a in fetch.parent_rows],
    }


def findings(fetch):
    for analyzer in fetch.parent_rows:
        if analyzer["type"] not in EXTERNAL_ACCESS_TYPES or analyzer["status"] != "ACTIVE":
            continue
        try:
            found = list(fetch.paginate("list_findings", "findings", analyzerArn=analyzer["arn"], filter=ACTIVE_ONLY))
        except ClientError as error:
            fetch.resource_failed(analyzer["arn"], error)
            continue
        for finding in found:
            yield {
                "id": finding["id"],
                "analyzer_arn": analyzer["arn"],
                "analyzer_name": analyzer["name"],
                "resource": finding.get("resource"),
                "resource_type": finding.get("resourceType"),
                "resource_owner_account": finding.get("resourceOwnerAccount"),
                "status": finding.get("status"),
                "is_public": bool(finding.get("isPublic")),
                "principal": finding.get("principal") or {},
                "action": finding.get("action") or [],
                "condition": finding.get("condition") or {},
                "created_at": finding.get("createdAt"),
                "updated_at": finding.get("updatedAt"),
            }


TABLES = [
    Table(
        name="aws_accessanalyzer_analyzer",
        service="accessanalyzer",
        scope=REGIONAL,
        description="IAM Access Analyzer analyzers: type (external or unused access, account or organization) "
                    "and status.",
        columns=columns("arn", "name", "type", "status", "status_reason", ("created_at", "timestamptz"),
                        ("last_resource_analyzed_at", "timestamptz"), ("tags", "jsonb")),
        fetch=analyzers,
        calls=("ListAnalyzers",),
    ),
    Table(
        name="aws_accessanalyzer_region",
        service="accessanalyzer",
        scope=REGIONAL,
        parent="aws_accessanalyzer_analyzer",
        description="One row per assessed region with the analyzers it has (none is an empty list).",
        columns=columns("region_arn", ("analyzers", "jsonb")),
        fetch=regions,
        calls=(),
    ),
    Table(
        name="aws_accessanalyzer_finding",
        service="accessanalyzer",
        scope=REGIONAL,
        parent="aws_accessanalyzer_analyzer",
        description="Active findings of the active external-access analyzers: who outside can reach which resource.",
        columns=columns("id", "analyzer_arn", "analyzer_name", "resource", "resource_type", "resource_owner_account",
                        "status", ("is_public", "boolean"), ("principal", "jsonb"), ("action", "jsonb"),
                        ("condition", "jsonb"), ("created_at", "timestamptz"), ("updated_at", "timestamptz")),
        fetch=findings,
        calls=("ListFindings",),
    ),
]
