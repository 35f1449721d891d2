"""Trails the assessed account does not hold in an assessed region: a
multi-region trail whose home region is not assessed, an organisation trail
seen from a member account, and a trail deleted while the assessment ran.
AWS's answers are stubbed (checked against botocore's model): moto answers
about a shadow trail's status but not about its event selectors."""

import pytest

from conftest import ACCOUNT, run_control
from test_controls import _stub_clients

MANAGEMENT = "999988887777"
ACCOUNT_ARN = f"arn:aws:cloudtrail::{ACCOUNT}"
ALL_MANAGEMENT = {"EventSelectors": [{"ReadWriteType": "All", "IncludeManagementEvents": True}]}


def listed(*trails):
    return ("describe_trails", {"trailList": list(trails)})


def trail(arn, home, **settings):
    return {"Name": arn.rsplit("/", 1)[1], "TrailARN": arn, "HomeRegion": home, "S3BucketName": "logs",
            "IsMultiRegionTrail": True, "IsOrganizationTrail": False, "LogFileValidationEnabled": True, **settings}


def asked(operation, arn, answer):
    key = "Name" if operation == "get_trail_status" else "TrailName"
    return (operation, answer, {key: arn})


def not_found(operation, arn):
    return (operation, Exception("TrailNotFoundException", f"Unknown trail: {arn} for the user: {ACCOUNT}"),
            {"Name" if operation == "get_trail_status" else "TrailName": arn})


def run(db, aws, library, monkeypatch, control_id, stubs):
    stubbers = _stub_clients(monkeypatch, stubs, ("eu-west-1", "us-east-1"))
    findings, _ = run_control(db, aws, library[control_id], workers=1)
    for stubber in stubbers:
        stubber.assert_no_pending_responses()
    return findings, "\n".join(f"  {f.status:6} {f.resource}  {f.reason}" for f in findings)


ELSEWHERE = f"arn:aws:cloudtrail:ap-south-1:{ACCOUNT}:trail/central"


@pytest.mark.parametrize("selectors, status, words", [
    # AWS answers about the shadow copy by its ARN: the trail is judged.
    (asked("get_event_selectors", ELSEWHERE, ALL_MANAGEMENT), "ok",
     "Multi-region trail central is logging and records all management events."),
    # It does not: the control says what it could not read instead of alarming.
    (not_found("get_event_selectors", ELSEWHERE), "error",
     "Not decided: central's status or event selectors could not be read (home region ap-south-1)"),
])
def test_a_trail_homed_in_a_region_not_assessed_is_asked_about_once_by_its_arn(db, aws, library, monkeypatch,
                                                                               selectors, status, words):
    shadow = trail(ELSEWHERE, "ap-south-1")
    findings, shown = run(db, aws, library, monkeypatch, "cloudtrail_multi_region_trail", {
        "cloudtrail@eu-west-1": [listed(shadow)],
        "cloudtrail@us-east-1": [listed(shadow), asked("get_trail_status", ELSEWHERE, {"IsLogging": True}), selectors],
    })
    verdict = [f for f in findings if f.resource == ACCOUNT_ARN]
    assert [f.status for f in verdict] == [status], shown
    assert words in verdict[0].reason, shown
    if status == "error":
        failed = [f for f in findings if f.resource == ELSEWHERE]
        assert [f.status for f in failed] == ["error"], shown
        assert "cloudtrail:GetEventSelectors failed for this resource: TrailNotFoundException" in failed[0].reason
        assert "with ap-south-1 among the regions" in failed[0].reason, shown


ORGANISATION_TRAIL = f"arn:aws:cloudtrail:us-east-1:{MANAGEMENT}:trail/org-trail"
OWN_TRAIL = f"arn:aws:cloudtrail:us-east-1:{ACCOUNT}:trail/own"


def test_an_organisation_trail_seen_from_a_member_satisfies_it_and_says_who_manages_it(db, aws, library,
                                                                                        monkeypatch):
    organisation = trail(ORGANISATION_TRAIL, "us-east-1", IsOrganizationTrail=True)
    findings, shown = run(db, aws, library, monkeypatch, "cloudtrail_multi_region_trail", {
        "cloudtrail@eu-west-1": [listed(organisation)],
        "cloudtrail@us-east-1": [listed(organisation), asked("get_trail_status", ORGANISATION_TRAIL, {"IsLogging": True}),
                                 asked("get_event_selectors", ORGANISATION_TRAIL, ALL_MANAGEMENT)],
    })
    assert [(f.status, f.resource) for f in findings] == [("ok", ACCOUNT_ARN)], shown
    assert f"org-trail (an organisation trail managed by account {MANAGEMENT})" in findings[0].reason, shown


def test_a_flawed_organisation_trail_is_the_organisations_to_fix_and_the_accounts_own_is_not(db, aws, library,
                                                                                              monkeypatch):
    organisation = trail(ORGANISATION_TRAIL, "us-east-1", IsOrganizationTrail=True, LogFileValidationEnabled=False)
    own = trail(OWN_TRAIL, "us-east-1", LogFileValidationEnabled=False)
    findings, shown = run(db, aws, library, monkeypatch, "cloudtrail_log_file_validation", {
        "cloudtrail@eu-west-1": [listed(organisation, own)],
        "cloudtrail@us-east-1": [listed(organisation, own)],
    })
    by_resource = {f.resource: f for f in findings}
    assert {f.status for f in findings} == {"alarm"} and set(by_resource) == {ORGANISATION_TRAIL, OWN_TRAIL}, shown
    assert (f"organisation trail managed by account {MANAGEMENT}: this account cannot change it; raise it with the "
            "organisation's administrators") in by_resource[ORGANISATION_TRAIL].reason, shown
    assert "organisation" not in by_resource[OWN_TRAIL].reason, shown


def test_a_trail_deleted_during_the_assessment_is_an_error_row_not_a_silent_gap(db, aws, library, monkeypatch):
    own = trail(OWN_TRAIL, "us-east-1")
    findings, shown = run(db, aws, library, monkeypatch, "cloudtrail_multi_region_trail", {
        "cloudtrail@eu-west-1": [listed(own)],
        "cloudtrail@us-east-1": [listed(own), not_found("get_trail_status", OWN_TRAIL),
                                 asked("get_event_selectors", OWN_TRAIL, ALL_MANAGEMENT)],
    })
    failed = [f for f in findings if f.resource == OWN_TRAIL]
    assert [f.status for f in failed] == ["error"], shown
    assert "it was deleted during the assessment" in failed[0].reason, shown
    # Without its status, the account's verdict is not an alarm about a trail it could not read.
    assert [f.status for f in findings if f.resource == ACCOUNT_ARN] == ["error"], shown
