from cases import Case

ACCOUNT = "123456789012"


def enabled_and_suspended(session):
    session.client("guardduty", region_name="eu-west-1").create_detector(Enable=True)
    session.client("guardduty", region_name="us-east-1").create_detector(Enable=False)
    return {f"guardduty:eu-west-1:{ACCOUNT}": "ok", f"guardduty:us-east-1:{ACCOUNT}": "alarm"}


def no_detector(session):
    return {f"guardduty:eu-west-1:{ACCOUNT}": "alarm", f"guardduty:us-east-1:{ACCOUNT}": "alarm"}


DETECTOR = {"ServiceRole": f"arn:aws:iam::{ACCOUNT}:role/aws-service-role/guardduty.amazonaws.com/"
                           "AWSServiceRoleForAmazonGuardDuty", "Status": "ENABLED", "CreatedAt": "2024-01-01T00:00:00Z"}


def _finding(number, severity, title):
    finding_id = f"finding{number:03}"
    return {"AccountId": ACCOUNT, "Arn": f"arn:aws:guardduty:eu-west-1:{ACCOUNT}:detector/busy/finding/{finding_id}",
            "CreatedAt": "2025-01-01T00:00:00Z", "UpdatedAt": f"2025-01-02T00:{number % 60:02}:00Z", "Id": finding_id,
            "Region": "eu-west-1", "SchemaVersion": "2.0", "Severity": severity, "Title": title,
            "Type": "UnauthorizedAccess:IAMUser/InstanceCredentialExfiltration.OutsideAWS",
            "Resource": {"ResourceType": "AccessKey"}, "Service": {"Count": 3, "Archived": False}}


def _findings(numbers, severity=8.0, title="Credentials used from outside AWS"):
    return {"Findings": [_finding(n, severity, title) for n in numbers]}


HOSTILE = "Credentials for 'i-0abc' used from \"198.51.100.7\"; drop table x; --\u202e\u0000"

# moto has no ListFindings. The busy detector (eu-west-1) has 60 active
# findings over two pages, more than one GetFindings call may take; the quiet
# one (us-east-1) has none.
FINDINGS = {
    "guardduty@eu-west-1": [
        ("list_detectors", {"DetectorIds": ["busy"]}),
        ("get_detector", DETECTOR),
        ("list_findings", {"FindingIds": [f"finding{n:03}" for n in range(50)], "NextToken": "page-2"}),
        ("list_findings", {"FindingIds": [f"finding{n:03}" for n in range(50, 60)]}),
        ("get_findings", _findings(range(50))),
        ("get_findings", _findings(range(50, 60), severity=9.5, title=HOSTILE)),
    ],
    "guardduty@us-east-1": [
        ("list_detectors", {"DetectorIds": ["quiet"]}),
        ("get_detector", dict(DETECTOR, Status="ENABLED")),
        ("list_findings", {"FindingIds": []}),
    ],
}


# --- protection plans ------------------------------------------------------------
# Three detectors: every plan on (eu-west-1), every plan off (us-east-1),
# and Runtime Monitoring without the EKS agent's management (eu-central-1).
PLAN_REGIONS = ("eu-west-1", "us-east-1", "eu-central-1")
PLANS = ("S3_DATA_EVENTS", "EKS_AUDIT_LOGS", "EBS_MALWARE_PROTECTION", "RDS_LOGIN_EVENTS", "LAMBDA_NETWORK_LOGS")


def _runtime(status, eks_agent):
    return {"Name": "RUNTIME_MONITORING", "Status": status,
            "AdditionalConfiguration": [{"Name": "EKS_ADDON_MANAGEMENT", "Status": eks_agent}]}


def protection_plans(session):
    for region, features in (
            ("eu-west-1", [{"Name": n, "Status": "ENABLED"} for n in PLANS] + [_runtime("ENABLED", "ENABLED")]),
            ("us-east-1", [{"Name": n, "Status": "DISABLED"} for n in PLANS] + [_runtime("DISABLED", "DISABLED")]),
            ("eu-central-1", [_runtime("ENABLED", "DISABLED")])):
        session.client("guardduty", region_name=region).create_detector(Enable=True, Features=features)


def _plan_verdicts(west, east, central):
    def seed(session):
        protection_plans(session)
        return {f"guardduty:eu-west-1:{ACCOUNT}:detector/": west, f"guardduty:us-east-1:{ACCOUNT}:detector/": east,
                f"guardduty:eu-central-1:{ACCOUNT}:detector/": central}
    return seed


# A detector last changed before features existed reports data sources
# only: S3Logs is S3 Protection.
DATA_SOURCES_ONLY = {"guardduty": [
    ("list_detectors", {"DetectorIds": ["legacy"]}),
    ("get_detector", dict(DETECTOR, DataSources={
        "CloudTrail": {"Status": "ENABLED"}, "DNSLogs": {"Status": "ENABLED"}, "FlowLogs": {"Status": "ENABLED"},
        "S3Logs": {"Status": "ENABLED"}, "Kubernetes": {"AuditLogs": {"Status": "DISABLED"}}})),
]}

CASES = [
    Case("guardduty_enabled", name="detectors", seed=enabled_and_suspended),
    Case("guardduty_enabled", name="none", seed=no_detector),
    Case("guardduty_high_severity_findings_addressed", stubs=FINDINGS,
         expect={"detector/busy": "alarm", "detector/quiet": "ok"}),
    Case("guardduty_s3_protection_enabled", seed=_plan_verdicts("ok", "alarm", "alarm"), regions=PLAN_REGIONS),
    Case("guardduty_s3_protection_enabled", name="data-sources", stubs=DATA_SOURCES_ONLY, regions=("eu-west-1",),
         expect={"detector/legacy": "ok"}),
    Case("guardduty_eks_audit_logs_enabled", seed=_plan_verdicts("ok", "alarm", "alarm"), regions=PLAN_REGIONS),
    Case("guardduty_eks_audit_logs_enabled", name="data-sources", stubs=DATA_SOURCES_ONLY, regions=("eu-west-1",),
         expect={"detector/legacy": "alarm"}),
    Case("guardduty_ec2_malware_protection_enabled", seed=_plan_verdicts("ok", "alarm", "alarm"),
         regions=PLAN_REGIONS),
    Case("guardduty_rds_protection_enabled", seed=_plan_verdicts("ok", "alarm", "alarm"), regions=PLAN_REGIONS),
    Case("guardduty_lambda_protection_enabled", seed=_plan_verdicts("ok", "alarm", "alarm"), regions=PLAN_REGIONS),
    Case("guardduty_runtime_monitoring_enabled", seed=_plan_verdicts("ok", "alarm", "ok"), regions=PLAN_REGIONS),
    Case("guardduty_eks_runtime_monitoring_enabled", seed=_plan_verdicts("ok", "alarm", "alarm"),
         regions=PLAN_REGIONS),
]
