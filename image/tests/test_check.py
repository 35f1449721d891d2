"""`check all` as a whole, in-process: the report on standard output, the
run and its findings in the database, and the report that still comes when
signing in, the manifest or the engine itself fails."""

import contextlib
import csv
import io

import psycopg
import pytest

from quorvel_assess import check, cli, collect, session
from quorvel_assess.findings import COLUMNS

from conftest import ACCOUNT

MANIFEST = """
title = "Mine"
[[group]]
title = "Network"
controls = ["sg_admin", "review"]
[[control]]
id = "sg_admin"
title = "No open SSH"
severity = "high"
tables = ["aws_ec2_security_group"]
cis = ["5.2"]
well_architected = ["SEC05-BP02"]
[[control]]
id = "review"
title = "Review the runbooks"
severity = "low"
manual = "Review the incident runbooks once a year."
"""

QUERY = """select arn as resource,
  case when group_name = 'open' then 'alarm' else 'ok' end as status,
  group_name as reason, region, account_id
from aws_ec2_security_group where group_name in ('open', 'closed')"""


@pytest.fixture
def package_dir(tmp_path):
    directory = tmp_path / "mine"
    (directory / "controls").mkdir(parents=True)
    (directory / "package.toml").write_text(MANIFEST)
    (directory / "controls" / "sg_admin.sql").write_text(QUERY)
    return directory


@pytest.fixture
def regions(monkeypatch):
    monkeypatch.setenv("QUORVEL_REGIONS", "eu-west-1,us-east-1")


def report_rows(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    assert tuple(rows[0]) == COLUMNS, text
    return [dict(zip(COLUMNS, r)) for r in rows[1:]]


def test_a_whole_check_writes_the_report_and_keeps_the_run(db, aws, package_dir, regions, monkeypatch, capsys):
    ec2 = aws.client("ec2", region_name="eu-west-1")
    ec2.create_security_group(GroupName="open", Description="x")
    ec2.create_security_group(GroupName="closed", Description="x")
    monkeypatch.setattr(session, "load_target", lambda: session.Target("", ""))
    status = check.run_check(package_dir)
    out, err = capsys.readouterr()
    rows = report_rows(out)
    assert sorted((r["control_id"], r["status"], r["reason"]) for r in rows) == [
        ("review", "info", "Review the incident runbooks once a year."),
        ("sg_admin", "alarm", "open"), ("sg_admin", "ok", "closed")]
    assert {r["package"] for r in rows} == {"mine"} and {r["account_id"] for r in rows} == {ACCOUNT}
    assert status == check.EXIT_FINDINGS
    assert "signed in as" in err and "quorvel-assess" not in out
    run = db.execute("select package, status, account_id, regions, api_calls > 0 from assessment.run").fetchall()
    assert run == [("mine", "completed", ACCOUNT, ["eu-west-1", "us-east-1"], True)]
    assert db.execute("select count(*) from assessment.finding").fetchone()[0] == 3
    mappings = db.execute("select package, control_id, framework, item from assessment.control_framework"
                          " order by framework").fetchall()
    assert mappings == [("mine", "sg_admin", "cis", "5.2"), ("mine", "sg_admin", "well_architected", "SEC05-BP02")]


def test_bad_credentials_still_give_a_report_of_error_rows(db, package_dir, monkeypatch, capsys, tmp_path):
    monkeypatch.setenv("AWS_CONFIG_FILE", str(tmp_path / "none"))
    monkeypatch.setenv("AWS_SHARED_CREDENTIALS_FILE", str(tmp_path / "none"))
    monkeypatch.setattr(session, "load_target", lambda: session.Target("ghost", ""))
    assert check.run_check(package_dir) == check.EXIT_FINDINGS
    rows = report_rows(capsys.readouterr().out)
    by_control = {r["control_id"]: r for r in rows}
    assert by_control["sg_admin"]["status"] == "error"
    assert 'profile "ghost" is not in' in by_control["sg_admin"]["reason"]
    assert "Fix:" in by_control["sg_admin"]["reason"]
    # A control that needs no AWS still says what to review.
    assert by_control["review"]["status"] == "info"


def test_a_malformed_manifest_gives_one_error_row(db, tmp_path, capsys, monkeypatch):
    (tmp_path / "broken").mkdir()
    (tmp_path / "broken" / "package.toml").write_text("[[control]\n")
    monkeypatch.setattr(session, "load_target", lambda: session.Target("", ""))
    check.run_check(tmp_path / "broken")
    rows = report_rows(capsys.readouterr().out)
    assert [(r["control_id"], r["status"]) for r in rows] == [("package.toml", "error")]
    assert "cannot be read" in rows[0]["reason"]


def test_an_engine_failure_gives_error_rows_and_marks_the_run_failed(db, aws, package_dir, regions, monkeypatch,
                                                                       capsys):
    monkeypatch.setattr(session, "load_target", lambda: session.Target("", ""))

    def broken(*_, **__):
        raise RuntimeError("collector exploded")

    monkeypatch.setattr(collect, "collect", broken)
    # Whole (a row for every control), and the status says the run broke.
    assert check.run_check(package_dir) == check.EXIT_BROKEN
    out, err = capsys.readouterr()
    rows = report_rows(out)
    assert {r["status"] for r in rows} == {"error"} and len(rows) == 2
    assert "collector exploded" in rows[0]["reason"] and "Traceback" in err
    assert db.execute("select status from assessment.run").fetchall() == [("failed",)]


def test_the_profile_can_narrow_the_regions(monkeypatch):
    monkeypatch.delenv("QUORVEL_REGIONS", raising=False)
    assert collect.chosen_regions("eu-west-1, us-east-1 eu-west-1") == ["eu-west-1", "us-east-1"]
    assert collect.chosen_regions("") == []
    monkeypatch.setenv("QUORVEL_REGIONS", "ap-south-1")
    assert collect.chosen_regions("eu-west-1") == ["ap-south-1"]


def test_accepted_risks_the_ocsf_file_and_the_comparison_follow_a_whole_check(db, aws, package_dir, regions,
                                                                                monkeypatch, capsys, tmp_path):
    import json

    from quorvel_assess import exceptions, history, paths

    ec2 = aws.client("ec2", region_name="eu-west-1")
    ec2.create_security_group(GroupName="open", Description="x")
    monkeypatch.setattr(session, "load_target", lambda: session.Target("", ""))
    rules = tmp_path / "exceptions.toml"
    rules.write_text('[[exception]]\ncontrol = "sg_*"\nresource = "arn:aws:ec2:*:security-group/*"\n'
                     'reason = "Bastion"\nowner = "ops"\nexpires = 2999-01-01\n\n'
                     '[[exception]]\ncontrol = "sg_admin"\nresource = "nothing-*"\n'
                     'reason = "Old"\nowner = "ops"\nexpires = 2999-01-01\n')
    monkeypatch.setattr(paths, "EXCEPTIONS_FILE", rules)

    assert check.run_check(package_dir) == check.EXIT_CLEAN  # the one alarm is accepted
    rows = report_rows(capsys.readouterr().out)
    accepted = next(r for r in rows if r["control_id"] == "sg_admin")
    assert accepted["status"] == "skip" and accepted["reason"].startswith("Accepted risk (owner ops"), rows
    stale = [r for r in rows if r["control_id"] == exceptions.FILE_CONTROL_ID]
    assert [(r["status"], "line 8" in r["reason"]) for r in stale] == [("info", True)], stale
    states = db.execute("select line, state, alarms from assessment.exception order by line").fetchall()
    assert states == [(1, exceptions.IN_FORCE, 1), (8, exceptions.STALE, 0)]

    events = json.loads((package_dir.parent / "mine.ocsf.json").read_text())
    suppressed = [e for e in events if e["compliance"]["control"] == "sg_admin"]
    assert [(e["status"], e["unmapped"]["accepted_risk"]["owner"]) for e in suppressed] == [("Suppressed", "ops")]

    # A second run after the group opened to the world was closed and
    # another one opened, with the exception gone.
    rules.write_text("")
    ec2.delete_security_group(GroupName="open")
    ec2.create_security_group(GroupName="closed", Description="x")
    check.run_check(package_dir)
    capsys.readouterr()
    second = db.execute("select max(run_id) from assessment.run").fetchone()[0]
    comparison = history.compare(db, second)
    assert sorted((c.change, c.control_id, c.status, c.previous_status) for c in comparison.changes) == [
        ("new", "sg_admin", "ok", None), ("resolved", "exceptions.toml", "info", "info"),
        ("resolved", "sg_admin", "skip", "skip")], comparison.changes


def test_findings_that_cannot_be_stored_are_still_reported_whole(db, aws, package_dir, regions, monkeypatch,
                                                                   capsys):
    monkeypatch.setattr(session, "load_target", lambda: session.Target("", ""))

    def database_gone(*_, **__):
        raise psycopg.OperationalError("server closed the connection unexpectedly")

    monkeypatch.setattr(check, "store_findings", database_gone)
    assert check.run_check(package_dir) == check.EXIT_BROKEN
    out, err = capsys.readouterr()
    rows = report_rows(out)
    # The verdicts themselves, not error rows in their place.
    assert len(rows) == 2 and "internal error" not in out, out
    assert "could not be stored" in err
    assert db.execute("select status from assessment.run").fetchall() == [("failed",)]


def test_a_report_that_cannot_be_written_whole_is_no_report(db, aws, package_dir, regions, monkeypatch, capsys):
    """A full disk under the report: the status tells the caller to keep
    nothing of what reached the file."""
    monkeypatch.setattr(session, "load_target", lambda: session.Target("", ""))
    full = open("/dev/full", "w")
    try:
        assert check.run_check(package_dir, out=full) == check.EXIT_NO_REPORT
    finally:
        with contextlib.suppress(OSError):  # what is still buffered cannot be written either
            full.close()
    assert "no report was made" in capsys.readouterr().err


def test_a_failure_before_the_report_is_whole_exits_with_no_report(monkeypatch, capsys):
    def exploded(_):
        raise MemoryError("out of memory")

    monkeypatch.setattr(check, "run_check", exploded)
    assert cli.main(["check", "all", "--output", "csv"]) == check.EXIT_NO_REPORT
    out, err = capsys.readouterr()
    assert out == "" and "MemoryError" in err and "no report was made" in err
