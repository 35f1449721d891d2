#!/usr/bin/python3
"""Measures what findings over time cost at scale, in the image's test stage
(a real PostgreSQL 17 made by the engine's own code in a temporary folder):
two runs of N findings each, of which a tenth differ, then

- applying an exceptions file of 200 entries to a run's findings;
- the comparison's counts (the home page) and its listed changes (/changes);
- the OCSF events of the run (/findings.ocsf.json and the file beside the report).

    python3 bench_history.py [N ...]      # default: 10000 50000

Prints one Markdown table: findings, step, median of 3 rounds, peak memory
of this process (it holds the rows the step reads).
"""

import os
import pwd
import random
import resource
import shutil
import statistics
import sys
import tempfile
import time
from datetime import date
from pathlib import Path

from quorvel_assess import database, exceptions, history, ocsf, packages, paths
from quorvel_assess.findings import Finding

ACCOUNT = "123456789012"
REGIONS = ("eu-west-1", "us-east-1", "eu-central-1", "ap-southeast-2")
CONTROLS = [f"control_{i:02d}" for i in range(40)]
STATUSES = ("ok", "ok", "ok", "alarm", "alarm", "skip")
ROUNDS = 3


def start_cluster() -> Path:
    root = Path(tempfile.mkdtemp(prefix="quorvel-bench-", dir="/tmp"))
    root.chmod(0o755)
    socket_dir = root / "socket"
    socket_dir.mkdir()
    postgres = pwd.getpwnam(paths.POSTGRES_ACCOUNT)
    os.chown(socket_dir, postgres.pw_uid, postgres.pw_gid)
    paths.STATE_DIR = root / "state"
    paths.PGDATA = paths.STATE_DIR / "db"
    paths.LOG_DIR = paths.STATE_DIR / "log"
    paths.SOCKET_DIR = str(socket_dir)
    paths.DB_PORT = 55433
    database.start()
    return root


def findings_of(count: int, seed: int, drift: float) -> list:
    """count findings over 40 controls and four regions; `drift` of them get
    another status or resource than with drift 0."""
    rng, stable = random.Random(seed), random.Random(1)
    result = []
    for i in range(count):
        control = CONTROLS[i % len(CONTROLS)]
        region = REGIONS[i % len(REGIONS)]
        status = stable.choice(STATUSES)
        resource = f"arn:aws:s3:::bucket-{i}"
        if rng.random() < drift:
            if rng.random() < 0.5:
                status = rng.choice(STATUSES)
            else:
                resource = f"arn:aws:s3:::bucket-new-{seed}-{i}"
        result.append(Finding("bench", control, f"Title of {control}", "high", status, f"reason {i}", resource,
                              region, ACCOUNT))
    # A failed collection: two controls could not read one region.
    for control in CONTROLS[:2]:
        result.append(Finding("bench", control, f"Title of {control}", "high", "error", "AccessDenied",
                              f"arn:aws:s3:{REGIONS[0]}:{ACCOUNT}", REGIONS[0], ACCOUNT))
    return result


def store_run(conn, findings) -> int:
    run_id = conn.execute("insert into assessment.run (package, status, account_id, regions, finished_at)"
                          " values ('bench', 'completed', %s, %s, now()) returning run_id",
                          (ACCOUNT, list(REGIONS))).fetchone()[0]
    with conn.cursor() as cursor, cursor.copy(
            "copy assessment.finding (run_id, position, package, control_id, control_title, severity, status,"
            " reason, resource, region, account_id) from stdin") as copy:
        for position, f in enumerate(findings):
            copy.write_row((run_id, position, f.package, f.control_id, f.control_title, f.severity, f.status,
                            f.reason, f.resource, f.region, f.account_id))
    conn.execute("analyze assessment.finding")
    return run_id


def exceptions_file() -> exceptions.ExceptionsFile:
    entries = [exceptions.Entry(line=i * 8 + 1, control=CONTROLS[i % len(CONTROLS)],
                                resource=f"arn:aws:s3:::bucket-{i}[0-9]*", reason="bench", owner="bench",
                                expires=date(2999, 1, 1), region="eu-*" if i % 2 else "*") for i in range(200)]
    return exceptions.ExceptionsFile(present=True, entries=entries)


def timed(step) -> float:
    times = []
    for _ in range(ROUNDS):
        started = time.perf_counter()
        step()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def peak_mib() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def measure(conn, count: int) -> list:
    conn.execute("truncate assessment.run cascade")
    before, after = findings_of(count, 1, 0.0), findings_of(count, 2, 0.1)
    store_run(conn, before)
    run_id = store_run(conn, after)
    package = packages.Package(name="bench", directory=Path("/mods/bench"), title="Bench",
                               controls=[packages.Control(id=c, title=f"Title of {c}") for c in CONTROLS])
    rules = exceptions_file()
    rows = []
    for label, step in (
            ("exceptions file applied (200 entries)",
             lambda: exceptions.apply(after, rules, date(2026, 1, 1), "bench", ACCOUNT, CONTROLS, set(CONTROLS))),
            ("comparison counted (home page)", lambda: history.change_counts(conn, run_id)),
            ("comparison listed (/changes)", lambda: history.compare(conn, run_id)),
            ("OCSF events of the run", lambda: ocsf.document_bytes(ocsf.for_run(conn, package, run_id)))):
        seconds = timed(step)
        rows.append((count, label, seconds, peak_mib()))
    listed = history.compare(conn, run_id)
    print(f"bench_history: {count} findings: {listed.counts}", file=sys.stderr)
    return rows


def main(argv) -> int:
    counts = [int(a) for a in argv] or [10000, 50000]
    root = start_cluster()
    try:
        with database.connect(autocommit=True) as conn:
            rows = [row for count in counts for row in measure(conn, count)]
    finally:
        database.stop()
        shutil.rmtree(root, ignore_errors=True)
    print("| findings per run | step | median of 3 | peak memory of the process |")
    print("|---|---|---|---|")
    for count, label, seconds, mib in rows:
        print(f"| {count:,} | {label} | {seconds * 1000:.0f} ms | {mib:.0f} MiB |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
