"""The evaluation: each control of a package as findings.

A control's query runs over the inventory as the read-only role, in a
read-only transaction with a time limit, wrapped so that it can only be one
SELECT. Around it the evaluation adds what the query cannot know:
- error rows for each failed collection of a table the control reads (the
  API, the region, AWS's error code), and for each resource whose details
  could not be read (its verdict from the query is dropped: it would rest on
  missing data);
- one skip row when there was nothing to evaluate;
- one info row for a control that no API can show;
- error rows for a malformed control or a query that fails.
"""

from dataclasses import dataclass

import psycopg
from psycopg import sql

from . import paths
from .collectors import registry
from .collectors.table import REGIONAL
from .aws import is_denial
from .collect import REGION_TABLE
from .permissions import iam_action
from .findings import STATUSES, Finding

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


def _finding(context, control, status, reason, resource="", region="", account_id=None) -> Finding:
    return Finding(package=context.package.name, control_id=control.id, control_title=control.title,
                   severity=control.severity, status=status, reason=reason, resource=resource,
                   region=region, account_id=context.account_id if account_id is None else account_id)


def _account_resource(context) -> str:
    return f"arn:{context.partition}:::{context.account_id}" if context.account_id else ""


def manifest_problem(package) -> Finding:
    return Finding(package=package.name, control_id="package.toml", control_title="Package manifest",
                   severity="high", status="error", reason=package.problem, resource=str(package.directory),
                   region="", account_id="")


def _collection_errors(context, control):
    """Error rows for the control's failed collections, and the resources
    whose own details failed (by (region, resource))."""
    tables = set(control.tables)
    known = registry()
    if any(known.get(t) is not None and known[t].scope == REGIONAL for t in tables):
        tables.add(REGION_TABLE)
    rows, failed_resources, seen = [], set(), set()
    for error in context.collection.errors_for(tables):
        api = f"{known[error.table_name].service}:{error.operation}" if error.table_name in known else error.operation
        if error.table_name == REGION_TABLE:
            api = f"ec2:{error.operation}"
        hint = ""
        if is_denial(error.code):
            service = known[error.table_name].service if error.table_name in known else "ec2"
            action = iam_action(service, error.operation)
            hint = f" (the identity needs the IAM action {action})" if action else ""
        if error.resource:
            failed_resources.add(error.resource)
            key = (error.resource, api, error.code)
            resource, reason = error.resource, f"{api} failed for this resource: {error.code}: {error.message}{hint}"
        else:
            key = (error.region, api, error.code)
            resource = f"arn:{context.partition}:{api.split(':')[0]}:{error.region}:{context.account_id}"
            reason = f"{api} failed in {error.region}: {error.code}: {error.message}{hint}"
        if key in seen:
            continue
        seen.add(key)
        rows.append(_finding(context, control, "error", reason, resource, error.region))
    return rows, failed_resources


def _run_query(conn, control) -> list:
    """The query's rows as dicts; raises psycopg.Error when it fails."""
    body = control.query.strip().rstrip(";").strip()
    wrapped = sql.SQL("select * from (\n{}\n) as control_result").format(sql.SQL(body))
    with conn.transaction():
        conn.execute("set transaction read only")
        conn.execute(sql.SQL("set local role {}").format(sql.Identifier(paths.READER_ROLE)))
        conn.execute(sql.SQL("set local statement_timeout = {}").format(sql.Literal(QUERY_TIMEOUT_MS)))
        with conn.cursor() as cursor:
            cursor.execute(wrapped)
            names = [d.name for d in cursor.description]
            return [dict(zip(names, row)) for row in cursor.fetchall()]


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
    regional = any(known[t].scope == REGIONAL for t in control.tables if t in known)
    where = (f"in the {len(context.collection.regions)} assessed regions" if regional else "in the account")
    return f"Nothing to evaluate: no resources in {', '.join(control.tables)} {where}."


def evaluate_control(conn, context, control) -> list:
    if control.problem:
        return [_finding(context, control, "error", f"the control is malformed in package.toml: {control.problem}",
                         str(context.package.directory))]
    if control.manual is not None:
        return [_finding(context, control, "info", control.manual, _account_resource(context))]
    if context.credential_problem is not None:
        return [_finding(context, control, "error", context.credential_problem.reason(), _account_resource(context))]
    errors, failed_resources = _collection_errors(context, control)
    try:
        rows = _run_query(conn, control)
    except psycopg.Error as error:
        first_line = (str(error).strip().splitlines() or [type(error).__name__])[0]
        return errors + [_finding(context, control, "error", f"the control's query failed: {first_line}",
                                  _account_resource(context))]
    verdicts = [f for f in _query_findings(context, control, rows) if f.resource not in failed_resources]
    if not verdicts and not errors:
        return [_finding(context, control, "skip", _skip_reason(context, control), _account_resource(context))]
    return errors + verdicts


def evaluate(conn, context) -> list:
    """Every finding of the package, control by control, in manifest order."""
    package = context.package
    if package.problem:
        return [manifest_problem(package)]
    findings = []
    for control in package.controls:
        findings.extend(evaluate_control(conn, context, control))
    return findings
