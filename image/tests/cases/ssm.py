"""Systems Manager controls: documents and their sharing are seeded in moto;
moto has neither the public sharing setting nor patch compliance, so those
are stubbed."""

import json
from datetime import datetime, timedelta, timezone

from cases import Case

ACCOUNT = "123456789012"
NOW = datetime.now(timezone.utc)
CONTENT = json.dumps({"schemaVersion": "2.2", "description": "restart the service",
                      "mainSteps": [{"action": "aws:runShellScript", "name": "restart",
                                     "inputs": {"runCommand": ["systemctl restart app"]}}]})


def documents(session):
    ssm = session.client("ssm", region_name="eu-west-1")
    for name in ("shared-with-everyone", "shared-with-one", "kept-private"):
        ssm.create_document(Content=CONTENT, Name=name, DocumentType="Command")
    ssm.modify_document_permission(Name="shared-with-everyone", PermissionType="Share", AccountIdsToAdd=["all"])
    ssm.modify_document_permission(Name="shared-with-one", PermissionType="Share", AccountIdsToAdd=["210987654321"])
    return {"document/shared-with-everyone": "alarm", "document/shared-with-one": "ok", "document/kept-private": "ok"}


SETTING_ID = "/ssm/documents/console/public-sharing-permission"


def sharing_setting(region, value, status="Customized") -> tuple:
    return ("get_service_setting", {"ServiceSetting": {
        "SettingId": SETTING_ID, "SettingValue": value, "Status": status, "LastModifiedDate": NOW,
        "ARN": f"arn:aws:ssm:{region}:{ACCOUNT}:servicesetting{SETTING_ID}"}}, {"SettingId": SETTING_ID})


PUBLIC_SHARING = {
    "ssm@eu-west-1": [sharing_setting("eu-west-1", "Disable")],
    # Never changed: the default, which lets documents be shared publicly.
    "ssm@us-east-1": [sharing_setting("us-east-1", "Enable", "Default")],
}


def compliance(resource_id, status, missing=0, severity="UNSPECIFIED") -> dict:
    return {"ComplianceType": "Patch", "ResourceType": "ManagedInstance", "ResourceId": resource_id,
            "Status": status, "OverallSeverity": severity,
            "ExecutionSummary": {"ExecutionTime": NOW - timedelta(days=1), "ExecutionType": "Command"},
            "CompliantSummary": {"CompliantCount": 40}, "NonCompliantSummary": {"NonCompliantCount": missing}}


PATCH_FILTER = {"Filters": [{"Key": "ComplianceType", "Values": ["Patch"], "Type": "EQUAL"}]}
# Two pages in eu-west-1: the nodes of the second must count too. An
# on-premises node (mi-) is named under Systems Manager, not EC2.
PATCH_STATES = {
    "ssm@eu-west-1": [
        ("list_resource_compliance_summaries", {"ResourceComplianceSummaryItems": [
            compliance("i-0patched", "COMPLIANT")], "NextToken": "page-2"}, PATCH_FILTER),
        ("list_resource_compliance_summaries", {"ResourceComplianceSummaryItems": [
            compliance("i-0behind", "NON_COMPLIANT", 3, "CRITICAL")]}, dict(PATCH_FILTER, NextToken="page-2")),
    ],
    "ssm@us-east-1": [
        ("list_resource_compliance_summaries", {"ResourceComplianceSummaryItems": [
            compliance("mi-0123456789abcdef0", "NON_COMPLIANT", 1, "HIGH")]}, PATCH_FILTER),
    ],
}

CASES = [
    Case("ssm_document_not_public", seed=documents),
    Case("ssm_document_public_sharing_blocked", stubs=PUBLIC_SHARING,
         expect={f"ssm:eu-west-1:{ACCOUNT}:servicesetting": "ok", f"ssm:us-east-1:{ACCOUNT}:servicesetting": "alarm"}),
    # A denial says nothing about the setting: an error row, not a verdict.
    Case("ssm_document_public_sharing_blocked", name="denied", regions=("eu-west-1",),
         stubs={"ssm": [("get_service_setting", Exception("AccessDeniedException", "not authorized"))]},
         expect={f"arn:aws:ssm:eu-west-1:{ACCOUNT}": "error"}),
    Case("ssm_managed_node_patch_compliant", stubs=PATCH_STATES,
         expect={"instance/i-0patched": "ok", "instance/i-0behind": "alarm",
                 f"ssm:us-east-1:{ACCOUNT}:managed-instance/mi-0123456789abcdef0": "alarm"}),
]
