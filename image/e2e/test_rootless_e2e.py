"""Rootless podman, as an ordinary account runs it: the tool starts the image
in the account's own storage, the host is served through the published
ports (whose forwarder dials from inside the container's namespace, from the
container's own address), and a neighbour container gets nothing."""

import json
import os
import pwd
import shutil
import tempfile
from pathlib import Path

import pytest

from conftest import CONTAINER, IMAGE, TOOL, describe, http_get, run
from test_pushed_e2e import NEIGHBOUR_PROBE, psql_from_host, settings_from

ACCOUNT = "quorvel-e2e"  # made by scripts/prepare-engines, rootless podman works for it
PACKAGE = "aws-top-10"
ROOTLESS_HELPERS = ("podman", "slirp4netns", "newuidmap", "newgidmap")


class RootlessAccount:
    def __init__(self, workdir: Path):
        entry = pwd.getpwnam(ACCOUNT)
        self.uid, self.gid, self.home = entry.pw_uid, entry.pw_gid, Path(entry.pw_dir)
        self.bin_dir = workdir / "engine-bin"  # podman and its helpers, no docker
        self.bin_dir.mkdir()
        for tool in ROOTLESS_HELPERS:
            (self.bin_dir / tool).symlink_to(shutil.which(tool, path="/usr/bin:/bin:/usr/sbin:/sbin"))
        self.work = workdir / "work"
        self.work.mkdir()
        os.chown(self.work, self.uid, self.gid)
        workdir.chmod(0o755)

    def __call__(self, *argv, timeout=600, check=False):
        command = ["/usr/bin/setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--init-groups", "--",
                   "/usr/bin/env", "-i", f"HOME={self.home}", f"USER={ACCOUNT}", f"LOGNAME={ACCOUNT}",
                   f"PATH={self.bin_dir}:/usr/sbin:/sbin", f"XDG_RUNTIME_DIR=/run/user/{self.uid}",
                   f"PWD={self.work}", "LANG=C.UTF-8", *argv]
        return run(command, timeout=timeout, check=check, cwd=self.work)

    def podman(self, *args, check=False):
        return self("podman", *args, check=check)


@pytest.fixture(scope="module")
def rootless(machine_lock):
    assert TOOL.exists(), f"{TOOL} is missing: run scripts/prepare-image-e2e"
    # Not under pytest's own temporary folder, which only root may enter.
    workdir = Path(tempfile.mkdtemp(prefix="qr-e2e-rootless-", dir="/tmp"))
    account = RootlessAccount(workdir)
    aws = account.home / ".aws"
    saved = aws.with_name(".aws.e2e-saved")
    if aws.exists():
        aws.rename(saved)
    aws.mkdir(mode=0o700)
    # Credentials that reach no AWS: the report is error rows; the dashboard
    # and the database are what this test is about.
    (aws / "config").write_text("[profile nowhere]\nregion = us-east-1\nendpoint_url = http://127.0.0.1:9/\n")
    (aws / "credentials").write_text("[nowhere]\naws_access_key_id = AKIAEXAMPLE\naws_secret_access_key = x\n")
    for path in (aws, aws / "config", aws / "credentials"):
        os.chown(path, account.uid, account.gid)
    account.podman("rm", "-f", "-v", CONTAINER)
    yield account
    account.podman("rm", "-f", "-v", CONTAINER)
    account.podman("rmi", "-f", IMAGE)
    shutil.rmtree(aws)
    if saved.exists():
        saved.rename(aws)
    shutil.rmtree(workdir)


def test_rootless_podman_serves_the_host_and_refuses_a_neighbour(rootless):
    result = rootless(str(TOOL), "run", "--profile", "nowhere", "--package", PACKAGE)
    assert "Report Dashboard:  http://0.0.0.0:9194" in result.stderr, describe(result)
    status, body, _ = http_get("/")
    assert status == 200, body[:2000]
    shown = rootless.podman("exec", CONTAINER, "steampipe", "service", "status", "--show-password", check=True)
    settings = settings_from(shown.stdout)
    login = psql_from_host(settings, "select count(*) from assessment.run")
    assert login.returncode == 0 and int(login.stdout) >= 1, describe(login)

    # Each rootless container has a network namespace of its own: the
    # assessment's address, as the neighbour sees it, is its own, and the
    # gateway does not lead to the host's loopback.
    address = rootless.podman("exec", CONTAINER, "python3", "-c",
                              "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM);"
                              " s.connect(('10.0.2.2', 9)); print(s.getsockname()[0])", check=True).stdout.strip()
    for target in (address, "10.0.2.2"):
        neighbour = rootless.podman("run", "--rm", "--entrypoint", "/usr/bin/python3", IMAGE,
                                    "-c", NEIGHBOUR_PROBE, target, settings["Password"])
        assert neighbour.returncode == 0, describe(neighbour)
        seen = json.loads(neighbour.stdout)
        assert seen["page"].startswith("refused") and seen["login_status"] != 0, (target, seen)
