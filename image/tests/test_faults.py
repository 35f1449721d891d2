"""A network that misbehaves as AWS's does: through the fault proxy, a share
of requests is throttled, fails with 5xx, is dropped or never answered. The
run must still end, with every control present: retried to a verdict, or an
error row that says why."""

import os
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

from quorvel_assess import aws, check, packages, session, views

from conftest import IMAGE_DIR

TOOLS = IMAGE_DIR / "tools" if (IMAGE_DIR / "tools").is_dir() else Path("/usr/lib/quorvel-assess/tools")


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(port: int, process, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        assert process.poll() is None, f"exited with {process.returncode}"
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.2)
    raise AssertionError(f"nothing answers on {port}")


@pytest.fixture
def double(tmp_path, monkeypatch):
    """Starts a moto server, seeded, behind the proxy with the given fault
    shares, and a profile "faulty" for it; returns what was seeded."""
    processes = []

    def start(*proxy_args):
        moto_port, proxy_port = free_port(), free_port()
        processes.append(subprocess.Popen(["moto_server", "-H", "127.0.0.1", "-p", str(moto_port)],
                                          env=dict(os.environ, MOTO_EC2_LOAD_DEFAULT_AMIS="false"),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(moto_port, processes[-1])
        sys.path.insert(0, str(TOOLS))
        import seed_account

        seeded = seed_account.seed(f"http://127.0.0.1:{moto_port}")
        processes.append(subprocess.Popen(
            [sys.executable, str(TOOLS / "latency_proxy.py"), "--listen", f"127.0.0.1:{proxy_port}",
             "--upstream", f"http://127.0.0.1:{moto_port}", *proxy_args],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(proxy_port, processes[-1])
        (tmp_path / "config").write_text(
            f"[profile faulty]\nregion = us-east-1\nendpoint_url = http://127.0.0.1:{proxy_port}\n")
        (tmp_path / "credentials").write_text(
            "[faulty]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = x\n")
        monkeypatch.setenv("AWS_CONFIG_FILE", str(tmp_path / "config"))
        monkeypatch.setenv("AWS_SHARED_CREDENTIALS_FILE", str(tmp_path / "credentials"))
        monkeypatch.setenv("QUORVEL_REGIONS", "eu-west-1,us-east-1")
        return seeded

    yield start
    # The proxy first: a double whose answers it no longer reads would wait
    # on them before it exits.
    for process in reversed(processes):
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


@pytest.fixture
def faulty_double(double, monkeypatch):
    seeded = double("--delay-ms", "5", "--throttle", "0.15", "--server-error", "0.1", "--drop", "0.05",
                    "--hang", "0.03", "--seed", "7")
    # Short limits, so that the hung requests cost seconds, not minutes.
    monkeypatch.setattr(aws, "READ_TIMEOUT", 2)
    monkeypatch.setattr(aws, "CONNECT_TIMEOUT", 2)
    return seeded


@pytest.mark.parametrize("service, call", [
    ("account", lambda c: c.get_alternate_contact(AlternateContactType="SECURITY")),  # REST-JSON
    ("accessanalyzer", lambda c: c.list_analyzers()),  # REST-JSON
    ("securityhub", lambda c: c.describe_hub()),  # REST-JSON
])
def test_an_operation_the_double_lacks_is_one_client_error(double, service, call):
    import boto3
    from botocore.exceptions import ClientError

    double("--delay-ms", "0")
    client = boto3.Session(profile_name="faulty").client(service, region_name="us-east-1")
    with pytest.raises(ClientError) as failure:
        call(client)
    assert failure.value.response["Error"]["Code"] == "UnknownOperationException"
    assert failure.value.response["ResponseMetadata"]["RetryAttempts"] == 0


def test_a_misbehaving_network_still_gives_every_control_a_row(db, faulty_double, assembled, monkeypatch):
    # Signing in goes through the same faults: retried like every call.
    monkeypatch.setattr(session, "load_target", lambda: session.Target("faulty", ""))
    package = packages.load(assembled / "vez-orirar", known_tables=views.known_names())
    findings, _ = check.assess(db, package, session.Target("faulty", ""), workers=8, quiet=True)
    present = {f.control_id for f in findings}
    assert present == {c.id for c in package.controls}
    errors = [f for f in findings if f.status == "error"]
    # Whatever could not be retried to an answer says which call and why.
    for finding in errors:
        assert "failed in" in finding.reason or "failed for this resource" in finding.reason, finding.reason
    # Retried calls give the same verdicts a quiet network gives.
    shown = "\n".join(f"  {f.status:6} {f.control_id} {f.resource} {f.reason}" for f in findings)
    for control_id, resource, truth in (("iam_user_console_mfa", faulty_double["user_bob"], "alarm"),
                                        ("ec2_security_group_admin_ports_restricted",
                                         faulty_double["sg_web-ssh-open"], "alarm")):
        rows = [f for f in findings if f.control_id == control_id and resource in f.resource]
        failed = [f for f in findings if f.control_id == control_id and f.status == "error"]
        assert [f.status for f in rows] == [truth] or failed, f"{control_id} on {resource}:\n{shown}"


def seed_multi_region_trail(region="us-east-1"):
    """A multi-region trail homed in `region`, logging all management events,
    made through the proxy (so only in a region its policy leaves open)."""
    import boto3

    session = boto3.Session(profile_name="faulty")
    session.client("s3", region_name=region).create_bucket(Bucket="organisation-trail-logs")
    cloudtrail = session.client("cloudtrail", region_name=region)
    arn = cloudtrail.create_trail(Name="everything", S3BucketName="organisation-trail-logs",
                                  IsMultiRegionTrail=True)["TrailARN"]
    cloudtrail.put_event_selectors(TrailName="everything", EventSelectors=[
        {"ReadWriteType": "All", "IncludeManagementEvents": True}])
    cloudtrail.start_logging(Name="everything")
    return arn


def test_regions_a_service_control_policy_shuts_are_info_rows_and_the_rest_keeps_its_verdicts(db, double, assembled,
                                                                                              monkeypatch):
    seeded = double("--delay-ms", "0", "--scp-allow-regions", "us-east-1")
    seed_multi_region_trail()
    monkeypatch.setenv("QUORVEL_REGIONS", "eu-west-1,us-east-1,ap-south-1")
    package = packages.load(assembled / "vez-orirar", known_tables=views.known_names())
    findings, _ = check.assess(db, package, session.Target("faulty", ""), workers=8, quiet=True)
    shown = "\n".join(f"  {f.status:6} {f.control_id} {f.region} {f.resource} {f.reason}" for f in findings)
    notes = [f for f in findings if f.control_id == "region_excluded"]
    assert [(f.status, f.region) for f in notes] == [("info", "ap-south-1"), ("info", "eu-west-1")], shown
    assert {f.control_id for f in findings} == {c.id for c in package.controls} | {"region_excluded"}, shown
    # No error row about the shut regions; what errs is what the double lacks in the open one.
    for finding in findings:
        if finding.status == "error":
            assert "UnknownOperationException" in finding.reason and finding.region in ("us-east-1", ""), shown
            assert "eu-west-1" not in finding.reason and "ap-south-1" not in finding.reason, shown
    # The open region and the global services keep their verdicts ...
    for control_id, fragment, truth in (("ec2_security_group_admin_ports_restricted", seeded["sg_office-ssh"], "ok"),
                                        ("sqs_queue_policy_not_public", seeded["queue_demo-open-queue"], "alarm"),
                                        ("iam_user_console_mfa", seeded["user_bob"], "alarm")):
        assert {f.status for f in findings if f.control_id == control_id and fragment in f.resource} == {truth}, \
            f"{control_id} on {fragment}:\n{shown}"
    # ... and nothing is judged on what the shut region holds but could not be read.
    assert not [f for f in findings if seeded["sg_web-ssh-open"] in f.resource], shown
    # The account-wide controls decide on the open region's evidence.
    account_wide = ("cloudtrail_multi_region_trail", "cloudwatch_alarm_")
    wide = {f.control_id: f.status for f in findings if f.control_id.startswith(account_wide)}
    assert wide["cloudtrail_multi_region_trail"] == "ok", shown
    assert len(wide) == len([c for c in package.controls if c.id.startswith(account_wide)]), shown
    assert set(wide.values()) <= {"ok", "alarm"}, shown
