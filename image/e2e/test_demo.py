"""scripts/demo, as a newcomer runs it after scripts/setup: a report, the
dashboard and the database of a seeded demo account, run as the demo's own
account; `scripts/demo stop` leaves nothing behind."""

import csv
import os
import pwd
import re
import shutil

import pytest

from conftest import ROOT, describe, http_get, run

DEMO = ROOT / "scripts" / "demo"
ACCOUNT = "quorvel-demo"


def account_exists() -> bool:
    try:
        pwd.getpwnam(ACCOUNT)
        return True
    except KeyError:
        return False


@pytest.fixture
def demo(machine_lock):
    run([str(DEMO), "stop"])
    yield
    run([str(DEMO), "stop"])


def test_demo_runs_the_product_and_stop_removes_it_all(demo):
    started = run([str(DEMO)], timeout=1800)
    assert started.returncode == 0, describe(started)
    home = pwd.getpwnam(ACCOUNT).pw_dir
    report = f"{home}/demo/aws-top-10.csv"
    assert f"report:     {report}" in started.stderr, describe(started)
    assert "dashboard:  http://127.0.0.1:9194" in started.stderr, describe(started)
    with open(report, newline="") as lines:
        rows = list(csv.DictReader(lines))
    assert {r["status"] for r in rows} >= {"ok", "alarm"}, rows[:5]
    # The report was written by the demo's account, from its own ~/.aws.
    assert pwd.getpwuid(os.stat(report).st_uid).pw_name == ACCOUNT
    status, body, _ = http_get("/")
    assert status == 200 and "AWS Top 10" in body, body[:500]

    another = run([str(DEMO), "package", "vez-orirar"], timeout=1800)
    assert another.returncode == 0, describe(another)
    assert re.search(r"Report Exported:  .*/vez-orirar\.csv", another.stderr), describe(another)

    stopped = run([str(DEMO), "stop"])
    assert stopped.returncode == 0, describe(stopped)
    assert not account_exists()
    docker = shutil.which("docker", path="/usr/local/bin:/usr/bin")
    left = run([docker, "ps", "-a", "--format", "{{.Names}}"]).stdout.split()
    assert "quorvel-insights" not in left and "quorvel-demo-aws-double" not in left, left
