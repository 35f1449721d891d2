"""The collection: every table a package needs, from every assessed region,
in parallel over (table, region) units.

Workers call AWS; only the main thread writes to the database. A table that
builds on another (its `parent`) runs after the parent's unit of the same
region (or, for a global parent, after its one unit) and gets its rows. A
unit that fails becomes collection errors, never an exception: the run goes
on and the controls that read that table give error rows instead.
"""

import os
import sys
import time
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from dataclasses import dataclass, field

from . import collectors, deadline as deadlines, inventory, region_policy
from .aws import describe_error
from .collectors.table import GLOBAL, REGIONAL, Fetch

DEFAULT_WORKERS = 16
REGION_TABLE = "aws_region"


def workers_setting() -> int:
    try:
        return max(1, int(os.environ.get("QUORVEL_WORKERS", DEFAULT_WORKERS)))
    except ValueError:
        return DEFAULT_WORKERS


@dataclass(frozen=True)
class Unit:
    table: object  # collectors.table.Table
    region: str

    @property
    def key(self):
        return (self.table.name, self.region)


@dataclass
class CollectionError:
    table_name: str
    region: str
    operation: str
    code: str
    message: str
    resource: str = None


@dataclass
class Collection:
    """What a collection leaves for the evaluation: the tables it filled, the
    regions, every error, by table, and the regions a service control
    policy shuts."""

    tables: list
    regions: list
    home_region: str
    errors: list = field(default_factory=list)
    rows: dict = field(default_factory=dict)  # table name -> rows written
    excluded: dict = field(default_factory=dict)  # region -> AWS's denial of the probe there

    def errors_for(self, table_names) -> list:
        wanted = set(table_names)
        return [e for e in self.errors if e.table_name in wanted]


def chosen_regions(profile_setting: str = "") -> list:
    """Regions the user restricted the assessment to: QUORVEL_REGIONS, else the
    profile's quorvel_regions setting (comma- or blank-separated); [] for all."""
    text = os.environ.get("QUORVEL_REGIONS", "").strip() or (profile_setting or "").strip()
    return sorted({r for r in text.replace(",", " ").split() if r})


def enabled_regions(clients, home_region: str, profile_setting: str = ""):
    """The regions to assess (sorted): the account's enabled regions, or
    those the user chose; and the error when the regions could not be
    listed (then only the home region is assessed)."""
    only = chosen_regions(profile_setting)
    if only:
        return only, None
    try:
        response = clients.get("ec2", home_region).describe_regions()
        regions = sorted(r["RegionName"] for r in response["Regions"])
        return (regions or [home_region]), None
    except Exception as error:  # noqa: BLE001 - any failure leaves the home region
        operation, code, message = describe_error(error)
        return [home_region], CollectionError(REGION_TABLE, home_region, operation or "DescribeRegions", code,
                                              f"could not list the enabled regions, so only {home_region} "
                                              f"was assessed: {message}")


def plan(tables, regions, home_region) -> list:
    units = []
    for table in tables:
        for region in ([home_region] if table.scope == GLOBAL else regions):
            units.append(Unit(table, region))
    return units


def _run_unit(unit: Unit, clients, identity, parent_rows, calls_pool=None, regions=(), home_region="") -> tuple:
    """Calls AWS for one unit in a worker: (rows, resource errors, failure)."""
    fetch = Fetch(clients=clients, service=unit.table.service, region=unit.region,
                  account_id=identity.account_id, partition=identity.partition, parent_rows=parent_rows,
                  calls_pool=calls_pool, regions=tuple(regions), home_region=home_region)
    try:
        rows = list(unit.table.fetch(fetch))
        return rows, fetch.resource_errors, None
    except Exception as error:  # noqa: BLE001 - a unit's failure is reported, not raised
        return [], fetch.resource_errors, error


class Progress:
    """Records each unit's start and end in the run, for the dashboard."""

    def __init__(self, conn, run_id, total: int, quiet: bool = False):
        self.conn, self.run_id, self.done, self.quiet = conn, run_id, 0, quiet
        if run_id is not None:
            conn.execute("update assessment.run set units_total = %s, units_done = 0 where run_id = %s",
                         (total, run_id))
        self.total = total

    def started(self, unit: Unit):
        if self.run_id is not None:
            self.conn.execute("insert into assessment.collection_unit (run_id, table_name, region, status, started_at)"
                              " values (%s, %s, %s, 'collecting', now())", (self.run_id, unit.table.name, unit.region))

    def finished(self, unit: Unit, status: str, row_count: int):
        self.done += 1
        if self.run_id is not None:
            self.conn.execute("update assessment.collection_unit set status = %s, row_count = %s, finished_at = now()"
                              " where run_id = %s and table_name = %s and region = %s",
                              (status, row_count, self.run_id, unit.table.name, unit.region))
            self.conn.execute("update assessment.run set units_done = %s where run_id = %s", (self.done, self.run_id))
        if not self.quiet and (self.done % 25 == 0 or self.done == self.total):
            print(f"quorvel-assess: collected {self.done} of {self.total} (table, region) pairs", file=sys.stderr)


def collect(conn, clients, identity, table_names, regions, home_region, run_id=None, workers=None,
            region_error=None, quiet=False, deadline=None) -> Collection:
    """Collects the named tables (and the tables they build on) into the
    inventory. `conn` is an autocommit connection of the engine. Once the
    deadline (deadline.Deadline) passes, the units not done become
    collection errors and the units still running are left to end at their
    next call."""
    tables = collectors.with_parents(table_names)
    result = Collection(tables=tables, regions=regions, home_region=home_region)
    if region_error:
        result.errors.append(region_error)
    units = plan(tables, regions, home_region)
    workers = workers or workers_setting()
    if len(regions) > 1 and any(t.scope == REGIONAL for t in tables):
        result.excluded = region_policy.excluded_regions(region_policy.probe(clients, regions, workers))
        if result.excluded and not quiet:
            print(f"quorvel-assess: a service control policy shuts {len(result.excluded)} of {len(regions)} "
                  f"regions: {', '.join(result.excluded)}", file=sys.stderr)
    progress = Progress(conn, run_id, len(units), quiet)
    inventory.create_staging(conn, tables)

    done = {}  # unit key -> rows, or None when the unit failed
    failures = {}  # unit key -> the CollectionError of a failed unit
    waiting = list(units)
    running = {}

    def parent_state(unit):
        """None while the parent is not done; else (rows, failure)."""
        parent = unit.table.parent
        if not parent:
            return [], None
        parent_table = collectors.registry()[parent]
        regions_of_parent = [home_region] if parent_table.scope == GLOBAL else [unit.region]
        if unit.table.scope == GLOBAL and parent_table.scope != GLOBAL:
            regions_of_parent = regions
        keys = [(parent, r) for r in regions_of_parent]
        if any(k not in done for k in keys):
            return None
        failed = [failures[k] for k in keys if k in failures]
        rows = [row for k in keys for row in (done[k] or [])]
        return rows, (failed[0] if failed else None)

    # Units on one pool; the calls about single resources that a unit fans
    # out (Fetch.each) on a second one of the same size, which never waits
    # on the first, so neither can block the other.
    pool = ThreadPoolExecutor(max_workers=workers, thread_name_prefix="collect")
    calls_pool = ThreadPoolExecutor(max_workers=workers, thread_name_prefix="calls")
    try:
        while (waiting or running) and not (deadline is not None and deadline.passed()):
            still_waiting = []
            for unit in waiting:
                state = parent_state(unit)
                if state is None:
                    still_waiting.append(unit)
                    continue
                parent_rows, parent_failure = state
                if parent_failure and not parent_rows:
                    # Nothing to build on: the parent's failure is this table's too.
                    failure = CollectionError(unit.table.name, unit.region, parent_failure.operation,
                                              parent_failure.code, parent_failure.message)
                    result.errors.append(failure)
                    done[unit.key], failures[unit.key] = None, failure
                    progress.started(unit)
                    progress.finished(unit, "error", 0)
                    continue
                progress.started(unit)
                running[pool.submit(_run_unit, unit, clients, identity, parent_rows, calls_pool, regions,
                                    home_region)] = unit
            waiting = still_waiting
            if not running:
                continue
            finished, _ = wait(running, timeout=None if deadline is None else deadline.remaining(),
                               return_when=FIRST_COMPLETED)
            for future in finished:
                unit = running.pop(future)
                rows, resource_errors, error = future.result()
                count = inventory.write_rows(conn, unit.table, identity.account_id, unit.region, rows)
                result.rows[unit.table.name] = result.rows.get(unit.table.name, 0) + count
                for problem in resource_errors:
                    result.errors.append(CollectionError(unit.table.name, problem.region or unit.region,
                                                         problem.operation, problem.code, problem.message,
                                                         problem.resource))
                if error is not None:
                    operation, code, message = describe_error(error)
                    if not operation:
                        operation = unit.table.calls[0] if unit.table.calls else ""
                    failure = CollectionError(unit.table.name, unit.region, operation, code, message)
                    result.errors.append(failure)
                    failures[unit.key] = failure
                done[unit.key] = rows
                progress.finished(unit, "error" if error is not None else "done", count)
    finally:
        # Past the deadline nobody waits for the units still running: their
        # next AWS call fails (aws.Clients), and what they return is dropped.
        cut_off = bool(waiting or running)
        for executor in (pool, calls_pool):
            executor.shutdown(wait=not cut_off, cancel_futures=True)
    for unit in (*running.values(), *waiting):
        if unit in waiting:
            progress.started(unit)
        result.errors.append(CollectionError(
            unit.table.name, unit.region, unit.table.calls[0] if unit.table.calls else "", deadlines.CODE,
            deadline.reason(f"{unit.table.name} was not collected in {unit.region}")))
        progress.finished(unit, "error", 0)

    inventory.swap_in(conn, tables)
    return result


def record_errors(conn, run_id, errors) -> None:
    with conn.transaction(), conn.cursor() as cursor:
        cursor.executemany(
            "insert into assessment.collection_error (run_id, table_name, region, resource, operation, code, message)"
            " values (%s, %s, %s, %s, %s, %s, %s)",
            [(run_id, e.table_name, e.region, e.resource, e.operation, e.code, e.message) for e in errors])


def elapsed(start: float) -> str:
    return f"{time.monotonic() - start:.1f} s"
