"""`service start --dashboard` and `service stop --force`: the database and
the dashboard as background services of the container.

The start returns once both answer, leaving them running detached from the
caller (the command-line tool waits for the command to end). The dashboard
runs as the unprivileged account quorvel and shows the package of the
directory the service was started from.
"""

import os
import signal
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

from . import assessment_lock, database, paths

START_TIMEOUT = 60
STOP_TIMEOUT = 10


def _pid_file() -> Path:
    return paths.RUN_DIR / "dashboard.pid"


def _dashboard_pid():
    try:
        pid = int(_pid_file().read_text())
        os.kill(pid, 0)
        return pid
    except (OSError, ValueError):
        return None


def stop_dashboard() -> None:
    pid = _dashboard_pid()
    if pid is None:
        _pid_file().unlink(missing_ok=True)
        return
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + STOP_TIMEOUT
    while time.monotonic() < deadline and _alive(pid):
        time.sleep(0.1)
    if _alive(pid):
        os.kill(pid, signal.SIGKILL)
    _pid_file().unlink(missing_ok=True)


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except OSError:
        return False
    # A finished child of ours that nobody has reaped yet is not alive.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def _dashboard_answers() -> bool:
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{paths.DASHBOARD_PORT}/health", timeout=2) as reply:
            return reply.status == 200
    except OSError:
        return False


def start_dashboard(package_dir: Path) -> None:
    stop_dashboard()
    paths.RUN_DIR.mkdir(parents=True, exist_ok=True)
    paths.LOG_DIR.mkdir(parents=True, exist_ok=True)
    argv = [sys.executable, "-m", "quorvel_assess.dashboard", str(package_dir)]
    if os.geteuid() == 0:
        argv = ["runuser", "-u", paths.DASHBOARD_ACCOUNT, "--", *argv]
    with open(paths.LOG_DIR / "dashboard.log", "ab") as log:
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, close_fds=True, cwd="/")
    _pid_file().write_text(str(process.pid))
    deadline = time.monotonic() + START_TIMEOUT
    while not _dashboard_answers():
        if process.poll() is not None:
            raise RuntimeError(f"the dashboard exited with status {process.returncode}; "
                               f"see {paths.LOG_DIR / 'dashboard.log'}")
        if time.monotonic() > deadline:
            raise RuntimeError(f"the dashboard did not answer within {START_TIMEOUT} s")
        time.sleep(0.1)


def start(package_dir: Path) -> None:
    with assessment_lock.held("service start"):
        database.start()
        start_dashboard(package_dir)


def stop() -> None:
    with assessment_lock.held("service stop"):
        stop_dashboard()
        database.stop()


def status_text(show_password: bool = False) -> str:
    """Whether the service runs, and how a user at the host connects to the
    database (the ports are published on the host's loopback address): one
    `Key: value` line each. The password only when asked for; reading it
    needs root (OSError otherwise)."""
    database_runs, dashboard_runs = database.is_running(), _dashboard_pid() is not None
    if database_runs and dashboard_runs:
        state = "running"
    elif database_runs:
        state = "database running, dashboard stopped"
    elif dashboard_runs:
        state = "dashboard running, database stopped"
    else:
        state = "stopped"
    if show_password:
        password = paths.PASSWORD_FILE.read_text(encoding="utf-8").strip()
    else:
        password = "******** (steampipe service status --show-password shows it)"
    lines = [("Service", state), ("Host", "127.0.0.1"), ("Port", paths.DB_PORT), ("Database", paths.DB_NAME),
             ("User", paths.READER_ROLE), ("Password", password),
             ("Dashboard", f"http://127.0.0.1:{paths.DASHBOARD_PORT}")]
    return "".join(f"{key}: {value}\n" for key, value in lines)
