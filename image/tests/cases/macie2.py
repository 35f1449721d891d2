"""Macie controls, stubbed: moto has no Macie. An account that never
enabled Macie and an identity that may not ask both get
AccessDeniedException; only the message tells them apart, and only the
first is a verdict."""

from datetime import datetime, timezone

from cases import Case

ACCOUNT = "123456789012"
CREATED = datetime(2024, 5, 1, tzinfo=timezone.utc)
NOT_ENABLED = Exception("AccessDeniedException", "Macie is not enabled.")
DENIED = Exception("AccessDeniedException",
                   f"User: arn:aws:iam::{ACCOUNT}:user/auditor is not authorized to perform: macie2:GetMacieSession")


def session(status="ENABLED") -> tuple:
    return ("get_macie_session", {"createdAt": CREATED, "findingPublishingFrequency": "ONE_HOUR",
                                  "serviceRole": f"arn:aws:iam::{ACCOUNT}:role/aws-service-role/macie.amazonaws.com/x",
                                  "status": status, "updatedAt": CREATED})


def administrator(account=None) -> tuple:
    if account is None:
        return ("get_administrator_account", {})
    return ("get_administrator_account", {"administrator": {"accountId": account, "relationshipStatus": "Enabled"}})


def discovery(status) -> tuple:
    return ("get_automated_discovery_configuration", {"status": status, "firstEnabledAt": CREATED})


def region(name) -> str:
    return f"macie2:{name}:{ACCOUNT}"


CASES = [
    Case("macie_enabled", regions=("eu-west-1", "us-east-1", "eu-central-1"), stubs={
        "macie2@eu-west-1": [session(), administrator()],
        "macie2@us-east-1": [("get_macie_session", NOT_ENABLED)],
        "macie2@eu-central-1": [session("PAUSED"), administrator()],
    }, expect={region("eu-west-1"): "ok", region("us-east-1"): "alarm", region("eu-central-1"): "alarm"}),
    # A denial is no "not enabled": the region gets an error row, the other its verdict.
    Case("macie_enabled", name="denied", stubs={
        "macie2@eu-west-1": [("get_macie_session", DENIED)],
        "macie2@us-east-1": [session(), administrator()],
    }, expect={f"arn:aws:macie2:eu-west-1:{ACCOUNT}": "error", region("us-east-1"): "ok"}),
    Case("macie_automated_discovery_enabled", regions=("eu-west-1", "us-east-1", "eu-central-1", "ap-south-1"), stubs={
        "macie2@eu-west-1": [session(), administrator(), discovery("ENABLED")],
        "macie2@us-east-1": [session(), administrator(), discovery("DISABLED")],
        # A member: its administrator decides, and no call is made for it here.
        "macie2@eu-central-1": [session(), administrator("210987654321")],
        "macie2@ap-south-1": [("get_macie_session", NOT_ENABLED)],
    }, expect={region("eu-west-1"): "ok", region("us-east-1"): "alarm", region("eu-central-1"): "info"},
        absent=(region("ap-south-1"),)),
]
