"""Harness of the assessment image's end-to-end tests: the real tool, real
podman and docker, the image from the local registry, a moto server as the
AWS double, headless Chromium and psql.

What scripts/prepare-image-e2e leaves ready: the image and its test stage
in the registry on 127.0.0.1:5000, and the tool built with that image's
reference (build-image-e2e/). The tests run as root; the tool takes its home
from the user database, so it runs in a mount namespace of its own in which
/etc/passwd gives root a home of the test's making (the machine's own ~/.aws
is never read).
"""

import csv
import fcntl
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(os.environ.get("QR_IMAGE_E2E_TOOL", ROOT / "build-image-e2e" / "quorvel-riderize"))
REGISTRY = "127.0.0.1:5000"
IMAGE = f"{REGISTRY}/assessment/quorvel-insights:latest"
TEST_IMAGE = f"{REGISTRY}/assessment/quorvel-insights-test:latest"
CONTAINER = "quorvel-insights"
DOUBLE = "quorvel-e2e-aws-double"
# APIs the double does not implement (GuardDuty and CodeBuild: in its newest
# regions only): their controls must say so, by name.
ABSENT_FROM_DOUBLE = ("account:", "accessanalyzer:", "securityhub:", "guardduty:", "codebuild:", "macie2:",
                      "s3control:ListAccessPoints", "ssm:GetServiceSetting", "ssm:ListResourceComplianceSummaries")
# Shared with the tool's other end-to-end tests: one suite on the engines at a time.
MACHINE_LOCK = "/tmp/quorvel-riderize-e2e.lock"
ENGINES = ("podman", "docker")


def run(argv, timeout=300, check=False, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, argv))} exited {result.returncode}:\n{result.stdout}\n{result.stderr}")
    return result


SPINNER = re.compile(r"\r[|/\\-] Please wait\.\.\.")


def describe(result) -> str:
    """How a run went, for a failure message (the spinner's frames left out)."""
    stdout = SPINNER.sub("", result.stdout)
    return f"exit {result.returncode}\n--- stdout\n{stdout}\n--- stderr\n{result.stderr}"


class Engine:
    """One real engine, driven as root."""

    def __init__(self, name: str):
        self.name = name
        self.binary = shutil.which(name, path="/usr/local/bin:/usr/bin:/bin")

    def __call__(self, *args, timeout=300, check=False):
        return run([self.binary, *args], timeout=timeout, check=check)

    def remove(self, name):
        self("rm", "-f", "-v", name)

    def address(self, name) -> str:
        return self("inspect", "-f", "{{.NetworkSettings.IPAddress}}", name, check=True).stdout.strip()


class Account:
    """The double, seeded, and a home whose ~/.aws names profiles for it."""

    def __init__(self, engine: Engine, workdir: Path):
        self.engine, self.workdir = engine, workdir
        self.home = workdir / "home"
        self.report_dir = workdir / "work"
        self.report_dir.mkdir(parents=True)
        self.seeded = {}

    def start_double(self, *proxy_args, seeder="seed_account.py"):
        """The double, seeded by a tool of image/tools (its JSON output is kept
        as self.seeded); `proxy_args` go to its proxy (latency_proxy.py)."""
        self.engine.remove(DOUBLE)
        # Without its catalogue of public images, whose snapshots the double
        # would count as the account's own.
        self.engine("run", "-d", "--name", DOUBLE, "--pull", "always", "-e", "MOTO_EC2_LOAD_DEFAULT_AMIS=false",
                    TEST_IMAGE, "/usr/lib/quorvel-assess/tools/aws_double", *proxy_args, check=True)
        self.endpoint = f"http://{self.engine.address(DOUBLE)}:5000"
        deadline = time.monotonic() + 60
        while self.engine("exec", DOUBLE, "python3", "-c",
                          "import urllib.request; urllib.request.urlopen('http://127.0.0.1:5000/moto-api/')").returncode:
            assert time.monotonic() < deadline, self.engine("logs", DOUBLE).stderr
            time.sleep(0.5)
        seeded = self.engine("run", "--rm", TEST_IMAGE, "python3", f"/usr/lib/quorvel-assess/tools/{seeder}",
                             self.endpoint, check=True)
        self.seeded = json.loads(seeded.stdout)

    def write_aws_dir(self):
        aws = self.home / ".aws"
        aws.mkdir(parents=True)
        (aws / "config").write_text(
            f"[profile e2e]\nregion = us-east-1\nendpoint_url = {self.endpoint}\n\n"
            # An SSO profile that was never logged in: the report must say so.
            "[profile expired-sso]\nregion = us-east-1\nsso_start_url = https://example.awsapps.com/start\n"
            "sso_region = us-east-1\nsso_account_id = 123456789012\nsso_role_name = SecurityAudit\n")
        (aws / "credentials").write_text(
            "[e2e]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = e2e-secret\n")
        aws.chmod(0o700)

    def passwd_file(self) -> Path:
        lines = []
        for line in Path("/etc/passwd").read_text().splitlines():
            fields = line.split(":")
            if len(fields) >= 7 and fields[2] == "0":
                fields[5] = str(self.home)
                line = ":".join(fields)
            lines.append(line)
        path = self.workdir / "passwd"
        path.write_text("\n".join(lines) + "\n")
        return path

    def tool(self, *args, timeout=600):
        """The tool, with the engine under test alone on the PATH and root's
        home taken from this account's password file."""
        bin_dir = self.workdir / "engine-bin"
        if not bin_dir.exists():
            bin_dir.mkdir()
            (bin_dir / self.engine.name).symlink_to(self.engine.binary)
        script = ('set -e\n/bin/mount --make-private "$(/usr/bin/findmnt -n -o TARGET -T /etc/passwd)"\n'
                  '/bin/mount --bind "$1" /etc/passwd\nshift\nexec "$@"\n')
        argv = ["/usr/bin/unshare", "--mount", "--propagation", "unchanged", "/bin/sh", "-c", script, "sh",
                str(self.passwd_file()), str(TOOL), *args]
        env = {"PATH": f"{bin_dir}:/usr/sbin:/sbin", "PWD": str(self.report_dir), "LANG": "C.UTF-8"}
        return run(argv, timeout=timeout, cwd=self.report_dir, env=env)

    def report(self, package: str) -> list:
        with open(self.report_dir / f"{package}.csv", newline="") as report:
            return list(csv.DictReader(report))


def http_get(path: str, port: int = 9194) -> tuple:
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as reply:
            return reply.status, reply.read().decode("utf-8", "replace"), dict(reply.headers)
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8", "replace"), dict(error.headers)


def reader_password(engine) -> str:
    """The database reader's password, as a user at the host reads it."""
    shown = engine("exec", CONTAINER, "steampipe", "service", "status", "--show-password", check=True).stdout
    lines = dict(line.split(": ", 1) for line in shown.splitlines() if ": " in line)
    assert re.fullmatch(r"[A-Za-z0-9_-]+", lines.get("Password", "")), shown
    return lines["Password"]


def chromium(*args, timeout=120):
    """Headless Chromium with a fresh profile and no background traffic."""
    with tempfile.TemporaryDirectory(prefix="qr-chromium-") as profile:
        return run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    f"--user-data-dir={profile}", *args], timeout=timeout)


@pytest.fixture(scope="session")
def machine_lock():
    with open(MACHINE_LOCK, "a+") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


@pytest.fixture(scope="module", params=ENGINES)
def account(request, machine_lock, tmp_path_factory):
    assert TOOL.exists(), f"{TOOL} is missing: run scripts/prepare-image-e2e"
    engine = Engine(request.param)
    assert engine.binary, f"{request.param} is not installed"
    engine.remove(CONTAINER)
    account = Account(engine, tmp_path_factory.mktemp(f"e2e-{request.param}"))
    account.start_double()
    account.write_aws_dir()
    yield account
    engine.remove(CONTAINER)
    engine.remove(DOUBLE)
