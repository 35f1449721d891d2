"""IAM Access Analyzer controls, stubbed: moto has no Access Analyzer. Each
region's client gets the same answers, so a case's regions all look alike."""

from datetime import datetime, timedelta, timezone

from cases import Case

ACCOUNT = "123456789012"
NOW = datetime.now(timezone.utc)
REGION = "eu-west-1"


def analyzer(name, analyzer_type="ACCOUNT", status="ACTIVE") -> dict:
    return {"arn": f"arn:aws:access-analyzer:{REGION}:{ACCOUNT}:analyzer/{name}", "name": name,
            "type": analyzer_type, "status": status, "createdAt": NOW - timedelta(days=100)}


def analyzers(*items) -> tuple:
    return ("list_analyzers", {"analyzers": list(items)})


def finding(finding_id, resource, resource_type, principal, public=False) -> dict:
    return {"id": finding_id, "resource": resource, "resourceType": resource_type, "principal": principal,
            "action": ["s3:GetObject", "s3:ListBucket"] if resource_type == "AWS::S3::Bucket" else ["sts:AssumeRole"],
            "isPublic": public, "condition": {}, "createdAt": NOW, "analyzedAt": NOW, "updatedAt": NOW,
            "status": "ACTIVE", "resourceOwnerAccount": ACCOUNT}


def findings(*items) -> tuple:
    return ("list_findings", {"findings": list(items)})


PUBLIC_BUCKET = "arn:aws:s3:::=cmd-public-bucket"
PARTNER_ROLE = "arn:aws:iam::123456789012:role/partner-'reader'"
# Analyzer "account" has a public and an external finding, "org" none; the
# unused-access analyzer has no external-access findings to list.
TWO_ANALYZERS = [
    analyzers(analyzer("account"), analyzer("org", "ORGANIZATION"), analyzer("unused", "ACCOUNT_UNUSED_ACCESS")),
    findings(finding("f-public", PUBLIC_BUCKET, "AWS::S3::Bucket", {"AWS": "*"}, public=True),
             finding("f-partner", PARTNER_ROLE, "AWS::IAM::Role", {"AWS": "444455556666"})),
    findings(),
]

ANALYZER = f"access-analyzer:{REGION}:{ACCOUNT}:analyzer/"
REGION_RESOURCE = "arn:aws:access-analyzer:{}:" + ACCOUNT

CASES = [
    Case("accessanalyzer_enabled_all_regions", name="active", stubs={"accessanalyzer": [analyzers(analyzer("a"))]},
         expect={REGION_RESOURCE.format("eu-west-1"): "ok", REGION_RESOURCE.format("us-east-1"): "ok"}),
    # Neither an unused-access analyzer nor a disabled one watches external access.
    Case("accessanalyzer_enabled_all_regions", name="inactive", expect={REGION_RESOURCE.format("eu-west-1"): "alarm"},
         regions=(REGION,), stubs={"accessanalyzer": [analyzers(analyzer("unused", "ACCOUNT_UNUSED_ACCESS"),
                                                                analyzer("off", status="DISABLED"))]}),
    Case("accessanalyzer_enabled_all_regions", name="none", stubs={"accessanalyzer": [analyzers()]},
         expect={REGION_RESOURCE.format("eu-west-1"): "alarm", REGION_RESOURCE.format("us-east-1"): "alarm"}),
    Case("accessanalyzer_no_public_access_findings", regions=(REGION,), stubs={"accessanalyzer": TWO_ANALYZERS},
         expect={PUBLIC_BUCKET: "alarm", ANALYZER + "org": "ok"}),
    Case("accessanalyzer_external_access_findings_reviewed", regions=(REGION,),
         stubs={"accessanalyzer": TWO_ANALYZERS}, expect={PARTNER_ROLE: "alarm", ANALYZER + "org": "ok"}),
    # One analyzer's findings could not be read: an error for it, the other still counts.
    Case("accessanalyzer_no_public_access_findings", name="denied", regions=(REGION,),
         stubs={"accessanalyzer": [analyzers(analyzer("account"), analyzer("org", "ORGANIZATION")),
                                   ("list_findings", Exception("AccessDeniedException", "not allowed")),
                                   findings()]},
         expect={ANALYZER + "account": "error", ANALYZER + "org": "ok"}),
]
