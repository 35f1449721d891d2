"""`check all`: the whole assessment of the package in the current directory.

The steps, in order: take the assessment lock, load the package, open the
run in the database, sign in to AWS, list the regions, collect the tables
the controls read, evaluate every control, store the findings, write the
CSV report to standard output. Progress and diagnostics go to standard
error. Whatever fails along the way shows as error rows in the report, also
when the assessment's deadline passes: a report has a row for every control
or is not written at all. The caller writes standard output to a temporary
file and keeps it only when the exit status is 2 or less; 3 (or a death by
a signal) means that no whole report could be written.
"""

import os
import resource
import stat
import sys
import time
import traceback
from pathlib import Path

from . import (assessment_lock, collect, database, deadline as deadlines, evaluate, exceptions, history, ocsf,
               packages, report, session, views)
from .aws import Clients
from .findings import Finding

# Exit statuses: every control passed; some control raised an alarm or an
# error; the assessment could not run at all (its report says why); no whole
# report could be written (standard output must not be used).
EXIT_CLEAN, EXIT_FINDINGS, EXIT_BROKEN, EXIT_NO_REPORT = 0, 1, 2, 3


class FindingsNotStored(Exception):
    """The controls were evaluated but their findings could not be stored:
    the verdicts still make a whole report."""

    def __init__(self, findings, error):
        super().__init__(f"{type(error).__name__}: {error}")
        self.findings = findings


def log(message: str) -> None:
    print(f"quorvel-assess: {message}", file=sys.stderr, flush=True)


def open_run(conn, package, target) -> int:
    row = conn.execute("insert into assessment.run (package, package_title, profile, role) values (%s, %s, %s, %s)"
                       " returning run_id", (package.name, package.title, target.profile, target.role)).fetchone()
    return row[0]


def store_findings(conn, run_id, findings) -> None:
    with conn.transaction(), conn.cursor() as cursor:
        cursor.executemany(
            "insert into assessment.finding (run_id, position, package, control_id, control_title, severity, status,"
            " reason, resource, region, account_id) values (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
            [(run_id, i, f.package, f.control_id, f.control_title, f.severity, f.status, f.reason, f.resource,
              f.region, f.account_id) for i, f in enumerate(findings)])


def store_mappings(conn, package) -> None:
    """Replaces the package's rows of assessment.control_framework with the
    mappings of the manifest that ran."""
    rows = [(package.name, c.id, framework, item) for c in package.controls
            for framework, items in c.mappings().items() for item in items]
    with conn.transaction(), conn.cursor() as cursor:
        cursor.execute("delete from assessment.control_framework where package = %s", (package.name,))
        cursor.executemany("insert into assessment.control_framework (package, control_id, framework, item)"
                           " values (%s, %s, %s, %s) on conflict do nothing", rows)


def close_run(conn, run_id, status, message="", identity=None, collection=None, clients=None) -> None:
    conn.execute(
        "update assessment.run set status = %s, message = %s, finished_at = now(),"
        " account_id = coalesce(%s, account_id), caller_arn = coalesce(%s, caller_arn),"
        " regions = coalesce(%s, regions), api_calls = %s, http_requests = %s where run_id = %s",
        (status, message, identity.account_id if identity else None, identity.caller_arn if identity else None,
         collection.regions if collection else None, sum(clients.calls.values()) if clients else None,
         clients.requests if clients else None, run_id))


def database_down(package, error) -> list:
    """Error rows for every control when there is no database to work in."""
    reason = f"the assessment database is not available: {error}. Fix: restart the container (quorvel-riderize run)."
    if package.problem:
        return [evaluate.manifest_problem(package)]
    return [Finding(package.name, c.id, c.title, c.severity, "error", reason, "", "", "") for c in package.controls]


def internal_failure(package, error) -> list:
    """Error rows for every control when the engine itself failed."""
    reason = (f"the assessment stopped on an internal error ({type(error).__name__}: {error}); "
              "the container's standard error has the details. Fix: run it again; if it persists, report it.")
    if package.problem:
        return [evaluate.manifest_problem(package)]
    return [Finding(package.name, c.id, c.title, c.severity, "error", reason, "", "", "") for c in package.controls]


def accept_risks(package, findings, account_id, today):
    """The findings with the user's exceptions file applied (none to a
    package whose manifest cannot be read: its controls are unknown)."""
    if package.problem:
        return exceptions.Outcome(findings=list(findings))
    own = [c.id for c in package.controls]
    known = exceptions.known_control_ids(Path(package.directory).parent) | set(own)
    return exceptions.apply(findings, exceptions.load(), today, package.name, account_id, own, known)


def fail_open_runs(conn, message) -> None:
    try:
        conn.rollback()
        conn.execute("update assessment.run set status = 'failed', message = %s, finished_at = now()"
                     " where status = 'running'", (message,))
    except Exception:  # noqa: BLE001 - the report matters more than the run's record
        pass


def exit_status(findings) -> int:
    return EXIT_FINDINGS if any(f.status in ("alarm", "error") for f in findings) else EXIT_CLEAN


def assess(conn, package, target, workers=None, quiet=False, started=None):
    """Runs the package's assessment in the database; returns (findings, run
    id). The caller holds the assessment lock; the deadline counts from
    `started` (time.monotonic(), now by default)."""
    start = time.monotonic() if started is None else started
    run_id = open_run(conn, package, target)
    context = evaluate.Context(package=package, deadline=deadlines.Deadline(deadlines.minutes_setting(), start))
    identity = clients = collection = None
    if package.problem is None:
        try:
            private_sso_cache()
            identity = session.open_session(target)
            context.deadline = deadlines.Deadline(deadlines.minutes_setting(identity.deadline_setting), start)
            context.account_id, context.partition = identity.account_id, identity.partition
            conn.execute("update assessment.run set account_id = %s, caller_arn = %s where run_id = %s",
                         (identity.account_id, identity.caller_arn, run_id))
            if not quiet:
                log(f"signed in as {identity.caller_arn}")
        except session.CredentialProblem as problem:
            context.credential_problem = problem
            log(problem.reason())
    if identity is not None:
        workers = workers or collect.workers_setting()
        clients = Clients(identity.session, workers, deadline=context.deadline)
        regions, region_error = collect.enabled_regions(clients, identity.home_region, identity.regions_setting)
        tables = views.source_tables(package.tables())
        conn.execute("update assessment.run set regions = %s where run_id = %s", (regions, run_id))
        if not quiet:
            log(f"collecting {len(tables)} tables from {len(regions)} regions with {workers} workers")
        collection = collect.collect(conn, clients, identity, tables, regions, identity.home_region,
                                     run_id=run_id, workers=workers, region_error=region_error, quiet=quiet,
                                     deadline=context.deadline)
        collect.record_errors(conn, run_id, collection.errors)
        context.collection = collection
        if not quiet:
            log(f"collected in {collect.elapsed(start)}: {sum(clients.calls.values())} API calls, "
                f"{clients.requests} HTTP requests, {len(collection.errors)} errors")
    today = conn.execute("select (started_at at time zone 'UTC')::date from assessment.run where run_id = %s",
                         (run_id,)).fetchone()[0]
    outcome = accept_risks(package, evaluate.evaluate(conn, context), context.account_id, today)
    findings = outcome.findings
    try:
        store_findings(conn, run_id, findings)
        store_mappings(conn, package)
        history.store_exceptions(conn, run_id, outcome)
        message = context.credential_problem.reason() if context.credential_problem else (package.problem or "")
        if context.deadline.passed():
            message = (message + " " if message else "") + context.deadline.reason("The assessment did not finish")
        close_run(conn, run_id, "completed", message, identity, collection, clients)
    except Exception as error:  # noqa: BLE001 - the verdicts are right even if the database lost them
        raise FindingsNotStored(findings, error) from error
    return findings, run_id


def private_sso_cache() -> None:
    try:
        session.private_sso_cache()
    except OSError as error:
        # Signing in still works for every kind of credential but a refresh
        # of an SSO token; its failure is explained there.
        log(f"the private copy of the SSO token cache could not be made: {error}")


def run_check(package_dir=".", out=None) -> int:
    """`check all`: one at a time, and never while the service is being
    stopped or started (assessment_lock)."""
    with assessment_lock.held("check all"):
        return _run_check(package_dir, out or sys.stdout)


def _run_check(package_dir, out) -> int:
    started = time.monotonic()
    package_dir = Path(package_dir).resolve()
    package = packages.load(package_dir, known_tables=views.known_names())
    target = session.load_target()
    try:
        database.start()
        conn = database.connect(autocommit=True, application_name=database.CHECK_APPLICATION)
    except database.DatabaseError as error:
        log(str(error))
        findings = database_down(package, error)
        ocsf.write_beside_report(None, package, None, findings)
        return EXIT_BROKEN if write_report(out, findings) else EXIT_NO_REPORT
    broken = False
    with conn:
        try:
            findings, run_id = assess(conn, package, target, started=started)
        except FindingsNotStored as failure:
            log(f"the findings could not be stored in the database ({failure}); the report has them, "
                "the dashboard does not")
            findings, run_id, broken = failure.findings, None, True
            fail_open_runs(conn, f"the findings could not be stored: {failure}")
        except Exception as error:  # noqa: BLE001 - the report says so instead of vanishing
            traceback.print_exc(file=sys.stderr)
            findings, run_id, broken = internal_failure(package, error), None, True
            fail_open_runs(conn, f"the assessment stopped: {type(error).__name__}: {error}")
        ocsf.write_beside_report(conn, package, run_id, findings)
    if not write_report(out, findings):
        return EXIT_NO_REPORT
    counts = {s: sum(1 for f in findings if f.status == s) for s in ("ok", "alarm", "error", "skip", "info")}
    peak_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    log(f"run {run_id} of {package.name}: " + ", ".join(f"{n} {s}" for s, n in counts.items())
        + f"; peak memory {peak_mib:.0f} MiB")
    return EXIT_BROKEN if broken else exit_status(findings)


def write_report(out, findings) -> bool:
    """Writes the whole report to `out` and makes sure it reached the disk
    when `out` is a file; False (and a message) when it could not."""
    text = report.csv_text(findings)
    try:
        out.write(text)
        out.flush()
        if _is_regular_file(out):
            os.fsync(out.fileno())
    except OSError as error:
        log(f"the report could not be written: {error.strerror or error}; no report was made")
        return False
    return True


def _is_regular_file(stream) -> bool:
    try:
        return stat.S_ISREG(os.fstat(stream.fileno()).st_mode)
    except (OSError, ValueError):  # io.UnsupportedOperation: a stream in memory
        return False
