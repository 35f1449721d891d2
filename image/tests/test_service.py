"""The service's commands a user or the tool runs in the container:
`service status` and its password, and the assessment lock that keeps
`service stop`, `service start` and a second `check all` from running
under an assessment."""

import fcntl
import os
import pwd
import stat
import subprocess
import sys
from pathlib import Path

import pytest

from quorvel_assess import assessment_lock, check, cli, container_init, paths

PASSWORD = "s3cret-Token_1"


@pytest.fixture
def password_file(cluster):
    container_init.write_password_file(PASSWORD)
    yield cluster.PASSWORD_FILE
    cluster.PASSWORD_FILE.unlink(missing_ok=True)


def status_lines(capsys, *flags) -> dict:
    status = cli.main(["service", "status", *flags])
    out, err = capsys.readouterr()
    assert status == 0, f"exit {status}\n{out}\n{err}"
    lines = dict(line.split(": ", 1) for line in out.splitlines())
    return lines


def test_status_shows_how_to_connect_and_the_password_only_when_asked(password_file, capsys):
    shown = status_lines(capsys, "--show-password")
    assert {key: shown[key] for key in ("Host", "Port", "Database", "User", "Password")} == {
        "Host": "127.0.0.1", "Port": str(paths.DB_PORT), "Database": "quorvel", "User": "quorvel",
        "Password": PASSWORD}, shown
    # The test's cluster runs; no dashboard was started.
    assert shown["Service"] == "database running, dashboard stopped", shown
    masked = status_lines(capsys)
    assert PASSWORD not in "".join(masked.values()) and masked["Password"].startswith("****"), masked
    assert {k: v for k, v in masked.items() if k != "Password"} == {k: v for k, v in shown.items() if k != "Password"}


def test_the_password_file_is_roots_alone(password_file):
    assert stat.S_IMODE(password_file.stat().st_mode) == 0o600
    assert stat.S_IMODE(password_file.parent.stat().st_mode) == 0o700
    assert (password_file.stat().st_uid, password_file.parent.stat().st_uid) == (0, 0)
    # The dashboard's account cannot read it, even through the command.
    result = subprocess.run(
        ["runuser", "-u", paths.DASHBOARD_ACCOUNT, "--", sys.executable, "-m", "quorvel_assess", "service", "status",
         "--show-password"], capture_output=True, text=True,
        env=dict(os.environ, QUORVEL_STATE_DIR=str(paths.STATE_DIR), QUORVEL_SOCKET_DIR=paths.SOCKET_DIR,
                 QUORVEL_DB_PORT=str(paths.DB_PORT)), cwd="/")
    assert result.returncode == 1 and "only root can read it" in result.stderr, result
    assert PASSWORD not in result.stdout + result.stderr


# --- one assessment at a time --------------------------------------------------------------------

@pytest.fixture
def state_dir(tmp_path, monkeypatch):
    """A state directory of its own: its lock, and no cluster to stop."""
    monkeypatch.setattr(paths, "ASSESSMENT_LOCK_FILE", tmp_path / "state" / "assessment.lock")
    return tmp_path / "state"


def engine_command(state_dir: Path, *words):
    return subprocess.Popen([sys.executable, "-m", "quorvel_assess", *words], cwd="/", text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=dict(os.environ, QUORVEL_STATE_DIR=str(state_dir)))


def lock_is_taken() -> bool:
    fd = os.open(paths.ASSESSMENT_LOCK_FILE, os.O_RDWR)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


@pytest.mark.parametrize("words, finishes", [
    pytest.param(("service", "stop", "--force"), True, id="service-stop"),
    pytest.param(("service", "start", "--dashboard"), False, id="service-start"),
    pytest.param(("check", "all", "--output", "csv"), False, id="a-second-check"),
])
def test_a_running_assessment_makes_the_others_wait(state_dir, words, finishes):
    with assessment_lock.held("check all"):
        waiting = engine_command(state_dir, *words)
        try:
            said = waiting.stderr.readline()
            assert "waits for the running assessment to finish" in said, said
            assert waiting.poll() is None, "it went on while the assessment held the lock"
        except BaseException:
            waiting.kill()
            raise
        if not finishes:
            # It waited; what it would do next needs a real cluster.
            waiting.kill()
            waiting.communicate()
            return
    out, err = waiting.communicate(timeout=120)
    assert waiting.returncode == 0 and "service stopped" in out, f"{out}\n{err}"


def test_check_all_holds_the_lock_for_its_whole_run(state_dir, monkeypatch):
    seen = []
    monkeypatch.setattr(check, "_run_check", lambda directory, out: seen.append(lock_is_taken()) or 0)
    assert check.run_check(".") == 0
    assert seen == [True] and not lock_is_taken()
    assert stat.S_IMODE(paths.ASSESSMENT_LOCK_FILE.stat().st_mode) == 0o600
    assert pwd.getpwuid(paths.ASSESSMENT_LOCK_FILE.stat().st_uid).pw_name == "root"
