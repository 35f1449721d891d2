"""The whole product on real engines: the tool pulls the image, the image
assesses a seeded AWS double, the report, the dashboard and the database
say what is really there."""

import re
import socket
import tomllib

import pytest

from conftest import ABSENT_FROM_DOUBLE, CONTAINER, describe, chromium, http_get, reader_password, run

PACKAGE = "aws-top-10"
STATUSES = {"ok", "alarm", "error", "skip", "info"}


def status_lines(result) -> list:
    return [line[20:] for line in result.stderr.splitlines() if re.match(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", line)]


def verdicts(rows, control_id, fragment) -> set:
    return {r["status"] for r in rows if r["control_id"] == control_id and fragment in r["resource"]}


def package_controls(account, package) -> list:
    manifest = account.engine("exec", CONTAINER, "cat", f"/mods/{package}/package.toml", check=True).stdout
    return [c["id"] for c in tomllib.loads(manifest)["control"]]


def test_run_reports_the_seeded_accounts_real_state(account):
    result = account.tool("run", "--profile", "e2e", "--package", PACKAGE)
    assert result.returncode == 0, describe(result)
    lines = status_lines(result)
    assert lines[-1] == "Report Dashboard:  http://0.0.0.0:9194", describe(result)
    assert lines[-2] == f"Report Exported:  {account.report_dir}/{PACKAGE}.csv", describe(result)
    rows = account.report(PACKAGE)
    shown = "\n".join(f"{r['status']:6} {r['control_id']:45} {r['resource']}  {r['reason']}" for r in rows)
    assert rows and {r["package"] for r in rows} == {PACKAGE}
    assert {r["status"] for r in rows} <= STATUSES
    assert {r["control_id"] for r in rows} == set(package_controls(account, PACKAGE)), shown
    seeded = account.seeded
    expected = [
        ("ec2_security_group_admin_ports_restricted", seeded["sg_web-ssh-open"], "alarm"),
        ("ec2_security_group_admin_ports_restricted", seeded["sg_office-ssh"], "ok"),
        ("iam_user_console_mfa", seeded["user_bob"], "alarm"),
        ("iam_user_console_mfa", seeded["user_alice"], "ok"),
        ("s3_bucket_policy_not_public", seeded["bucket_demo-public-assets"], "alarm"),
        ("s3_bucket_policy_not_public", seeded["bucket_demo-private-records"], "ok"),
        ("s3_bucket_secure_transport", seeded["bucket_demo-public-assets"], "alarm"),
        ("s3_bucket_secure_transport", seeded["bucket_demo-private-records"], "ok"),
        ("ebs_volume_encrypted", seeded["volume_plain"], "alarm"),
        ("ebs_volume_encrypted", seeded["volume_encrypted"], "ok"),
        ("kms_key_rotation_enabled", seeded["key_static"], "alarm"),
        ("kms_key_rotation_enabled", seeded["key_rotating"], "ok"),
        ("sqs_queue_policy_not_public", seeded["queue_demo-open-queue"], "alarm"),
        ("sqs_queue_policy_not_public", seeded["queue_demo-orders"], "ok"),
        ("secretsmanager_secret_rotation_enabled", seeded["secret_unrotated"], "alarm"),
    ]
    for control_id, fragment, status in expected:
        assert verdicts(rows, control_id, fragment) == {status}, f"{control_id} on {fragment}:\n{shown}"
    for row in rows:
        if row["status"] == "error":
            assert any(api in row["reason"] for api in ABSENT_FROM_DOUBLE), f"unexpected error row:\n{shown}"
            # It names the call, the region and the double's answer.
            assert re.search(r"^[a-z0-9-]+:[A-Za-z]+ failed in [a-z0-9-]+: UnknownOperationException", row["reason"]), shown


def test_package_runs_again_and_replaces_the_report(account):
    report = account.report_dir / f"{PACKAGE}.csv"
    report.write_text("stale\n")
    result = account.tool("package", PACKAGE)
    assert result.returncode == 0, describe(result)
    assert status_lines(result)[-1] == "Report Dashboard:  http://0.0.0.0:9194", describe(result)
    rows = account.report(PACKAGE)
    assert rows and "stale" not in report.read_text()
    assert verdicts(rows, "iam_user_console_mfa", account.seeded["user_bob"]) == {"alarm"}


def test_the_dashboard_shows_totals_and_a_controls_page_in_a_browser(account, tmp_path):
    status, body, headers = http_get("/health")
    assert status == 200, body
    dom = chromium("--dump-dom", "http://127.0.0.1:9194/")
    assert dom.returncode == 0, describe(dom)
    page = dom.stdout
    for status_name in ("ok", "alarm"):
        assert re.search(rf"\b{status_name}\b", page, re.I), page[:2000]
    assert "No security group opens SSH or RDP to the whole internet" in page
    control = chromium("--dump-dom", "http://127.0.0.1:9194/control/ec2_security_group_admin_ports_restricted")
    assert control.returncode == 0, describe(control)
    assert account.seeded["sg_web-ssh-open"] in control.stdout and "web-ssh-open" in control.stdout
    shot = tmp_path / "dashboard.png"
    taken = chromium(f"--screenshot={shot}", "--window-size=1280,2000", "http://127.0.0.1:9194/")
    assert shot.exists() and shot.stat().st_size > 10_000, describe(taken)
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_psql_reads_the_findings_with_the_password_service_status_shows(account):
    password = reader_password(account.engine)
    status, body, _ = http_get("/database")
    assert status == 200 and password not in body and "service status --show-password" in body, body
    query = ["psql", "-X", "-A", "-t", "-h", "127.0.0.1", "-p", "9193", "-U", "quorvel", "-d", "quorvel", "-c"]
    env = {"PGPASSWORD": password, "PATH": "/usr/bin:/bin", "PGCONNECT_TIMEOUT": "10"}
    counted = run(query + ["select count(*) from assessment.finding where package = 'aws-top-10'"], env=env)
    assert counted.returncode == 0 and int(counted.stdout.strip()) > 0, describe(counted)
    # The run's findings outlived the service restart of the package command.
    runs = run(query + ["select count(*) from assessment.run where package = 'aws-top-10' and status = 'completed'"],
               env=env)
    assert runs.returncode == 0 and int(runs.stdout.strip()) == 2, describe(runs)
    # The login reads; it cannot change what the dashboard shows.
    refused = run(query + ["delete from assessment.finding"], env=env)
    assert refused.returncode != 0 and "read-only" in refused.stderr, describe(refused)
    wrong = run(query + ["select 1"], env=dict(env, PGPASSWORD="not-the-password"))
    assert wrong.returncode != 0 and "password authentication failed" in wrong.stderr, describe(wrong)


def test_expired_sso_credentials_give_a_report_of_error_rows_that_say_how_to_fix_them(account):
    result = account.tool("run", "--profile", "expired-sso", "--package", PACKAGE)
    assert result.returncode == 0, describe(result)
    rows = account.report(PACKAGE)
    automated = [r for r in rows if r["status"] != "info"]
    assert automated and {r["status"] for r in automated} == {"error"}, rows
    assert all("aws sso login --profile expired-sso" in r["reason"] for r in automated), automated[0]


def port_open(port: int) -> bool:
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def test_stop_leaves_nothing_running(account):
    result = account.tool("stop")
    assert result.returncode == 0, describe(result)
    listed = account.engine("ps", "-a", "-q", "--filter", f"name=^{CONTAINER}$")
    assert listed.stdout.strip() == "", listed.stdout
    assert not port_open(9194) and not port_open(9193)
