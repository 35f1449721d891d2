"""The evaluation: each control of a package as findings.

A control's query runs over the inventory on a connection logged in as the
read-only role, in a read-only transaction with a time limit, wrapped in a
SELECT and sent as one prepared statement: PostgreSQL's extended protocol
takes exactly one statement, so a body that closes the wrapper to add
statements of its own is refused whole, and the control gets an error row.
Around it the evaluation adds what the query cannot know:
- error rows for each failed collection of a table the control reads (the
  API, the region, AWS's error code, and what to do: the advice depends on
  which policy denied the call), and for each resource whose details could
  not be read (its verdict from the query is dropped: it would rest on
  missing data);
- for an account-wide verdict (no region) while some region could not be
  read: the verdict where the regions read prove it (the control's
  account_wide setting), else a "not decided" error row in its place;
- one info row per region that a service control policy shuts, ahead of
  the controls: the calls it denied there are no gap, and give no rows;
- one skip row when there was nothing to evaluate;
- one info row for a control that no API can show;
- error rows for a malformed control or a query that fails;
- error rows for the controls the assessment's deadline left unevaluated.
"""

from dataclasses import dataclass

import psycopg
from psycopg import sql

from . import database, paths, views
from .collectors import registry
from .collectors.table import GLOBAL, REGIONAL
from .collect import REGION_TABLE
from .deadline import CODE as DEADLINE_CODE
from .denials import advice, classify, is_scp_denial
from .packages import ACCOUNT_WIDE
from .permissions import iam_action
from .findings import MANIFEST_PROBLEM, REGION_EXCLUDED, STATUSES, Finding
from .region_policy import PROBE_OPERATION, PROBE_SERVICE

QUERY_TIMEOUT_MS = 120_000
RESULT_COLUMNS = ("resource", "status", "reason", "region", "account_id")


@dataclass
class Context:
    """Who and where the evaluation is about."""

    package: object  # packages.Package
    account_id: str = ""
    partition: str = "aws"
    collection: object = None  # collect.Collection, None when nothing was collected
    credential_problem: object = None  # session.CredentialProblem
    deadline: object = None  # deadline.Deadline of the whole assessment, None for none


def _finding(context, control, status, reason, resource="", region="", account_id=None) -> Finding:
    return Finding(package=context.package.name, control_id=control.id, control_title=control.title,
                   severity=control.severity, status=status, reason=reason, resource=resource,
                   region=region, account_id=context.account_id if account_id is None else account_id)


def _account_resource(context) -> str:
    return f"arn:{context.partition}:::{context.account_id}" if context.account_id else ""


def manifest_problem(package) -> Finding:
    return Finding(package=package.name, control_id=MANIFEST_PROBLEM, control_title="Package manifest",
                   severity="high", status="error", reason=package.problem, resource=str(package.directory),
                   region="", account_id="")


def excluded_region(context, region: str, message: str) -> Finding:
    """The one row that says a service control policy shuts `region`."""
    denials = [e for e in context.collection.errors if e.region == region and is_scp_denial(e.code, e.message)]
    calls = len({(e.table_name, e.operation) for e in denials if not e.resource})
    resources = sorted({e.resource for e in denials if e.resource})
    unread = ""
    if resources:
        named = ", ".join(resources[:5]) + (f" and {len(resources) - 5} more" if len(resources) > 5 else "")
        unread = (f" {len(resources)} resources listed by global calls live there, and what the policy denies about "
                  f"them could not be read, so they get no verdict: {named}.")
    return Finding(
        package=context.package.name, control_id=REGION_EXCLUDED,
        control_title="Region shut by a service control policy", severity="info", status="info",
        reason=(f"Region {region} is not assessed: a service control policy of the organisation denies the calls "
                f"made there (AWS answered {PROBE_SERVICE}:{PROBE_OPERATION}: {message}). The account's identities "
                f"can neither create nor change resources there, so the region is no gap: the account-wide "
                f"verdicts rest on the other regions, and the {calls} denied calls give no error rows. "
                f"Whatever the policy still allows there was assessed as usual.{unread} If the region should be open, ask "
                f"the organisation's administrators; to leave it out of the assessment, list the regions in use "
                f"in quorvel_regions in the profile."),
        resource=f"arn:{context.partition}::{region}:{context.account_id}", region=region,
        account_id=context.account_id)


def _service_of(table, operation: str) -> str:
    """The service an operation of a table went to: most calls go to the
    table's own service, some to another (S3's account settings to s3control)."""
    for service, name in sorted(table.api_calls):
        if name == operation:
            return service
    return table.service


@dataclass
class Gaps:
    """What the collection could not read for a control: error rows for it,
    and where its query's verdicts would rest on missing data."""

    rows: list
    resources: set  # resources whose own details failed
    regions: set  # regions where a table failed whole
    everywhere: bool  # a global table failed: no verdict can be trusted

    def hides(self, finding, account_wide: str = "") -> bool:
        if self.everywhere or finding.resource in self.resources:
            return True
        if finding.region:
            return finding.region in self.regions
        # An account-wide verdict weighs every region: with one unread, it
        # stands only where what was read proves it.
        return bool(self.regions) and finding.status != ACCOUNT_WIDE[account_wide]

    def undecided(self, context, control, finding) -> Finding:
        """The error row that stands in for an account-wide verdict the unread
        regions could change."""
        regions = ", ".join(sorted(self.regions))
        return _finding(context, control, "error",
                        f"Not decided: the regions read say {finding.status} ({finding.reason}), but {regions} could "
                        f"not be read, and what is there could change that; see the error rows for why.",
                        finding.resource, "", finding.account_id)


def _hint(error, service: str) -> str:
    denial = classify(error.code, error.message)
    if denial is None:
        return ""
    return f" ({advice(denial, iam_action(service, error.operation), error.region)})"


def _collection_gaps(context, control) -> Gaps:
    tables = set(views.source_tables(control.tables))
    known = registry()
    if any(known.get(t) is not None and known[t].scope == REGIONAL for t in tables):
        tables.add(REGION_TABLE)
    gaps, seen = Gaps(rows=[], resources=set(), regions=set(), everywhere=False), set()
    excluded = context.collection.excluded
    for error in context.collection.errors_for(tables):
        if error.region in excluded and is_scp_denial(error.code, error.message):
            # The region's info row says it once; a resource that lives there
            # (a bucket, listed by a global call) still gets no verdict.
            if error.resource:
                gaps.resources.add(error.resource)
            continue
        table = known.get(error.table_name)
        service = _service_of(table, error.operation) if table else "ec2"
        api = f"{service}:{error.operation}"
        hint = "" if error.code == DEADLINE_CODE else _hint(error, service)
        if error.resource:
            gaps.resources.add(error.resource)
            key = (error.resource, api, error.code)
            resource, reason = error.resource, f"{api} failed for this resource: {error.code}: {error.message}{hint}"
        else:
            # The region listing's failure narrows the assessment to the home
            # region; it leaves that region's verdicts standing.
            if table is not None and table.scope == GLOBAL:
                gaps.everywhere = True
            elif table is not None:
                gaps.regions.add(error.region)
            key = (error.region, api, error.code)
            resource = f"arn:{context.partition}:{service}:{error.region}:{context.account_id}"
            reason = f"{api} failed in {error.region}: {error.code}: {error.message}{hint}"
            if error.code == DEADLINE_CODE:
                reason = error.message
        if key in seen:
            continue
        seen.add(key)
        gaps.rows.append(_finding(context, control, "error", reason, resource, error.region))
    return gaps


# A query that is not one read-only SELECT: more than one statement, a
# write, or a function the reader may not call.
NOT_READ_ONLY = (psycopg.errors.ReadOnlySqlTransaction, psycopg.errors.InsufficientPrivilege)
MULTIPLE_STATEMENTS = "cannot insert multiple commands into a prepared statement"


def _run_query(reader, control, timeout_ms: int = QUERY_TIMEOUT_MS) -> list:
    """The query's rows as dicts; raises psycopg.Error when it fails."""
    body = control.query.strip().rstrip(";").strip()
    wrapped = sql.SQL("select * from (\n{}\n) as control_result").format(sql.SQL(body))
    with reader.transaction():
        reader.execute("set transaction read only")
        reader.execute("select set_config('statement_timeout', %s, true)", (str(max(1, int(timeout_ms))),))
        with reader.cursor() as cursor:
            # Prepared: the extended protocol, one statement only.
            cursor.execute(wrapped, prepare=True)
            names = [d.name for d in cursor.description]
            return [dict(zip(names, row)) for row in cursor.fetchall()]


def _query_error(error) -> str:
    first_line = (str(error).strip().splitlines() or [type(error).__name__])[0]
    if isinstance(error, NOT_READ_ONLY) or MULTIPLE_STATEMENTS in str(error):
        return (f"the control's query is not a single read-only query ({first_line}); it was refused and "
                f"changed nothing. Fix: make the control's SQL file one SELECT.")
    if isinstance(error, psycopg.errors.QueryCanceled):
        return f"the control's query failed: {first_line} (it may run at most {QUERY_TIMEOUT_MS // 1000} s)"
    return f"the control's query failed: {first_line}"


def _query_findings(context, control, rows) -> list:
    if rows:
        names = set(rows[0])
        if "account" in names and "account_id" not in names:
            rows = [dict(r, account_id=r["account"]) for r in rows]
            names.add("account_id")
        missing = [c for c in RESULT_COLUMNS if c not in names]
        if missing:
            return [_finding(context, control, "error",
                             f"the control's query must return the columns {', '.join(RESULT_COLUMNS)}; "
                             f"it lacks {', '.join(missing)}", _account_resource(context))]
    findings = []
    for row in rows:
        status = str(row["status"] or "").strip().lower()
        resource = "" if row["resource"] is None else str(row["resource"])
        region = "" if row["region"] is None else str(row["region"])
        if status not in STATUSES:
            findings.append(_finding(context, control, "error",
                                     f"the control's query gave the status {row['status']!r}, "
                                     f"not one of {', '.join(STATUSES)}", resource, region))
            continue
        account = context.account_id if row["account_id"] is None else str(row["account_id"])
        findings.append(_finding(context, control, status, "" if row["reason"] is None else str(row["reason"]),
                                 resource, region, account))
    findings.sort(key=lambda f: (f.region, f.resource))
    return findings


def _skip_reason(context, control) -> str:
    if control.skip_reason:
        return control.skip_reason
    known = registry()
    regional = any(known[t].scope == REGIONAL for t in views.source_tables(control.tables) if t in known)
    where = (f"in the {len(context.collection.regions)} assessed regions" if regional else "in the account")
    return f"Nothing to evaluate: no resources in {', '.join(control.tables)} {where}."


def evaluate_control(reader, context, control) -> list:
    """The control's findings; `reader` is a connection logged in as the
    read-only role, on which its query runs."""
    if control.problem:
        return [_finding(context, control, "error", f"the control is malformed in package.toml: {control.problem}",
                         str(context.package.directory))]
    if control.manual is not None:
        return [_finding(context, control, "info", control.manual, _account_resource(context))]
    if context.credential_problem is not None:
        return [_finding(context, control, "error", context.credential_problem.reason(), _account_resource(context))]
    if reader.info.user != paths.READER_ROLE:
        raise ValueError(f"a control's query runs as {paths.READER_ROLE}, not as {reader.info.user}")
    if context.deadline is not None and context.deadline.passed():
        return [_finding(context, control, "error", context.deadline.reason("This control was not evaluated"),
                         _account_resource(context))]
    gaps = _collection_gaps(context, control)
    timeout_ms = QUERY_TIMEOUT_MS
    if context.deadline is not None:
        timeout_ms = min(timeout_ms, context.deadline.remaining() * 1000)
    try:
        rows = _run_query(reader, control, timeout_ms)
    except psycopg.Error as error:
        if context.deadline is not None and context.deadline.passed():
            reason = context.deadline.reason("This control's query was stopped")
        else:
            reason = _query_error(error)
        return gaps.rows + [_finding(context, control, "error", reason, _account_resource(context))]
    # A verdict that rests on data the collection could not read would be a
    # guess: the error rows stand in its place, and an account-wide one says
    # that it was not decided.
    verdicts = []
    for finding in _query_findings(context, control, rows):
        if not gaps.hides(finding, control.account_wide):
            verdicts.append(finding)
        elif not finding.region and not gaps.everywhere and finding.status in ("ok", "alarm"):
            verdicts.append(gaps.undecided(context, control, finding))
    if not verdicts and not gaps.rows:
        return [_finding(context, control, "skip", _skip_reason(context, control), _account_resource(context))]
    return gaps.rows + verdicts


def connect_reader(engine=None):
    """A connection logged in as the read-only role, for the controls' queries.
    The role has a limit of connections that strangers with its password
    could fill; then, given the engine's connection, their sessions are
    ended and the login tried again."""
    def login(timeout):
        return database.connect(role=paths.READER_ROLE, timeout=timeout, autocommit=True,
                                application_name="quorvel-assess controls")
    if engine is None:
        return login(10)
    try:
        return login(2)
    except database.DatabaseError:
        engine.execute("select pg_terminate_backend(pid) from pg_stat_activity"
                       " where usename = %s and datname = current_database()", (paths.READER_ROLE,))
        return login(10)


def evaluate(conn, context) -> list:
    """Every finding of the package, control by control, in manifest order.
    `conn` is the engine's connection; the queries run on a reader's own."""
    package = context.package
    if package.problem:
        return [manifest_problem(package)]
    findings = []
    if context.collection is not None and context.credential_problem is None:
        findings.extend(excluded_region(context, region, message)
                        for region, message in context.collection.excluded.items())
    reader = None
    try:
        for control in package.controls:
            if reader is None or reader.closed or reader.broken:
                if reader is not None:
                    reader.close()
                reader = connect_reader(conn)
            findings.extend(evaluate_control(reader, context, control))
    finally:
        if reader is not None:
            reader.close()
    return findings
