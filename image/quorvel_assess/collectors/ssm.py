"""Systems Manager: the documents the account owns and whom they are shared
with, the region's setting that allows or blocks public sharing of
documents, and the patch compliance that managed nodes report.

A document shared with "all" is public: any AWS account can read and run
it, with whatever names, scripts and parameters it holds.
"""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns

# DescribeDocumentPermission names this account for a public document.
EVERYONE = "all"
# The service setting that decides whether documents may be shared publicly
# ("Enable") or not ("Disable"), from Systems Manager's documentation on
# blocking public sharing of SSM documents.
PUBLIC_SHARING_SETTING = "/ssm/documents/console/public-sharing-permission"
# The compliance type that Patch Manager reports under.
PATCH = "Patch"


def _document_arn(fetch, name: str) -> str:
    return fetch.arn("ssm", f"document/{name}")


def _shared_with(client, name: str) -> list:
    accounts, token = [], None
    while True:
        params = {"Name": name, "PermissionType": "Share"}
        if token:
            params["NextToken"] = token
        page = client.describe_document_permission(**params)
        accounts.extend(page.get("AccountIds") or [])
        token = page.get("NextToken")
        if not token:
            return sorted(set(accounts))


def documents(fetch):
    client = fetch.client()

    def row(document):
        name = document["Name"]
        arn = _document_arn(fetch, name)
        try:
            shared = _shared_with(client, name)
        except ClientError as error:
            if error.response["Error"]["Code"] != "InvalidDocument":  # deleted since the listing
                fetch.resource_failed(arn, error)
            return []
        return [{
            "name": name,
            "arn": arn,
            "document_type": document.get("DocumentType"),
            "document_version": document.get("DocumentVersion"),
            "owner": document.get("Owner"),
            "created_date": document.get("CreatedDate"),
            "shared_with": shared,
            "public": EVERYONE in shared,
        }]

    owned = fetch.paginate("list_documents", "DocumentIdentifiers", Filters=[{"Key": "Owner", "Values": ["Self"]}])
    yield from fetch.each(owned, row)


def public_sharing(fetch):
    setting = fetch.client().get_service_setting(SettingId=PUBLIC_SHARING_SETTING)["ServiceSetting"]
    value = setting.get("SettingValue")
    yield {
        "arn": setting.get("ARN") or fetch.arn("ssm", f"servicesetting{PUBLIC_SHARING_SETTING}"),
        "setting_value": value,
        "setting_status": setting.get("Status"),
        "blocked": value == "Disable",
        "last_modified_date": setting.get("LastModifiedDate"),
    }


def _node_arn(fetch, resource_id: str) -> str:
    # EC2 instances report under their instance id; other managed nodes
    # (on premises, edge devices) under an mi- id of Systems Manager's own.
    if resource_id.startswith("i-"):
        return fetch.arn("ec2", f"instance/{resource_id}")
    return fetch.arn("ssm", f"managed-instance/{resource_id}")


def patch_compliance(fetch):
    summaries = fetch.paginate("list_resource_compliance_summaries", "ResourceComplianceSummaryItems",
                               Filters=[{"Key": "ComplianceType", "Values": [PATCH], "Type": "EQUAL"}])
    for item in summaries:
        if item.get("ComplianceType") != PATCH:
            continue
        resource_id = item["ResourceId"]
        execution = item.get("ExecutionSummary") or {}
        yield {
            "resource_id": resource_id,
            "arn": _node_arn(fetch, resource_id),
            "resource_type": item.get("ResourceType"),
            "status": item.get("Status"),
            "overall_severity": item.get("OverallSeverity"),
            "compliant_count": (item.get("CompliantSummary") or {}).get("CompliantCount"),
            "non_compliant_count": (item.get("NonCompliantSummary") or {}).get("NonCompliantCount"),
            "execution_time": execution.get("ExecutionTime"),
        }


TABLES = [
    Table(
        name="aws_ssm_document",
        service="ssm",
        scope=REGIONAL,
        description="Systems Manager documents the account owns, the accounts each is shared with "
                    "(shared_with), and whether it is shared with everyone (public).",
        columns=columns("name", "arn", "document_type", "document_version", "owner", ("created_date", "timestamptz"),
                        ("shared_with", "text[]"), ("public", "boolean")),
        fetch=documents,
        calls=("ListDocuments", "DescribeDocumentPermission"),
    ),
    Table(
        name="aws_ssm_public_sharing_setting",
        service="ssm",
        scope=REGIONAL,
        description="One row per region: whether documents may be shared publicly there (blocked is true when "
                    "the setting is Disable).",
        columns=columns("arn", "setting_value", "setting_status", ("blocked", "boolean"),
                        ("last_modified_date", "timestamptz")),
        fetch=public_sharing,
        calls=("GetServiceSetting",),
    ),
    Table(
        name="aws_ssm_patch_compliance",
        service="ssm",
        scope=REGIONAL,
        description="The patch compliance each managed node last reported to Patch Manager: COMPLIANT or "
                    "NON_COMPLIANT, the worst severity of missing patches and the counts.",
        columns=columns("resource_id", "arn", "resource_type", "status", "overall_severity",
                        ("compliant_count", "integer"), ("non_compliant_count", "integer"),
                        ("execution_time", "timestamptz")),
        fetch=patch_compliance,
        calls=("ListResourceComplianceSummaries",),
    ),
]
