"""The dashboard against the real test cluster: runs and findings are written
straight into the assessment schema, the pages are read through
Dashboard.respond, and the HTTP side through a server on an ephemeral port."""

import csv
import http.client
import io
import ipaddress
import json
import os
import socket
import subprocess
import sys
import threading
import time
from html.parser import HTMLParser

import pytest

from quorvel_assess import database, paths, report
from quorvel_assess.dashboard import store, views
from quorvel_assess.dashboard.server import Dashboard, make_server
from quorvel_assess.findings import COLUMNS, Finding

from conftest import ACCOUNT

PACKAGE = "dash-test"
HOSTILE = "<script>alert(1)</script>"
ESCAPED = "&lt;script&gt;alert(1)&lt;/script&gt;"
FORMULA = '=HYPERLINK("http://x","y")'

MANIFEST = f'''
title = "Dashboard test package"
description = "Controls for the dashboard's tests."

[[group]]
title = "Identity"
controls = ["iam_mfa", "iam_keys"]

[[group]]
title = "Network"
description = "What reaches the network"
controls = ["sg_open"]

[[control]]
id = "iam_mfa"
title = "Console users have MFA"
severity = "critical"
description = "Users who sign in need a second factor."
remediation = "Assign an MFA device."
tables = ["aws_iam_user"]
cis = ["1.10"]
security_hub = ["IAM.5"]
well_architected = ["SEC02-BP01"]

[[control]]
id = "iam_keys"
title = "Access keys are rotated"
severity = "medium"
tables = ["aws_iam_access_key"]
cis = ["1.14"]
well_architected = ["SEC02-BP05"]

[[control]]
id = "sg_open"
title = "No security group is open to the world"
severity = "high"
description = "Described as {HOSTILE} by the account."
remediation = "Close it & \\"narrow\\" the <b>source</b>."
tables = ["aws_ec2_security_group"]
cis = ["5.2", "5.3"]
well_architected = ["SEC05-BP02"]

[[control]]
id = "manual_review"
title = "Review the security contacts"
severity = "low"
manual = "Check the alternate contacts."
'''

# (control_id, title, severity, status, resource, region, reason), in report order.
NEWEST = [
    ("iam_mfa", "Console users have MFA", "critical", "alarm", "arn:aws:iam::1:user/a", "us-east-1", "a has no MFA"),
    ("iam_mfa", "Console users have MFA", "critical", "ok", "arn:aws:iam::1:user/c", "us-east-1", "c has MFA"),
    ("iam_mfa", "Console users have MFA", "critical", "alarm", "arn:aws:iam::1:user/b", "us-east-1", "b has no MFA"),
    ("iam_keys", "Access keys are rotated", "medium", "error", "arn:aws:iam:eu-west-1:1", "eu-west-1", "denied"),
    ("iam_keys", "Access keys are rotated", "medium", "ok", "arn:aws:iam::1:key/k1", "eu-west-1", "k1 is new"),
    ("sg_open", "No security group is open to the world", "high", "ok", "sg-2", "us-east-1", "sg-2 is closed"),
    ("sg_open", "No security group is open to the world", "high", "alarm", "sg-1", "eu-west-1",
     f'sg-1 {HOSTILE} opens 22 "><img src=x onerror=alert(2)>'),
    ("sg_open", "No security group is open to the world", "high", "ok", "sg-3", "eu-west-1", FORMULA),
    ("manual_review", "Review the security contacts", "low", "info", "arn:aws:::1", "", "Check the contacts."),
    ("retired_check", f"Retired {HOSTILE}", "low", "skip", "arn:aws:::1", "", "Nothing to evaluate."),
]


# --- fixtures and helpers ------------------------------------------------------

@pytest.fixture
def package_dir(tmp_path):
    directory = tmp_path / PACKAGE
    (directory / "controls").mkdir(parents=True)
    (directory / "package.toml").write_text(MANIFEST)
    for control_id in ("iam_mfa", "iam_keys", "sg_open"):
        (directory / "controls" / f"{control_id}.sql").write_text("select 1")
    return directory


@pytest.fixture
def app(package_dir):
    return Dashboard(package_dir)


def add_run(db, package=PACKAGE, status="completed", **values):
    values = {"account_id": ACCOUNT, "caller_arn": f"arn:aws:iam::{ACCOUNT}:user/tester", "profile": "dev",
              "regions": ["eu-west-1", "us-east-1"], "api_calls": 42, **values}
    columns = ["package", "status", *values]
    finished = ", finished_at" if status != "running" else ""
    row = db.execute(f"insert into assessment.run ({', '.join(columns)}{finished}) values "
                     f"({', '.join(['%s'] * len(columns))}{', now()' if finished else ''}) returning run_id",
                     [package, status, *values.values()]).fetchone()
    return row[0]


def add_findings(db, run_id, rows, package=PACKAGE):
    with db.cursor() as cursor:
        cursor.executemany(
            "insert into assessment.finding (run_id, position, package, control_id, control_title, severity,"
            " status, reason, resource, region, account_id) values (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
            [(run_id, i, package, c, t, sev, st, reason, res, reg, ACCOUNT)
             for i, (c, t, sev, st, res, reg, reason) in enumerate(rows)])


def as_findings(rows):
    return [Finding(PACKAGE, c, t, sev, st, reason, res, reg, ACCOUNT) for c, t, sev, st, res, reg, reason in rows]


@pytest.fixture
def assessed(db):
    """An older run, the newest run of the package and a newer run of another
    package: only the middle one may show."""
    older = add_run(db)
    add_findings(db, older, [NEWEST[6]] * 7)
    run_id = add_run(db)
    add_findings(db, run_id, NEWEST)
    other = add_run(db, package="other-package")
    add_findings(db, other, [NEWEST[0]] * 5, package="other-package")
    return run_id


def get(app, target, status=200, method="GET"):
    response = app.respond(method, target, "127.0.0.1:9194")
    assert response.status == status, f"{target} gave {response.status}:\n{response.text()[:3000]}"
    return response


class Page(HTMLParser):
    """The table rows (cell texts) and status cards ({status: n}) of a page."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.rows, self.cards = [], {}
        self._row = self._cell = self._card = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        if tag == "tr":
            self._row = []
        elif tag in ("td", "th") and self._row is not None:
            self._cell = []
        elif tag == "a" and "card" in classes:
            self._card = ([c[2:] for c in classes if c.startswith("s-")], [])

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self._row.append(" ".join(" ".join(self._cell).split()))
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None
        elif tag == "a" and self._card is not None:
            (status,), texts = self._card
            self.cards[status] = int(texts[0].replace(",", ""))
            self._card = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)
        if self._card is not None and data.strip():
            self._card[1].append(data.strip())

    def control_lines(self):
        """{control id: [worst, alarm, error, ok, skip, info, total]} of the controls table."""
        lines = {}
        for row in self.rows:
            if len(row) == 9 and row[0] != "Control":
                lines[row[0].split()[-1]] = row[2:]
        return lines

    def groups(self):
        return [row[0] for row in self.rows if len(row) == 1]


def main_of(text):
    start = text.find("<main")
    return text[start:start + 8000]


def shows(text, *needles):
    missing = [n for n in needles if n not in text]
    assert not missing, f"missing {missing} in the page:\n{main_of(text)}"


def hides(text, *needles):
    present = [n for n in needles if n in text]
    assert not present, f"{present} should not be in the page:\n{main_of(text)}"


def overview(app, query=""):
    return Page(get(app, "/" + ("?" + query if query else "")).text())


# --- totals and control lines -----------------------------------------------------

def test_totals_come_from_the_packages_newest_run_only(app, assessed):
    page = overview(app)
    assert page.cards == {"ok": 4, "alarm": 3, "error": 1, "skip": 1, "info": 1}
    severities = {row[0]: row[1:] for row in page.rows if row and row[0] in ("critical", "high", "medium", "low")}
    # Columns: ok, alarm, error, skip, info, total.
    assert severities == {"critical": ["1", "2", "0", "0", "0", "3"], "high": ["2", "1", "0", "0", "0", "3"],
                          "medium": ["1", "0", "1", "0", "0", "2"], "low": ["0", "0", "0", "1", "1", "2"]}


def test_one_line_per_control_in_manifest_order_with_counts_and_worst_status(app, assessed):
    page = overview(app)
    # worst, alarm, error, ok, skip, info, total
    assert page.control_lines() == {
        "iam_mfa": ["alarm", "2", "0", "1", "0", "0", "3"],
        "iam_keys": ["error", "0", "1", "1", "0", "0", "2"],
        "sg_open": ["alarm", "1", "0", "2", "0", "0", "3"],
        "manual_review": ["info", "0", "0", "0", "0", "1", "1"],
        "retired_check": ["skip", "0", "0", "0", "1", "0", "1"],
    }
    assert list(page.control_lines()) == ["iam_mfa", "iam_keys", "sg_open", "manual_review", "retired_check"]
    assert page.groups()[:2] == ["Identity", "Network What reaches the network"]
    assert page.groups()[2:] == ["Other controls", "Not in the package's manifest findings of controls this "
                                                   "package does not list"]


def test_a_control_without_findings_is_listed_as_such(app, db):
    run_id = add_run(db)
    add_findings(db, run_id, NEWEST[:3])
    lines = overview(app).control_lines()
    assert lines["iam_mfa"] == ["alarm", "2", "0", "1", "0", "0", "3"]
    assert lines["sg_open"] == ["no findings", "0", "0", "0", "0", "0", "0"]
    assert "retired_check" not in lines


@pytest.mark.parametrize("statuses, worst", [
    (["ok", "alarm", "error"], "alarm"),
    (["ok", "error", "info"], "error"),
    (["ok", "info"], "info"),
    (["skip", "ok"], "ok"),
    (["skip"], "skip"),
])
def test_worst_status_ranks_alarm_then_error_then_info_ok_skip(statuses, worst):
    counts = store.Counts()
    for status in statuses:
        counts.add(status, 1)
    assert counts.worst == worst


# --- filters --------------------------------------------------------------------------

@pytest.mark.parametrize("query, expected", [
    ("status=alarm", {"iam_mfa": ["alarm", "2", "0", "0", "0", "0", "2"],
                      "sg_open": ["alarm", "1", "0", "0", "0", "0", "1"]}),
    ("severity=medium", {"iam_keys": ["error", "0", "1", "1", "0", "0", "2"]}),
    ("region=eu-west-1", {"iam_keys": ["error", "0", "1", "1", "0", "0", "2"],
                          "sg_open": ["alarm", "1", "0", "1", "0", "0", "2"]}),
    ("region=none", {"manual_review": ["info", "0", "0", "0", "0", "1", "1"],
                     "retired_check": ["skip", "0", "0", "0", "1", "0", "1"]}),
    ("status=ok&status=error&region=eu-west-1", {"iam_keys": ["error", "0", "1", "1", "0", "0", "2"],
                                                 "sg_open": ["ok", "0", "0", "1", "0", "0", "1"]}),
    ("status=ALARM&severity=critical&severity=high", {"iam_mfa": ["alarm", "2", "0", "0", "0", "0", "2"],
                                                      "sg_open": ["alarm", "1", "0", "0", "0", "0", "1"]}),
    ("status=alarm&severity=low", {}),
    ("framework=cis&item=5.2", {"sg_open": ["alarm", "1", "0", "2", "0", "0", "3"]}),
    ("framework=well_architected&item=SEC02-BP05", {"iam_keys": ["error", "0", "1", "1", "0", "0", "2"]}),
    ("framework=security_hub", {"iam_mfa": ["alarm", "2", "0", "1", "0", "0", "3"]}),
    ("framework=cis&item=1.10&status=ok&region=us-east-1", {"iam_mfa": ["ok", "0", "0", "1", "0", "0", "1"]}),
    ("framework=cis&item=5.2&severity=critical", {}),
    ("framework=cis&item=1.1", {}),  # an item of the benchmark no control of the package decides
    ("status=&region=&severity=", None),  # an empty choice is no filter
    ("status=ok&status=alarm&status=error&status=skip&status=info", None),  # all is no filter
    ("unrelated=1", None),
])
def test_filters_narrow_the_control_lines_but_not_the_totals(app, assessed, query, expected):
    page = overview(app, query)
    unfiltered = overview(app).control_lines()
    assert page.control_lines() == (unfiltered if expected is None else expected), query
    assert page.cards == {"ok": 4, "alarm": 3, "error": 1, "skip": 1, "info": 1}


def test_filter_form_keeps_the_choices_and_offers_the_runs_regions(app, assessed):
    text = get(app, "/?status=alarm&region=eu-west-1").text()
    shows(text, '<input type="checkbox" name="status" value="alarm" checked>')
    shows(text, '<input type="checkbox" name="status" value="ok">', '<option value="eu-west-1" selected>')
    shows(text, '<option value="us-east-1">', '<option value="none">no region (account-wide)</option>')
    shows(text, 'href="/findings.csv?status=alarm&amp;region=eu-west-1"')
    # The control links carry the filters to the control page.
    shows(text, 'href="/control/sg_open?status=alarm&amp;region=eu-west-1"')


@pytest.mark.parametrize("query, word", [
    ("status=bogus", "status"),
    ("severity=urgent", "severity"),
    (f"region={HOSTILE}", "region"),
    ("region=" + "a" * 60, "region"),
    ("framework=nist&item=AC-2", "unknown framework"),
    ("item=5.2", "needs a framework"),
    ("framework=cis&item=9.9", "has no item"),
    (f"framework=security_hub&item={HOSTILE}", "has no item"),
])
@pytest.mark.parametrize("path", ["/", "/control/iam_mfa", "/findings.csv", "/findings.json"])
def test_unknown_filter_values_are_a_400_page(app, assessed, path, query, word):
    response = get(app, f"{path}?{query}", status=400)
    shows(response.text(), word)
    hides(response.text(), "<script>")


def test_a_region_without_findings_gives_an_empty_list_not_an_error(app, assessed):
    text = get(app, "/?region=ap-south-2").text()
    shows(text, "No finding matches these filters.", '<option value="ap-south-2" selected>')


def test_the_framework_filter_is_kept_by_every_link_and_by_the_form(app, assessed):
    text = get(app, "/?framework=cis&item=5.2&status=alarm").text()
    kept = "status=alarm&amp;framework=cis&amp;item=5.2"
    shows(text, f'href="/control/sg_open?{kept}"', f'href="/findings.csv?{kept}"', f'href="/findings.json?{kept}"')
    shows(text, 'href="/?status=ok&amp;framework=cis&amp;item=5.2"')  # a status card
    shows(text, '<input type="hidden" name="framework" value="cis">', '<input type="hidden" name="item" value="5.2">')
    shows(text, "CIS 5.2", 'href="/?status=alarm">remove</a>')
    control = get(app, f"/control/sg_open?{kept.replace('&amp;', '&')}").text()
    shows(control, f'href="/?{kept}"', f'href="/findings.csv?control=sg_open&amp;{kept}"')
    hides(text, "/control/iam_mfa")


# --- the control page -------------------------------------------------------------------

def findings_rows(text):
    """[status, resource, reason, region, account] of a control page's findings table."""
    return [row for row in Page(text).rows if len(row) == 5 and row[0] != "Status"]


def test_control_page_shows_description_remediation_and_findings_worst_first(app, assessed):
    text = get(app, "/control/iam_mfa").text()
    shows(text, "Console users have MFA", "Users who sign in need a second factor.", "Assign an MFA device.")
    shows(text, "Identity")  # its group
    assert findings_rows(text) == [
        ["alarm", "arn:aws:iam::1:user/a", "a has no MFA", "us-east-1", ACCOUNT],
        ["alarm", "arn:aws:iam::1:user/b", "b has no MFA", "us-east-1", ACCOUNT],
        ["ok", "arn:aws:iam::1:user/c", "c has MFA", "us-east-1", ACCOUNT],
    ]
    assert Page(text).cards == {"ok": 1, "alarm": 2, "error": 0, "skip": 0, "info": 0}


@pytest.mark.parametrize("query, resources", [
    ("status=ok", ["sg-2", "sg-3"]),
    ("region=eu-west-1", ["sg-1", "sg-3"]),
    ("status=ok&region=eu-west-1", ["sg-3"]),
    ("severity=low", []),
])
def test_control_page_filters(app, assessed, query, resources):
    text = get(app, f"/control/sg_open?{query}").text()
    assert [row[1] for row in findings_rows(text)] == resources
    if not resources:
        shows(text, "No finding of this control matches these filters.")
    shows(text, f'/findings.csv?control=sg_open&amp;{query.replace("&", "&amp;")}')


def test_a_long_control_page_shows_the_worst_first_and_leaves_the_rest_to_the_downloads(app, assessed, monkeypatch):
    monkeypatch.setattr(views, "FINDINGS_SHOWN", 2)
    text = get(app, "/control/sg_open").text()
    assert [row[:2] for row in findings_rows(text)] == [["alarm", "sg-1"], ["ok", "sg-2"]]
    shows(text, "Showing the first 2 of 3 findings")
    assert len(read_csv(get(app, "/findings.csv?control=sg_open"))) == 4


def mapping_rows(text):
    """[framework, item, title] of a control page's frameworks table."""
    return [row for row in Page(text).rows if len(row) == 3 and row[0] != "Framework"]


def test_control_page_lists_its_framework_items_as_links_to_their_findings(app, assessed):
    text = get(app, "/control/sg_open").text()
    assert mapping_rows(text) == [
        ["CIS AWS Foundations Benchmark v3.0.0", "5.2",
         "No security group allows ingress from 0.0.0.0/0 to remote administration ports"],
        ["CIS AWS Foundations Benchmark v3.0.0", "5.3",
         "No security group allows ingress from ::/0 to remote administration ports"],
        ["AWS Well-Architected Framework", "SEC05-BP02", "Control traffic flow within the network layers"]]
    shows(text, 'href="/?framework=cis&amp;item=5.3"', 'href="/?framework=well_architected&amp;item=SEC05-BP02"')
    shows(get(app, "/control/manual_review").text(), "This control names no framework item.")


def test_manual_control_and_control_outside_the_manifest(app, assessed):
    manual = get(app, "/control/manual_review").text()
    shows(manual, "Check the alternate contacts.")
    assert findings_rows(manual) == [["info", "arn:aws:::1", "Check the contacts.", "—", ACCOUNT]]
    retired = get(app, "/control/retired_check").text()
    shows(retired, "not in the package's manifest")
    assert [row[0] for row in findings_rows(retired)] == ["skip"]


def test_the_assessments_own_rows_lead_the_overview_apart_from_foreign_controls(app, db):
    run_id = add_run(db)
    shut = ("region_excluded", "Region shut by a service control policy", "info", "info", "arn:aws::ap-south-1:1",
            "ap-south-1", "Region ap-south-1 is not assessed: a service control policy denies the calls made there.")
    add_findings(db, run_id, [shut, NEWEST[0], NEWEST[9]])
    page = overview(app)
    assert page.groups()[0] == ("About this assessment what the assessment itself reports: regions a service control "
                                "policy shuts, a manifest it cannot read, the exceptions file"), page.groups()
    assert list(page.control_lines())[0] == "region_excluded"
    assert page.groups()[-1].startswith("Not in the package's manifest")
    shows(get(app, "/control/region_excluded").text(), "Region ap-south-1 is not assessed")


@pytest.mark.parametrize("path", ["/control/nope", "/control/", "/control/a%2Fb", "/control/..%2F..%2Fetc",
                                  "/controls", "/findings.xml", "/run/1", "/favicon.ico"])
def test_unknown_pages_and_controls_are_404(app, assessed, path):
    response = get(app, path, status=404)
    shows(response.text(), "Not found")


def test_control_page_without_a_run_still_explains_the_control(app, db):
    text = get(app, "/control/iam_mfa").text()
    shows(text, "Assign an MFA device.", "No assessment yet")


# --- downloads -----------------------------------------------------------------------------

def read_csv(response):
    return list(csv.reader(io.StringIO(response.text(), newline="")))


def test_csv_download_is_the_reports_format_neutralised_and_in_report_order(app, assessed):
    response = get(app, "/findings.csv")
    assert response.content_type.startswith("text/csv")
    assert response.headers["Content-Disposition"] == f'attachment; filename="{PACKAGE}-run{assessed}.csv"'
    assert response.text() == report.csv_text(as_findings(NEWEST))
    rows = read_csv(response)
    assert rows[0] == list(COLUMNS)
    assert rows[8][COLUMNS.index("reason")] == "'" + FORMULA


@pytest.mark.parametrize("query, expected", [
    ("status=alarm", [NEWEST[0], NEWEST[2], NEWEST[6]]),
    ("control=iam_mfa&status=ok", [NEWEST[1]]),
    ("region=none", [NEWEST[8], NEWEST[9]]),
    ("severity=high&region=eu-west-1", [NEWEST[6], NEWEST[7]]),
    ("framework=cis&item=5.3", [NEWEST[5], NEWEST[6], NEWEST[7]]),
    ("framework=security_hub&item=IAM.5&status=alarm", [NEWEST[0], NEWEST[2]]),
    ("control=iam_keys&framework=cis&item=5.2", []),
])
def test_downloads_honour_the_filters(app, assessed, query, expected):
    assert get(app, f"/findings.csv?{query}").text() == report.csv_text(as_findings(expected))
    document = json.loads(get(app, f"/findings.json?{query}").body)
    assert [Finding(**f) for f in document["findings"]] == as_findings(expected)


def test_json_download_holds_raw_values_and_the_run(app, assessed):
    response = get(app, "/findings.json?control=sg_open")
    assert response.content_type.startswith("application/json")
    assert response.headers["Content-Disposition"] == \
        f'attachment; filename="{PACKAGE}-run{assessed}-sg_open.json"'
    document = json.loads(response.body)
    reasons = [f["reason"] for f in document["findings"]]
    assert FORMULA in reasons and any(HOSTILE in r for r in reasons)
    assert document["run"]["run_id"] == assessed and document["run"]["account_id"] == ACCOUNT
    assert document["filters"]["control"] == "sg_open"


@pytest.mark.parametrize("query, controls", [
    ("", {"iam_mfa": (["1.10"], ["IAM.5"], ["SEC02-BP01"]), "iam_keys": (["1.14"], [], ["SEC02-BP05"]),
          "sg_open": (["5.2", "5.3"], [], ["SEC05-BP02"]), "manual_review": ([], [], [])}),
    ("control=iam_keys", {"iam_keys": (["1.14"], [], ["SEC02-BP05"])}),
    ("framework=cis&item=5.3", {"sg_open": (["5.2", "5.3"], [], ["SEC05-BP02"])}),
])
def test_json_download_gives_each_controls_mappings(app, assessed, query, controls):
    document = json.loads(get(app, f"/findings.json?{query}").body)
    assert {c["id"]: (c["cis"], c["security_hub"], c["well_architected"]) for c in document["controls"]} == controls
    assert set(document) == {"package", "run", "filters", "findings", "controls"}
    if "framework" in query:
        assert (document["filters"]["framework"], document["filters"]["item"]) == ("cis", "5.3")


@pytest.mark.parametrize("path", ["/findings.csv", "/findings.json"])
def test_downloads_without_a_run_or_of_an_unknown_control_are_404(app, db, path):
    get(app, path, status=404)
    add_findings(db, add_run(db), NEWEST)
    get(app, f"{path}?control=nope", status=404)
    get(app, f"{path}?control=iam_mfa")


# --- escaping ------------------------------------------------------------------------------

@pytest.mark.parametrize("path", ["/", "/control/sg_open", "/control/retired_check", "/run",
                                  "/?region=eu-west-1&status=alarm"])
def test_account_and_manifest_text_is_shown_as_text(app, assessed, db, path):
    db.execute("insert into assessment.collection_error (run_id, table_name, region, resource, operation, code,"
               " message) values (%s, 'aws_ec2_security_group', 'eu-west-1', %s, 'DescribeSecurityGroups',"
               " 'Denied', %s)", (assessed, f"sg-{HOSTILE}", f"denied {HOSTILE}"))
    text = get(app, path).text()
    hides(text, "<script>", "<img", "<b>")
    shows(text, ESCAPED)
    if path == "/control/sg_open":
        shows(text, "Described as &lt;script&gt;")
        shows(text, "Close it &amp; &quot;narrow&quot; the &lt;b&gt;source&lt;/b&gt;.")
        shows(text, "&quot;&gt;&lt;img src=x onerror=alert(2)&gt;")


# --- the frameworks page -----------------------------------------------------------------

def framework_rows(text):
    """{item: [title, note, controls, worst, alarm, error, ok, skip, info]} of the frameworks page."""
    return {row[0]: row[1:] for row in Page(text).rows if len(row) == 10 and row[0] != "Item"}


def test_frameworks_page_lists_items_with_their_controls_and_counts(app, assessed):
    text = get(app, "/frameworks").text()
    rows = framework_rows(text)
    assert rows["5.2"] == ["No security group allows ingress from 0.0.0.0/0 to remote administration ports",
                           "level 1 · automated", "No security group is open to the world sg_open", "alarm",
                           "1", "0", "2", "0", "0"]
    assert rows["1.14"][2:] == ["Access keys are rotated iam_keys", "error", "0", "1", "1", "0", "0"]
    assert rows["IAM.5"][1:] == ["medium", "Console users have MFA iam_mfa", "alarm", "2", "0", "1", "0", "0"]
    assert rows["SEC02-BP01"][2] == "Console users have MFA iam_mfa"
    assert "1.1" not in rows and "manual_review" not in text
    shows(text, 'href="/?framework=cis&amp;item=5.2"', 'href="/control/sg_open"')
    shows(text, "Not decided by this package", "1.1, 1.2, 1.3")


def test_frameworks_page_shows_the_manifests_text_as_text(db, tmp_path):
    directory = tmp_path / "hostile"
    directory.mkdir()
    (directory / "package.toml").write_text(f'[[control]]\nid = "odd"\ntitle = "{HOSTILE}"\nmanual = "Look."\n'
                                            f'cis = ["1.3"]\n')
    text = get(Dashboard(directory), "/frameworks").text()
    hides(text, "<script>")
    shows(text, ESCAPED, 'href="/control/odd"')


def test_frameworks_page_before_any_run_still_lists_the_items(app, db):
    rows = framework_rows(get(app, "/frameworks").text())
    assert rows["5.3"][2:] == ["No security group is open to the world sg_open", "no findings",
                               "0", "0", "0", "0", "0"]


# --- a run in progress, and no run yet ----------------------------------------------------------

def check_connection():
    """The connection a running `check all` keeps open for its whole run."""
    return database.connect(autocommit=True, application_name=database.CHECK_APPLICATION)


@pytest.fixture
def running(db):
    """A running run with its check's connection open, as check.run_check has."""
    run_id = add_run(db, status="running", units_total=10, units_done=4)
    with db.cursor() as cursor:
        cursor.executemany(
            "insert into assessment.collection_unit (run_id, table_name, region, status, started_at)"
            " values (%s, %s, %s, %s, now())",
            [(run_id, "aws_ec2_security_group", "us-east-1", "collecting"),
             (run_id, "aws_ec2_security_group", "eu-west-1", "collecting"),
             (run_id, "aws_iam_user", "us-east-1", "done"),
             (run_id, "aws_s3_bucket", "us-east-1", "collecting")])
    with check_connection():
        yield run_id


REFRESH = '<meta http-equiv="refresh" content="5">'


def test_progress_of_a_running_run(app, running):
    text = get(app, "/").text()
    shows(text, REFRESH, f"Run #{running} in progress", "Collected 4 of 10 (table, region) pairs (40%)")
    collecting = [row for row in Page(text).rows if row and row[0].startswith("aws_")]
    assert collecting == [["aws_ec2_security_group", "eu-west-1, us-east-1"], ["aws_s3_bucket", "us-east-1"]]
    assert REFRESH in get(app, "/run").text()


@pytest.mark.parametrize("total, done, phrase", [
    (0, 0, "Signing in and listing the account&#x27;s regions"),
    (6, 6, "Collected all 6 (table, region) pairs; evaluating the controls"),
])
def test_progress_before_and_after_the_collection(app, db, running, total, done, phrase):
    db.execute("update assessment.run set units_total = %s, units_done = %s where run_id = %s", (total, done, running))
    assert phrase in get(app, "/").text()


def test_while_running_the_previous_runs_findings_stay_shown(app, db):
    previous = add_run(db)
    add_findings(db, previous, NEWEST)
    with check_connection():
        add_run(db, status="running", units_total=3, units_done=1)
        text = get(app, "/").text()
        shows(text, REFRESH, f"findings of the previous run, #{previous}")
        assert Page(text).cards["alarm"] == 3
        assert json.loads(get(app, "/findings.json").body)["run"]["run_id"] == previous


@pytest.mark.parametrize("impostor", [
    pytest.param(None, id="no-check-connected"),
    # A reader may name its connection as it likes; it is still no check.
    pytest.param(paths.READER_ROLE, id="a-reader-named-like-a-check"),
])
def test_a_run_left_running_without_an_assessment_is_shown_as_interrupted(app, db, impostor):
    run_id = add_run(db, status="running", units_total=10, units_done=4)
    with database.connect(role=impostor or paths.ENGINE_ROLE, autocommit=True,
                          application_name=database.CHECK_APPLICATION if impostor else "quorvel-assess"):
        text = get(app, "/").text()
    hides(text, REFRESH)
    shows(text, f"Run #{run_id}", "stopped before it finished")
    hides(text, "in progress")


@pytest.mark.parametrize("path", ["/", "/run"])
def test_no_run_yet_says_how_to_start_one(app, db, path):
    add_findings(db, add_run(db, package="other-package"), NEWEST[:2], package="other-package")
    text = get(app, path).text()
    shows(text, "No assessment yet", f"quorvel-riderize run --profile PROFILE --package {PACKAGE}")
    hides(text, REFRESH)


# --- the run page ----------------------------------------------------------------------------------

def test_run_page_shows_the_facts_the_tables_and_every_collection_error(app, assessed, db):
    db.execute("update assessment.run set http_requests = 57, role = 'arn:aws:iam::1:role/audit',"
               " started_at = finished_at - interval '125 seconds' where run_id = %s", (assessed,))
    with db.cursor() as cursor:
        cursor.executemany("insert into assessment.collection_unit (run_id, table_name, region, status, row_count)"
                           " values (%s, %s, %s, %s, %s)",
                           [(assessed, "aws_iam_user", "us-east-1", "done", 3),
                            (assessed, "aws_ec2_security_group", "eu-west-1", "done", 2),
                            (assessed, "aws_ec2_security_group", "us-east-1", "error", 0)])
        cursor.executemany("insert into assessment.collection_error (run_id, table_name, region, operation, code,"
                           " message) values (%s, %s, %s, %s, %s, %s)",
                           [(assessed, "aws_ec2_security_group", r, "DescribeSecurityGroups",
                             "UnauthorizedOperation", "not allowed") for r in ("us-east-1", "ap-south-1")])
    text = get(app, "/run").text()
    for fact in (ACCOUNT, f"arn:aws:iam::{ACCOUNT}:user/tester", "profile dev", "role arn:aws:iam::1:role/audit",
                 "eu-west-1, us-east-1", "42 <span class=\"muted\">(57 HTTP requests)", "2 min 05 s"):
        shows(text, fact)
    rows = Page(text).rows
    assert ["aws_ec2_security_group", "2", "2", "1", ""] in rows
    assert ["aws_ec2_security_group", "DescribeSecurityGroups", "UnauthorizedOperation", "2",
            "ap-south-1, us-east-1", "not allowed"] in rows
    # The overview summarises them too.
    assert "UnauthorizedOperation" in get(app, "/").text()


# --- the database page ---------------------------------------------------------------------------

def test_database_page_shows_how_to_connect_but_never_the_password(app, db, cluster):
    cluster.PASSWORD_FILE.parent.mkdir(parents=True, exist_ok=True)
    cluster.PASSWORD_FILE.write_text("s3cret-Token_1\n")
    try:
        db.execute("create table aws_demo_inventory (id int)")
        text = get(app, "/database").text()
    finally:
        cluster.PASSWORD_FILE.unlink()
    shows(text, "<code>127.0.0.1</code>", f"<code>{paths.DB_PORT}</code>")
    shows(text, f'psql &quot;host=127.0.0.1 port={paths.DB_PORT} dbname=quorvel user=quorvel&quot;')
    shows(text, "docker exec quorvel-insights steampipe service status --show-password",
          "podman exec quorvel-insights steampipe service status --show-password",
          "read-only", f"where package = &#x27;{PACKAGE}&#x27;")
    shows(text, "<code>aws_demo_inventory</code>")
    hides(text, "s3cret-Token_1")


# --- the database down --------------------------------------------------------------------------

@pytest.fixture
def database_down(cluster, tmp_path, monkeypatch):
    """No PostgreSQL socket where the dashboard looks for it."""
    monkeypatch.setattr(paths, "SOCKET_DIR", str(tmp_path))
    monkeypatch.setattr(store, "CONNECT_TIMEOUT", 0)


@pytest.mark.parametrize("path", ["/", "/control/iam_mfa", "/run", "/findings.csv", "/findings.json"])
def test_a_database_that_is_down_gives_a_503_page(app, database_down, path):
    response = get(app, path, status=503)
    assert response.content_type.startswith("text/html")
    shows(response.text(), "Database not available")
    hides(response.text(), "Traceback")
    assert response.headers["Retry-After"] == "10"


def test_database_page_still_explains_the_connection_while_it_is_down(app, database_down):
    text = get(app, "/database").text()
    shows(text, "The database is not answering right now", "psql &quot;host=127.0.0.1")


# --- HTTP -----------------------------------------------------------------------------------------

@pytest.fixture
def server(app):
    httpd = make_server(app, "127.0.0.1", 0)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield httpd.server_address[1]
    httpd.shutdown()
    httpd.server_close()


def request(port, method, path, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def get_from(source, port):
    """GET / over a connection whose source address is `source`."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    try:
        connection.request("GET", "/")
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def test_the_dashboard_serves_the_host_and_closes_on_a_neighbour_without_a_byte(app, assessed):
    host_only = [ipaddress.ip_network("127.0.0.2/32")]
    httpd = make_server(app, "127.0.0.1", 0, sources=host_only)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    port = httpd.server_address[1]
    try:
        status, body = get_from("127.0.0.2", port)
        assert status == 200, body[:2000]
        with pytest.raises((http.client.RemoteDisconnected, ConnectionResetError)):
            get_from("127.0.0.1", port)
        # The refusal does not stop the server: the host is still served.
        assert get_from("127.0.0.2", port)[0] == 200
    finally:
        httpd.shutdown()
        httpd.server_close()


SECURITY_HEADERS = {
    "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "X-Frame-Options": "DENY",
}


@pytest.mark.parametrize("method, path, status", [
    ("GET", "/", 200), ("GET", "/control/iam_mfa", 200), ("GET", "/findings.csv", 200), ("GET", "/nope", 404),
    ("GET", "/?status=bogus", 400), ("POST", "/", 405), ("PUT", "/findings.csv", 405), ("DELETE", "/", 405),
    ("PROPFIND", "/", 405), ("OPTIONS", "/", 405),
])
def test_every_answer_carries_the_security_headers(server, assessed, method, path, status):
    got, headers, body = request(server, method, path)
    assert got == status, body[:2000]
    assert {name: headers.get(name) for name in SECURITY_HEADERS} == SECURITY_HEADERS
    if status == 405:
        assert headers["Allow"] == "GET, HEAD"


def test_head_sends_the_headers_of_get_without_a_body(server, assessed):
    status, get_headers, body = request(server, "GET", "/findings.csv")
    head_status, head_headers, head_body = request(server, "HEAD", "/findings.csv")
    assert (head_status, head_body) == (200, b"")
    assert head_headers["Content-Length"] == get_headers["Content-Length"] == str(len(body))
    assert head_headers["Content-Disposition"].startswith("attachment;")


@pytest.mark.parametrize("host, status", [
    ("127.0.0.1:9194", 200), ("localhost:9194", 200), ("0.0.0.0:9194", 200), ("[::1]:9194", 200),
    ("localhost", 200), ("attacker.example:9194", 403), ("127.0.0.1.nip.example", 403),
])
def test_only_addresses_and_localhost_are_accepted_as_host(server, db, host, status):
    got, _, body = request(server, "GET", "/database", headers={"Host": host})
    assert got == status, body[:500]


def test_health_answers_without_the_database(server, database_down):
    assert request(server, "GET", "/health")[::2] == (200, b"ok\n")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_module_serves_the_package_as_the_service_starts_it(cluster, assessed, package_dir):
    port = free_port()
    environment = dict(os.environ, QUORVEL_DASHBOARD_PORT=str(port), QUORVEL_SOCKET_DIR=paths.SOCKET_DIR,
                       QUORVEL_DB_PORT=str(paths.DB_PORT), QUORVEL_STATE_DIR=str(paths.STATE_DIR))
    process = subprocess.Popen([sys.executable, "-m", "quorvel_assess.dashboard", str(package_dir)],
                               env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 30
        while True:
            try:
                if request(port, "GET", "/health")[0] == 200:
                    break
            except OSError:
                pass
            assert process.poll() is None, process.stdout.read().decode()
            assert time.monotonic() < deadline, "the dashboard did not answer within 30 s"
            time.sleep(0.1)
        status, _, body = request(port, "GET", "/")
        assert status == 200 and Page(body.decode()).cards["alarm"] == 3
    finally:
        process.terminate()
        output = process.communicate(timeout=10)[0].decode()
    assert process.returncode == 0, output


def test_usage_without_a_package_directory():
    result = subprocess.run([sys.executable, "-m", "quorvel_assess.dashboard"], capture_output=True, text=True)
    assert result.returncode == 64 and "usage" in result.stderr
