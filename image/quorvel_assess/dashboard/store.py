"""What the dashboard reads from the database, as the read-only role.

Every function takes an open reader connection and returns plain values; the
pages never run SQL themselves. The findings of a run are only complete once
the run is closed, so the dashboard shows those of the newest closed run and,
beside them, the progress of a run still going.
"""

import re
from dataclasses import dataclass, field, fields, replace
from datetime import datetime, timezone
from typing import Optional
from urllib.parse import urlencode

from .. import database, frameworks, paths
from ..findings import COLUMNS, SEVERITIES, STATUSES, Finding

# A running `check all` keeps a connection of the engine's role with this
# application name open for its whole run: a run marked running without one
# was interrupted and will never finish.
CHECK_APPLICATION = database.CHECK_APPLICATION
CONNECT_TIMEOUT = 3
# The worst status of a control: a confirmed problem first, then what could
# not be checked, then what only informs, passes or was not applicable.
STATUS_RANK = {"alarm": 0, "error": 1, "info": 2, "ok": 3, "skip": 4}
# The region filter's word for findings about no region (account-wide rows).
NO_REGION = "none"
REGION_TOKEN = re.compile(r"^[a-z0-9][a-z0-9-]{0,39}$")


class BadFilter(ValueError):
    """A filter value the dashboard does not know."""


def connect():
    """A reader connection through the socket; raises database.DatabaseError."""
    return database.connect(role=paths.READER_ROLE, timeout=CONNECT_TIMEOUT, autocommit=True)


# --- filters -----------------------------------------------------------------

@dataclass(frozen=True)
class Filters:
    """Which findings to show: each tuple is a set of accepted values, and
    an empty tuple accepts everything."""

    statuses: tuple = ()
    severities: tuple = ()
    regions: tuple = ()  # region names, NO_REGION for account-wide rows
    framework: str = ""  # a framework key (frameworks.KEYS): only controls mapped to it
    item: str = ""  # one item of that framework: only the controls that decide it
    controls: Optional[frozenset] = None  # the control ids framework and item stand for

    @property
    def active(self) -> bool:
        return bool(self.statuses or self.severities or self.regions or self.framework)

    def accepts(self, status: str, severity: str, region: str, control_id: str = None) -> bool:
        return ((not self.statuses or status in self.statuses)
                and (not self.severities or severity in self.severities)
                and (not self.regions or (region or NO_REGION) in self.regions)
                and (self.controls is None or control_id in self.controls))

    def pairs(self) -> list:
        return ([("status", s) for s in self.statuses] + [("severity", s) for s in self.severities]
                + [("region", r) for r in self.regions]
                + ([("framework", self.framework)] if self.framework else [])
                + ([("item", self.item)] if self.item else []))

    def replaced(self, **changes) -> "Filters":
        return replace(self, **changes)

    def query(self) -> str:
        """The filters as a query string, '' when none is set."""
        return urlencode(self.pairs())

    def where(self) -> tuple:
        """An SQL condition on assessment.finding and its parameters."""
        clauses, params = [], []
        if self.statuses:
            clauses.append("status = any(%s)")
            params.append(list(self.statuses))
        if self.severities:
            clauses.append("severity = any(%s)")
            params.append(list(self.severities))
        if self.regions:
            clauses.append("(case when region = '' then %s else region end) = any(%s)")
            params.extend([NO_REGION, list(self.regions)])
        if self.controls is not None:
            clauses.append("control_id = any(%s)")
            params.append(sorted(self.controls))
        return " and ".join(clauses) or "true", params


def _chosen(values: list, allowed, name: str) -> tuple:
    chosen = []
    for value in values:
        value = value.strip().lower()
        if not value:
            continue  # "any" in a form
        if allowed is not None and value not in allowed:
            raise BadFilter(f"unknown {name} {value!r}: use one of {', '.join(allowed)}")
        if allowed is None and not REGION_TOKEN.match(value):
            raise BadFilter(f"{value!r} is not a region name")
        if value not in chosen:
            chosen.append(value)
    # Every value chosen is the same as none chosen.
    if allowed is not None and len(chosen) == len(allowed):
        return ()
    return tuple(chosen)


def _last(query: dict, name: str) -> str:
    values = [v.strip() for v in query.get(name, []) if v.strip()]
    return values[-1] if values else ""


def _framework_filter(query: dict, mappings, references) -> dict:
    """framework, item and the control ids they stand for, from the query."""
    framework, item = _last(query, "framework").lower(), _last(query, "item")
    if not framework and not item:
        return {}
    if not framework:
        raise BadFilter(f"item {item!r} needs a framework: use framework={' or '.join(frameworks.KEYS)}")
    if framework not in frameworks.KEYS:
        raise BadFilter(f"unknown framework {framework!r}: use one of {', '.join(frameworks.KEYS)}")
    if item and references is not None and item not in references[framework].items:
        raise BadFilter(f"{frameworks.BY_KEY[framework].title} has no item {item!r}")
    def decides(mapped: dict) -> bool:
        return item in mapped.get(framework, ()) if item else bool(mapped.get(framework))

    controls = frozenset(control_id for control_id, mapped in (mappings or {}).items() if decides(mapped))
    return {"framework": framework, "item": item, "controls": controls}


def parse_filters(query: dict, mappings: dict = None, references: dict = None) -> Filters:
    """Filters from parsed query parameters (name -> list of values);
    raises BadFilter for a status, severity, region, framework or item that
    cannot be. `mappings` ({control id: {framework: item ids}}) turns a
    framework and item into the controls that decide it; `references`
    (frameworks.load()) knows the items."""
    return Filters(statuses=_chosen(query.get("status", []), STATUSES, "status"),
                   severities=_chosen(query.get("severity", []), SEVERITIES, "severity"),
                   regions=_chosen(query.get("region", []), None, "region"),
                   **_framework_filter(query, mappings, references))


# --- runs --------------------------------------------------------------------

@dataclass
class Run:
    run_id: int
    package: str
    package_title: Optional[str]
    started_at: datetime
    finished_at: Optional[datetime]
    status: str
    profile: Optional[str]
    role: Optional[str]
    account_id: Optional[str]
    caller_arn: Optional[str]
    regions: Optional[list]
    units_total: int
    units_done: int
    api_calls: Optional[int]
    http_requests: Optional[int]
    message: Optional[str]
    interrupted: bool = False  # marked running, but no assessment is going on

    @property
    def running(self) -> bool:
        return self.status == "running" and not self.interrupted

    def duration(self, now: datetime = None) -> Optional[float]:
        """Seconds from start to finish (or to now while it runs)."""
        end = self.finished_at or (now or datetime.now(timezone.utc) if self.running else None)
        if end is None or self.started_at is None:
            return None
        return max(0.0, (end - self.started_at).total_seconds())


RUN_COLUMNS = ", ".join(f.name for f in fields(Run) if f.name != "interrupted")


def _run(row) -> Optional[Run]:
    return Run(*row) if row else None


def _assessment_active(conn) -> bool:
    row = conn.execute("select exists (select from pg_stat_activity where datname = current_database()"
                       " and usename = %s and application_name = %s)",
                       (paths.ENGINE_ROLE, CHECK_APPLICATION)).fetchone()
    return bool(row[0])


def latest_run(conn, package: str) -> Optional[Run]:
    """The package's newest run, whatever its state."""
    run = _run(conn.execute(f"select {RUN_COLUMNS} from assessment.run where package = %s"
                            " order by run_id desc limit 1", (package,)).fetchone())
    if run is not None and run.status == "running":
        run.interrupted = not _assessment_active(conn)
    return run


def closed_run(conn, package: str) -> Optional[Run]:
    """The package's newest run that finished: the one whose findings count."""
    return _run(conn.execute(f"select {RUN_COLUMNS} from assessment.run where package = %s"
                             " and status <> 'running' order by run_id desc limit 1", (package,)).fetchone())


# --- findings ----------------------------------------------------------------

@dataclass(frozen=True)
class Tally:
    """Findings of one control with one severity, status and region."""

    control_id: str
    control_title: str
    severity: str
    status: str
    region: str
    count: int


def tallies(conn, run_id: int) -> list:
    return [Tally(*row) for row in conn.execute(
        "select control_id, min(control_title), severity, status, region, count(*)::int from assessment.finding"
        " where run_id = %s group by control_id, severity, status, region", (run_id,)).fetchall()]


@dataclass
class Counts:
    """Findings by status, with the total and the worst status."""

    by_status: dict = field(default_factory=lambda: dict.fromkeys(STATUSES, 0))

    def add(self, status: str, count: int) -> None:
        self.by_status[status] = self.by_status.get(status, 0) + count

    @property
    def total(self) -> int:
        return sum(self.by_status.values())

    @property
    def worst(self) -> Optional[str]:
        present = [s for s, n in self.by_status.items() if n]
        return min(present, key=lambda s: STATUS_RANK.get(s, len(STATUS_RANK))) if present else None


def count_by(tallies_, key, filters: Filters = Filters()) -> dict:
    """Counts of the tallies the filters accept, by key(tally)."""
    counts = {}
    for tally in tallies_:
        if filters.accepts(tally.status, tally.severity, tally.region, tally.control_id):
            counts.setdefault(key(tally), Counts()).add(tally.status, tally.count)
    return counts


def regions_of(tallies_) -> list:
    """The region filter's choices: every region with findings, then NO_REGION."""
    named = sorted({t.region for t in tallies_ if t.region})
    return named + ([NO_REGION] if any(not t.region for t in tallies_) else [])


def findings(conn, run_id: int, filters: Filters = Filters(), control_id: str = None, limit: int = None,
             worst_first: bool = False) -> list:
    """The run's findings that the filters accept, in report order (or the
    worst status first), as Finding values."""
    condition, params = filters.where()
    if control_id is not None:
        condition += " and control_id = %s"
        params.append(control_id)
    order = "position"
    if worst_first:
        ranks = " ".join(f"when '{s}' then {r}" for s, r in STATUS_RANK.items())
        order = f"case status {ranks} else 9 end, position"
    sql = f"select {', '.join(COLUMNS)} from assessment.finding where run_id = %s and {condition} order by {order}"
    if limit is not None:
        sql += f" limit {int(limit)}"
    return [Finding(*row) for row in conn.execute(sql, [run_id, *params]).fetchall()]


# --- collection ----------------------------------------------------------------

def collecting_now(conn, run_id: int) -> list:
    """(table, [regions]) being collected at this moment."""
    return conn.execute("select table_name, array_agg(region order by region) from assessment.collection_unit"
                        " where run_id = %s and status = 'collecting' group by table_name order by table_name",
                        (run_id,)).fetchall()


@dataclass(frozen=True)
class TableCollection:
    table_name: str
    regions: int
    rows: int
    failed: int
    collecting: int


def collected_tables(conn, run_id: int) -> list:
    return [TableCollection(*row) for row in conn.execute(
        "select table_name, count(*)::int, coalesce(sum(row_count), 0)::int,"
        " (count(*) filter (where status = 'error'))::int, (count(*) filter (where status = 'collecting'))::int"
        " from assessment.collection_unit where run_id = %s group by table_name order by table_name",
        (run_id,)).fetchall()]


@dataclass(frozen=True)
class ErrorGroup:
    """Collection errors of one table, operation and error code."""

    table_name: str
    operation: str
    code: str
    count: int
    regions: list
    resources: int
    message: str


def error_groups(conn, run_id: int) -> list:
    return [ErrorGroup(*row) for row in conn.execute(
        "select table_name, coalesce(operation, ''), coalesce(code, ''), count(*)::int,"
        " array_agg(distinct region order by region), (count(distinct resource))::int, coalesce(min(message), '')"
        " from assessment.collection_error where run_id = %s group by 1, 2, 3 order by 4 desc, 1, 2, 3",
        (run_id,)).fetchall()]


@dataclass(frozen=True)
class CollectionErrorRow:
    table_name: str
    region: str
    resource: str
    operation: str
    code: str
    message: str


def collection_errors(conn, run_id: int, limit: int) -> list:
    return [CollectionErrorRow(*row) for row in conn.execute(
        "select table_name, region, coalesce(resource, ''), coalesce(operation, ''), coalesce(code, ''),"
        " coalesce(message, '') from assessment.collection_error where run_id = %s"
        " order by table_name, region, resource nulls first limit %s", (run_id, limit)).fetchall()]


def inventory_tables(conn) -> list:
    return [row[0] for row in conn.execute(
        "select tablename from pg_tables where schemaname = 'public' order by tablename").fetchall()]
