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

from quorvel_assess import aws, check, packages, session
from quorvel_assess.collectors import registry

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
    for process in processes:
        process.terminate()
    for process in processes:
        # On a busy machine the double may take longer to wind down than the
        # test took; what it leaves must not outlive the test.
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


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
    package = packages.load(assembled / "vez-orirar", known_tables=set(registry()))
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
