"""The dashboard's pages about findings over time, against the test cluster:
the changes since the previous run (home panel, /changes, /changes.json),
the accepted risks (/accepted) and the OCSF download."""

import json
from datetime import date
from pathlib import Path

import jsonschema
import pytest

from quorvel_assess import exceptions, history

from conftest import ACCOUNT
from test_dashboard import (HOSTILE, ESCAPED, PACKAGE, Page, add_findings, add_run, app, get, hides,  # noqa: F401
                            package_dir, shows)

SCHEMA = json.loads((Path(__file__).parent / "ocsf" / "compliance_finding-1.1.0.schema.json").read_text())
MFA = ("iam_mfa", "Console users have MFA", "critical")
SG = ("sg_open", "No security group is open to the world", "high")

BEFORE = [
    (*MFA, "alarm", "arn:aws:iam::1:user/bob", "us-east-1", "bob has no MFA"),
    (*MFA, "alarm", "arn:aws:iam::1:user/carol", "us-east-1", "carol has no MFA"),
    (*SG, "ok", "sg-1", "eu-west-1", "closed"),
    (*SG, "alarm", "sg-9", "eu-west-1", "open to the world"),
]
AFTER = [
    (*MFA, "ok", "arn:aws:iam::1:user/bob", "us-east-1", "bob has MFA"),  # fixed
    (*MFA, "alarm", f"arn:aws:iam::1:user/{HOSTILE}", "us-east-1", f"{HOSTILE} has no MFA"),  # new
    (*SG, "alarm", "sg-1", "eu-west-1", "port 22 open"),  # broken
    (*SG, "alarm", "sg-9", "eu-west-1", "open to the world"),  # unchanged
    (*SG, "alarm", "sg-5", "us-east-1", "port 3389 open"),  # new
]  # carol is gone: resolved


@pytest.fixture
def two_runs(db):
    before = add_run(db)
    add_findings(db, before, BEFORE)
    after = add_run(db)
    add_findings(db, after, AFTER)
    return before, after


def changes_json(app, query=""):
    response = get(app, "/changes.json" + ("?" + query if query else ""))
    assert response.content_type.startswith("application/json")
    return json.loads(response.body)


def keyed(items):
    return sorted((i["resource"], i["status"], i.get("previous_status")) for i in items)


def test_changes_json_lists_new_resolved_and_changed_findings(app, two_runs):
    before, after = two_runs
    document = changes_json(app)
    assert list(document) == ["previous_run", "run", "new", "resolved", "changed"]
    assert (document["previous_run"]["run_id"], document["run"]["run_id"]) == (before, after)
    assert keyed(document["new"]) == [(f"arn:aws:iam::1:user/{HOSTILE}", "alarm", None), ("sg-5", "alarm", None)]
    assert keyed(document["resolved"]) == [("arn:aws:iam::1:user/carol", "alarm", None)]
    assert keyed(document["changed"]) == [("arn:aws:iam::1:user/bob", "ok", "alarm"), ("sg-1", "alarm", "ok")]
    item = next(i for i in document["changed"] if i["resource"] == "sg-1")
    assert item == {"control_id": "sg_open", "control_title": SG[1], "severity": "high", "resource": "sg-1",
                    "region": "eu-west-1", "account_id": ACCOUNT, "status": "alarm", "previous_status": "ok",
                    "reason": "port 22 open"}
    assert all("previous_status" not in i for i in document["new"] + document["resolved"])


@pytest.mark.parametrize("query, new, resolved, changed", [
    ("status=ok", [], [], ["arn:aws:iam::1:user/bob"]),
    ("region=us-east-1", [f"arn:aws:iam::1:user/{HOSTILE}", "sg-5"], ["arn:aws:iam::1:user/carol"],
     ["arn:aws:iam::1:user/bob"]),
    ("severity=high&status=alarm", ["sg-5"], [], ["sg-1"]),
])
def test_changes_are_filtered_like_the_findings(app, two_runs, query, new, resolved, changed):
    document = changes_json(app, query)
    assert [sorted(i["resource"] for i in document[k]) for k in ("new", "resolved", "changed")] == \
        [new, resolved, changed], document
    page = Page(get(app, f"/changes?{query}").text())
    listed = {row[3] for row in page.rows if len(row) == 6 and row[0] not in ("Status", "Last status", "Was → now")}
    assert listed == set(new + resolved + changed), page.rows


def test_the_changes_page_lists_each_kind_with_hostile_text_as_text(app, two_runs):
    text = get(app, "/changes").text()
    shows(text, 'id="new"', 'id="resolved"', 'id="changed"', ESCAPED, "carol has no MFA", "port 22 open",
          "1 finding unchanged", 'href="/changes.json"')
    hides(text, HOSTILE)


def test_the_home_page_counts_the_changes_with_links_and_the_first_run_says_there_is_nothing_to_compare(app, db):
    first = add_run(db)
    add_findings(db, first, BEFORE)
    shows(get(app, "/").text(), f"Run #{first} is the first finished run of this package for account {ACCOUNT}")
    shows(get(app, "/changes").text(), "there is nothing to compare it with yet")
    assert changes_json(app) == {"previous_run": None, "run": changes_json(app)["run"], "new": [], "resolved": [],
                                 "changed": []}
    after = add_run(db)
    add_findings(db, after, AFTER)
    text = get(app, "/").text()
    for kind, count in (("new", 2), ("resolved", 1), ("changed", 2)):
        shows(text, f'href="/changes#{kind}"><div class="n">{count}</div>')
    shows(text, f"Run #{after} against run #{first}")


def test_a_failed_run_is_no_baseline(app, db):
    before = add_run(db)
    add_findings(db, before, BEFORE)
    broken = add_run(db, status="failed")
    add_findings(db, broken, BEFORE[:1])
    shows(get(app, "/").text(), f"Run #{broken} did not finish, so it is compared with nothing")
    after = add_run(db)
    add_findings(db, after, AFTER)
    assert changes_json(app)["previous_run"]["run_id"] == before


@pytest.fixture
def accepted_run(db):
    """A run in which the exceptions file accepted sg-9's alarm and had a
    stale entry, as check stores it."""
    run_id = add_run(db)
    alarm = (*SG, "alarm", "sg-9", "eu-west-1", "open to the world")
    entries = [exceptions.Entry(line=1, control="sg_*", resource="sg-9", reason=f"Bastion {HOSTILE}", owner="ops",
                                expires=date(2999, 1, 1)),
               exceptions.Entry(line=8, control="iam_mfa", resource="nothing", reason="Old", owner="ops",
                                expires=date(2999, 1, 1))]
    findings = [_finding(alarm), _finding(AFTER[0])]
    outcome = exceptions.apply(findings, exceptions.ExceptionsFile(True, entries), date(2026, 1, 1), PACKAGE,
                               ACCOUNT, ["sg_open", "iam_mfa"], {"sg_open", "iam_mfa"})
    add_findings(db, run_id, [(f.control_id, f.control_title, f.severity, f.status, f.resource, f.region, f.reason)
                              for f in outcome.findings])
    history.store_exceptions(db, run_id, outcome)
    return run_id


def _finding(row):
    from quorvel_assess.findings import Finding
    control_id, title, severity, status, resource, region, reason = row
    return Finding(PACKAGE, control_id, title, severity, status, reason, resource, region, ACCOUNT)


def test_accepted_risks_are_not_alarms_and_have_a_page_of_their_own(app, accepted_run):
    home = Page(get(app, "/").text())
    assert home.cards["alarm"] == 0 and home.cards["skip"] == 1, home.cards
    shows(get(app, "/").text(), '<a href="/accepted">1 accepted risk</a>')
    text = get(app, "/accepted").text()
    rows = [r for r in Page(text).rows if r and r[0] != "Control" and r[0] != "Line"]
    accepted = next(r for r in rows if "sg-9" in r)
    assert accepted[3:6] == ["ops", "2999-01-01", "1"] and accepted[7] == "open to the world", accepted
    states = {r[0]: r[1] for r in rows if r[0] in ("1", "8")}
    assert states["1"].startswith(exceptions.IN_FORCE) and states["8"].startswith(exceptions.STALE), rows
    shows(text, ESCAPED)
    hides(text, HOSTILE)


def test_a_malformed_file_shows_on_the_accepted_page(app, db):
    run_id = add_run(db)
    problem = exceptions.parse('[[exception]]\ncontrol = "x"\n').problem
    outcome = exceptions.apply([], exceptions.ExceptionsFile(True, problem=problem), date(2026, 1, 1), PACKAGE,
                               ACCOUNT, [], set())
    add_findings(db, run_id, [(f.control_id, f.control_title, f.severity, f.status, f.resource, f.region, f.reason)
                              for f in outcome.findings])
    shows(get(app, "/accepted").text(), "line 1: resource is missing", 'class="notice bad"')


def test_the_ocsf_download_validates_and_suppresses_the_accepted(app, accepted_run):
    response = get(app, "/findings.ocsf.json")
    assert "attachment" in response.headers["Content-Disposition"]
    events = json.loads(response.body)
    errors = [e.message for e in jsonschema.Draft202012Validator(SCHEMA).iter_errors(events)]
    assert not errors, errors
    by_resource = {e["resources"][0]["uid"]: e for e in events if "resources" in e}
    assert (by_resource["sg-9"]["status"], by_resource["sg-9"]["compliance"]["status"]) == ("Suppressed", "Fail")
    assert by_resource["sg-9"]["unmapped"]["accepted_risk"] == {"owner": "ops", "expires": "2999-01-01",
                                                                "exceptions_line": 1}


@pytest.mark.parametrize("path", ["/changes.json", "/findings.ocsf.json"])
def test_downloads_of_history_without_a_run_are_404(app, db, path):
    get(app, path, status=404)


@pytest.mark.parametrize("path", ["/changes", "/accepted"])
def test_history_pages_without_a_run_say_so(app, db, path):
    shows(get(app, path).text(), "No assessment yet", 'href="/changes"', 'href="/accepted"')
