"""The assessment's deadline: where the setting comes from, and a run that
outlasts it: the collection stops without waiting for a unit that hangs,
what was not done becomes error rows that say how to give the run more
time, and the report still has a row for every control."""

import threading
from pathlib import Path

import pytest

from quorvel_assess import check, collect, deadline, packages, session
from quorvel_assess.aws import Clients
from quorvel_assess.collectors import registry
from quorvel_assess.collectors.table import REGIONAL, Table, columns

from conftest import identity_for

HOW_TO_RAISE = "quorvel_deadline_minutes = "


@pytest.mark.parametrize("environment, profile, minutes", [
    pytest.param(None, "", 60, id="default"),
    pytest.param(None, "90", 90, id="the-profile"),
    pytest.param("0.5", "90", 0.5, id="the-environment-before-the-profile"),
    pytest.param("soon", "-3", 60, id="nonsense-is-the-default"),
    pytest.param("0", "inf", 60, id="zero-and-infinity-are-no-limit-we-take"),
])
def test_the_limit_comes_from_the_environment_then_the_profile(monkeypatch, environment, profile, minutes):
    if environment is None:
        monkeypatch.delenv(deadline.ENV_VARIABLE, raising=False)
    else:
        monkeypatch.setenv(deadline.ENV_VARIABLE, environment)
    assert deadline.minutes_setting(profile) == minutes


def test_past_the_deadline_every_aws_call_fails_at_once(aws):
    clients = Clients(aws, deadline=deadline.Deadline(1, started=0, clock=lambda: 61.0))
    with pytest.raises(deadline.DeadlinePassed, match=HOW_TO_RAISE):
        clients.get("sts", "us-east-1").get_caller_identity()
    assert sum(clients.calls.values()) == 0


@pytest.fixture
def hanging_table(monkeypatch):
    """A fast table, and one whose fetch hangs until the test lets it go."""
    started, release = threading.Event(), threading.Event()

    def fast(fetch):
        yield {"id": f"fast-{fetch.region}"}

    def hangs(fetch):
        started.set()
        release.wait(300)
        yield {"id": "too-late"}

    for name, fetch in (("test_fast", fast), ("test_hangs", hangs)):
        monkeypatch.setitem(registry(), name, Table(name=name, service="ec2", columns=columns("id"), fetch=fetch,
                                                    calls=("DescribeThings",), scope=REGIONAL))
    yield started
    release.set()


def test_the_collection_stops_at_the_deadline_without_waiting_for_a_hung_unit(db, aws, hanging_table):
    clients = Clients(aws, 4)
    result = collect.collect(db, clients, identity_for(aws), ["test_fast", "test_hangs"], ["eu-west-1"], "us-east-1",
                             workers=4, quiet=True, deadline=deadline.Deadline(0.05))
    assert hanging_table.is_set()
    shown = [(e.table_name, e.region, e.code, e.message) for e in result.errors]
    assert [(e.table_name, e.region, e.code) for e in result.errors] == [
        ("test_hangs", "eu-west-1", deadline.CODE)], shown
    assert "test_hangs was not collected in eu-west-1" in result.errors[0].message, shown
    assert HOW_TO_RAISE in result.errors[0].message, shown
    # What finished in time is in the inventory; the hung unit's table is there, empty.
    assert db.execute("select id from test_fast").fetchall() == [("fast-eu-west-1",)]
    assert db.execute("select count(*) from test_hangs").fetchone()[0] == 0


def control(control_id, **fields):
    return packages.Control(id=control_id, title=control_id, severity="high", **fields)


def test_a_run_past_its_deadline_still_reports_every_control(db, aws, hanging_table, monkeypatch):
    monkeypatch.setenv(deadline.ENV_VARIABLE, "0.05")
    monkeypatch.setenv("QUORVEL_REGIONS", "eu-west-1")
    reads = "select id as resource, 'ok' as status, '' as reason, region, account_id from {}"
    package = packages.Package(name="pk", directory=Path("/mods/pk"), controls=[
        control("on_fast", tables=("test_fast",), query=reads.format("test_fast")),
        control("on_hung", tables=("test_hangs",), query=reads.format("test_hangs")),
        control("review", tables=(), manual="Review the runbooks."),
    ])
    findings, run_id = check.assess(db, package, session.Target("", ""), workers=4, quiet=True)
    shown = "\n".join(f"{f.control_id} {f.status} {f.reason}" for f in findings)
    assert [(f.control_id, f.status) for f in findings] == [
        ("on_fast", "error"), ("on_hung", "error"), ("review", "info")], shown
    for finding in findings[:2]:
        assert "This control was not evaluated: the assessment's deadline of 0.05 minutes passed" in finding.reason, \
            shown
        assert HOW_TO_RAISE in finding.reason, shown
    status, message = db.execute("select status, message from assessment.run where run_id = %s",
                                 (run_id,)).fetchone()
    assert status == "completed" and "The assessment did not finish" in message, message
    assert db.execute("select count(*) from assessment.finding where run_id = %s", (run_id,)).fetchone()[0] == 3
