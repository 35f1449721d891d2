"""The image pushed from outside, on real engines: a neighbour container on
the engine's network, the engine killed part-way, /mods full, the database
stopped part-way. Each fault either leaves a whole report or none, and the
tool says which; a neighbour gets no page and no login."""

import hashlib
import json
import re
import subprocess
import threading

import pytest

from conftest import CONTAINER, TEST_IMAGE, describe, http_get, run

PACKAGE = "aws-top-10"
REPORT = f"/mods/{PACKAGE}.csv"
# Tried from inside a neighbour container: the dashboard over HTTP and the
# database with the right password.
NEIGHBOUR_PROBE = r"""
import json, subprocess, sys, urllib.request
address, password = sys.argv[1], sys.argv[2]
try:
    with urllib.request.urlopen(f"http://{address}:9194/", timeout=10) as reply:
        page = f"{reply.status} {reply.read()[:200]!r}"
except Exception as error:
    page = f"refused: {type(error).__name__}: {error}"
login = subprocess.run(["psql", "-X", "-A", "-t", "-c", "select count(*) from assessment.finding",
                        f"host={address} port=9193 user=quorvel dbname=quorvel password={password} connect_timeout=10"],
                       capture_output=True, text=True)
print(json.dumps({"page": page, "login_status": login.returncode, "login": login.stdout + login.stderr}))
"""


def settings_from(status_text: str) -> dict:
    """The `Key: value` lines of `steampipe service status --show-password`."""
    settings = dict(re.findall(r"^(\w+): (.*)$", status_text, re.M))
    assert {"Host", "Port", "Database", "User", "Password"} <= settings.keys(), status_text
    return settings


def connection_settings(account) -> dict:
    shown = account.engine("exec", CONTAINER, "steampipe", "service", "status", "--show-password", check=True)
    return settings_from(shown.stdout)


def psql_from_host(settings, query):
    return run(["psql", "-X", "-A", "-t", "-h", settings["Host"], "-p", settings["Port"], "-U", settings["User"],
                "-d", settings["Database"], "-c", query],
               env={"PGPASSWORD": settings["Password"], "PATH": "/usr/bin:/bin", "PGCONNECT_TIMEOUT": "10"})


@pytest.fixture(scope="module")
def assessed(account):
    """One `run` per engine; the tests after it work on the container it
    left running, as a user's `package` commands do."""
    result = account.tool("run", "--profile", "e2e", "--package", PACKAGE)
    assert result.returncode == 0, describe(result)
    return account


def test_the_host_is_served_and_a_neighbour_container_is_refused(assessed):
    account = assessed
    status, body, _ = http_get("/")
    assert status == 200, body[:2000]
    settings = connection_settings(account)
    counted = psql_from_host(settings, "select count(*) from assessment.finding")
    assert counted.returncode == 0 and int(counted.stdout) > 0, describe(counted)

    address = account.engine.address(CONTAINER)
    neighbour = account.engine("run", "--rm", TEST_IMAGE, "python3", "-c", NEIGHBOUR_PROBE, address,
                               settings["Password"], check=True)
    seen = json.loads(neighbour.stdout)
    assert seen["page"].startswith("refused"), seen
    assert seen["login_status"] != 0 and "no pg_hba.conf entry" in seen["login"], seen
    logs = account.engine("exec", CONTAINER, "cat", "/var/lib/quorvel/log/dashboard.log").stdout
    assert "refused a connection from" in logs, logs[-2000:]


# Run inside the container beside a `package`: waits until the engine has
# opened a run newer than argv[2] (it is then collecting), then strikes.
STRIKE = r"""
import os, signal, subprocess, sys, time
import psycopg
action, newer_than = sys.argv[1], int(sys.argv[2])
deadline = time.monotonic() + 120
while True:
    try:
        with psycopg.connect(host="/tmp", port=9193, dbname="quorvel", user="quorvel_engine",
                             connect_timeout=5) as conn:
            if conn.execute("select count(*) from assessment.run where status = 'running' and run_id > %s",
                            (newer_than,)).fetchone()[0]:
                break
    except psycopg.Error:
        pass
    if time.monotonic() > deadline:
        sys.exit("the check never started")
    time.sleep(0.1)
time.sleep(0.5)
if action == "kill the engine":
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            command = open(f"/proc/{pid}/cmdline", "rb").read()
        except OSError:
            continue
        if b"check\0all\0--output" in command:
            os.kill(int(pid), signal.SIGKILL)
            print("killed", pid)
elif action == "stop the database":
    subprocess.run(["su", "postgres", "-s", "/bin/sh", "-c",
                    "/usr/lib/postgresql/17/bin/pg_ctl stop -m immediate -D /var/lib/quorvel/db"], check=True)
"""


def last_run(account) -> int:
    shown = account.engine("exec", CONTAINER, "python3", "-c",
                           "import psycopg; print(psycopg.connect(host='/tmp', port=9193, dbname='quorvel',"
                           " user='quorvel_engine').execute('select coalesce(max(run_id), 0)"
                           " from assessment.run').fetchone()[0])", check=True)
    return int(shown.stdout)


def package_while(account, action):
    """`package` while `action` strikes inside the container part-way."""
    argv = [account.engine.binary, "exec", CONTAINER, "python3", "-c", STRIKE, action, str(last_run(account))]
    with subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) as striker:
        result = account.tool("package", PACKAGE)
        struck = striker.communicate(timeout=120)[0]
    assert striker.returncode == 0, f"the fault was not injected: {struck}\n{describe(result)}"
    return result


def reports(account):
    """The digests of the report in the current directory and of the one
    inside the container."""
    here = hashlib.sha256((account.report_dir / f"{PACKAGE}.csv").read_bytes()).hexdigest()
    inside = account.engine("exec", CONTAINER, "sha256sum", REPORT, check=True).stdout.split()[0]
    return here, inside


def assert_failed_and_kept(result, account, previous):
    assert result.returncode != 0, describe(result)
    assert "Report not exported: check run failed" in result.stderr, describe(result)
    assert "Report Exported" not in result.stderr, describe(result)
    assert reports(account) == (previous, previous), describe(result)
    assert account.engine("exec", CONTAINER, "test", "-e", f"{REPORT}.partial").returncode != 0


def test_a_killed_engine_or_a_full_mods_leaves_no_report_and_the_previous_one_in_place(assessed):
    account = assessed
    previous, inside = reports(account)
    assert inside == previous

    # /mods full: the engine's report cannot be written (the shell's
    # redirection follows the link, so every write fails with ENOSPC).
    account.engine("exec", CONTAINER, "ln", "-s", "/dev/full", f"{REPORT}.partial", check=True)
    full = account.tool("package", PACKAGE)
    assert_failed_and_kept(full, account, previous)

    killed = package_while(account, "kill the engine")
    assert_failed_and_kept(killed, account, previous)


def test_a_database_stopped_part_way_gives_a_whole_report_that_says_so(assessed):
    account = assessed
    controls = {r["control_id"] for r in account.report(PACKAGE)}
    stopped = package_while(account, "stop the database")
    rows = account.report(PACKAGE)
    assert "Report Exported" in stopped.stderr, describe(stopped)
    # Whole: a row for every control; error rows say what failed.
    assert {r["control_id"] for r in rows} == controls, describe(stopped)
    errors = [r for r in rows if r["status"] == "error"]
    assert errors and all("database" in r["reason"] or "stopped" in r["reason"] for r in errors), rows[:5]
    again = account.tool("package", PACKAGE)
    assert again.returncode == 0, describe(again)


READER_ATTACKS = {
    # what the read-only login tried, as a user of the database would
    "a large object under begin read write": "begin read write; select lo_from_bytea(0, 'x'::bytea); commit;",
    "a temporary table": "create temporary table t (x int);",
    "lifting the temporary file limit": "set temp_file_limit = -1;",
    "holding the assessment's lock": "select pg_advisory_lock(4242);",
    "a write": "delete from assessment.finding;",
}


def test_the_reader_cannot_write_lift_its_limits_or_hold_the_engine(assessed):
    account = assessed
    settings = connection_settings(account)
    for attack, sql in READER_ATTACKS.items():
        tried = psql_from_host(settings, sql)
        assert tried.returncode != 0 or "ERROR" in tried.stderr, f"{attack} succeeded: {describe(tried)}"
    # A reader that keeps a transaction open on the inventory does not stall the next run.
    holder = subprocess.Popen(
        ["psql", "-X", "-h", settings["Host"], "-p", settings["Port"], "-U", settings["User"], "-d",
         settings["Database"], "-c", "begin; select count(*) from aws_iam_user; select pg_sleep(600);"],
        env={"PGPASSWORD": settings["Password"], "PATH": "/usr/bin:/bin"}, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True)
    try:
        again = account.tool("package", PACKAGE, timeout=600)
        assert again.returncode == 0 and "Report Exported" in again.stderr, describe(again)
    finally:
        holder.kill()
        holder.communicate()
    mode = account.engine("exec", CONTAINER, "stat", "-c", "%a %U", "/mods", check=True).stdout.split()
    assert mode == ["755", "root"], mode


def test_a_second_package_waits_for_the_running_one_and_both_reports_are_whole(assessed):
    account = assessed
    baseline = last_run(account)
    controls = {r["control_id"] for r in account.report(PACKAGE)}
    other = "vez-orirar"
    with subprocess.Popen([account.engine.binary, "exec", CONTAINER, "python3", "-c", STRIKE, "nothing",
                           str(baseline)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True) as started:
        results = {}
        running = threading.Thread(target=lambda: results.setdefault("first", account.tool("package", PACKAGE)))
        running.start()
        started.communicate(timeout=120)  # the first check has opened its run
        results["second"] = account.tool("package", other)
        running.join(timeout=600)
    for name, result in results.items():
        assert result.returncode == 0 and "Report Exported" in result.stderr, f"{name}: {describe(result)}"
    assert {r["control_id"] for r in account.report(PACKAGE)} == controls
    assert account.report(other)
    cut_short = ("import psycopg; print(psycopg.connect(host='/tmp', port=9193, dbname='quorvel',"
                 " user='quorvel_engine').execute(\"select count(*) from assessment.run"
                 f" where status <> 'completed' and run_id > {baseline}\").fetchone()[0])")
    runs = account.engine("exec", CONTAINER, "python3", "-c", cut_short, check=True)
    assert runs.stdout.strip() == "0", "a run was cut short: " + runs.stdout
