"""Findings over time: what changed since the previous run, and the accepted
risks each run applied.

A finding's identity is (control, resource, region, account). A control may
give several rows for one resource (one per open port, say); they are one
identity, whose status is the worst of theirs (alarm, error, info, ok, skip,
in that order) and whose reason joins theirs. Each finished run is compared
with the previous finished run of the same package and account: a run that
failed, was cut short or could not sign in (no account) is no baseline.

Every identity of the two runs is then new, resolved (the previous run had
it, this one has not), changed (another status) or unchanged. A finding that
disappears is only called resolved when this run did look at it: when the
control gave error rows where it was, the region was not assessed this time,
or the package no longer runs the control, it is listed as changed, to error
or skip, with a reason that says why it was not assessed.

Control ids are compared under their current names: RENAMED_CONTROLS maps
an id a control had in an earlier version to the one it has now, so that a
rename does not show as every finding resolved and new. A control whose
resource naming changes (a name that becomes an ARN) cannot be mapped: its
findings show once as resolved and new.

The views are the one definition of the comparison: the dashboard reads
them, and so can anyone with the database's read-only login.
"""

from dataclasses import dataclass, field
from typing import Optional

from . import paths
from .findings import ASSESSMENT_NOTES, REGION_EXCLUDED

# An id a control had in an earlier version -> the id it has now. Add an
# entry whenever a control is renamed; chains (a -> b, b -> c) are followed.
RENAMED_CONTROLS: dict = {}

# The worst status first: the status of an identity with several rows.
STATUS_ORDER = ("alarm", "error", "info", "ok", "skip")
CHANGE_KINDS = ("new", "resolved", "changed", "unchanged")

# The engine's own rows (a manifest or exceptions file at fault, a shut
# region), not a control's: one that goes away is resolved, never "not assessed".
_FILE_ROWS = ", ".join(f"'{note}'" for note in ASSESSMENT_NOTES)
_RANK = "case {column} " + " ".join(f"when '{s}' then {i}" for i, s in enumerate(STATUS_ORDER)) + " else 9 end"

SCHEMA_SQL = """
create table if not exists assessment.control_rename (
    old_id text primary key,
    new_id text not null
);

create table if not exists assessment.exception (
    run_id bigint not null references assessment.run on delete cascade,
    entry integer not null,
    line integer not null,
    control text not null,
    resource text not null,
    region text not null,
    account text not null,
    reason text not null,
    owner text not null,
    expires date not null,
    state text not null,
    alarms integer not null,
    primary key (run_id, entry)
);

create table if not exists assessment.accepted_finding (
    run_id bigint not null references assessment.run on delete cascade,
    position integer not null,
    entry integer not null,
    line integer not null,
    original_reason text not null,
    primary key (run_id, position)
);

create index if not exists finding_run_control on assessment.finding (run_id, control_id, status);

create or replace view assessment.run_comparison as
select r.run_id, r.package, r.account_id,
       (select p.run_id from assessment.run p
         where p.package = r.package and p.account_id = r.account_id
           and p.status = 'completed' and p.run_id < r.run_id
         order by p.run_id desc limit 1) as previous_run_id
  from assessment.run r
 where r.status = 'completed' and r.account_id is not null;

create or replace view assessment.finding_identity as
select f.run_id, coalesce(n.new_id, f.control_id) as control_id, f.resource, f.region, f.account_id,
       (array_agg(f.status order by {rank}, f.position))[1] as status,
       (array_agg(f.control_title order by {rank}, f.position))[1] as control_title,
       (array_agg(f.severity order by {rank}, f.position))[1] as severity,
       string_agg(f.reason, E'\\n' order by {rank}, f.position) as reason,
       count(*)::int as rows
  from assessment.finding f
  left join assessment.control_rename n on n.old_id = f.control_id
 group by f.run_id, coalesce(n.new_id, f.control_id), f.resource, f.region, f.account_id;

create or replace view assessment.finding_change as
select c.run_id, c.previous_run_id, c.package, x.change, x.control_id, x.control_title, x.severity,
       x.resource, x.region, x.account_id, x.status, x.previous_status, x.reason
  from assessment.run_comparison c
  join assessment.run cur on cur.run_id = c.run_id
  join assessment.run prev on prev.run_id = c.previous_run_id
 cross join lateral (
   select case when o.status is null then 'new'
               when n.status is null and unseen.why is null then 'resolved'
               when coalesce(n.status, unseen.status) = o.status then 'unchanged'
               else 'changed' end as change,
          control_id, resource, region, account_id,
          coalesce(n.control_title, o.control_title) as control_title,
          coalesce(n.severity, o.severity) as severity,
          coalesce(n.status, unseen.status, o.status) as status,
          o.status as previous_status,
          coalesce(n.reason, unseen.reason, o.reason) as reason
     from (select * from assessment.finding_identity where run_id = c.run_id) n
     full join (select * from assessment.finding_identity where run_id = c.previous_run_id) o
          using (control_id, resource, region, account_id)
     -- Why a finding of the baseline that this run lacks was not looked at
     -- again, if it was not: CASE asks only about those findings.
     cross join lateral (
       select case when n.status is not null or o.status is null then null
                   when exists (
                     select from assessment.finding e
                      where e.run_id = c.run_id and e.control_id = o.control_id and e.status = 'error'
                        and e.account_id = o.account_id and (e.region = o.region or e.region = '' or o.region = ''))
                   then 'error'
                   when o.control_id not in ({file_rows}) and not exists (
                     select from assessment.finding e where e.run_id = c.run_id and e.control_id = o.control_id)
                   then 'control'
                   when o.region <> '' and (
                          (o.region = any(prev.regions) and not (o.region = any(coalesce(cur.regions, '{{}}'))))
                          or exists (select from assessment.finding e where e.run_id = c.run_id
                                        and e.control_id = '{region_excluded}' and e.region = o.region))
                   then 'region' end as why
     ) w
     cross join lateral (
       select w.why, case w.why when 'error' then 'error' else 'skip' end as status,
              'Not assessed in this run: ' || case w.why
                when 'error' then 'the control could not read what it needs where this finding was (see its '
                                  'error rows).'
                when 'region' then 'the region ' || o.region || ' was not assessed this time.'
                else 'this run has no result of the control (removed from the package, or renamed).' end
              || ' Last status: ' || o.status || '.' as reason
        where w.why is not null
       union all
       select null, null, null where w.why is null
     ) unseen
 ) x;

grant select on assessment.control_rename, assessment.exception, assessment.accepted_finding,
                assessment.run_comparison, assessment.finding_identity, assessment.finding_change to {reader};
""".replace("{rank}", _RANK.format(column="f.status")).replace("{file_rows}", _FILE_ROWS).replace(
    "{region_excluded}", REGION_EXCLUDED)


def normalised_renames(renames: dict) -> dict:
    """Each old id mapped to the id at the end of its chain of renames."""
    result = {}
    for old in renames:
        seen, new = {old}, renames[old]
        while new in renames and new not in seen:
            seen.add(new)
            new = renames[new]
        result[old] = new
    return result


def install(conn) -> None:
    """The tables and views of the history, and the rename map; safe to run
    at every start (the views are replaced, the tables only added)."""
    with conn.transaction():
        conn.execute(SCHEMA_SQL.format(reader=paths.READER_ROLE))
        conn.execute("delete from assessment.control_rename")
        with conn.cursor() as cursor:
            cursor.executemany("insert into assessment.control_rename (old_id, new_id) values (%s, %s)",
                               sorted(normalised_renames(RENAMED_CONTROLS).items()))


# --- what a run applied of the exceptions file -------------------------------------

def store_exceptions(conn, run_id: int, outcome) -> None:
    """The entries of the exceptions file as this run saw them, and which
    entry accepted which finding (positions as in assessment.finding)."""
    with conn.transaction(), conn.cursor() as cursor:
        cursor.executemany(
            "insert into assessment.exception (run_id, entry, line, control, resource, region, account, reason,"
            " owner, expires, state, alarms) values (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
            [(run_id, number, o.entry.line, o.entry.control, o.entry.resource, o.entry.region, o.entry.account,
              o.entry.reason, o.entry.owner, o.entry.expires, o.state, o.alarms)
             for number, o in enumerate(outcome.entries, 1)])
        cursor.executemany(
            "insert into assessment.accepted_finding (run_id, position, entry, line, original_reason)"
            " values (%s, %s, %s, %s, %s)",
            [(run_id, a.position, a.entry, a.line, a.original_reason) for a in outcome.acceptances])


# --- reading the comparison ---------------------------------------------------------

@dataclass(frozen=True)
class Change:
    change: str
    control_id: str
    control_title: str
    severity: str
    resource: str
    region: str
    account_id: str
    status: str
    previous_status: Optional[str]
    reason: str


CHANGE_COLUMNS = ", ".join(f for f in Change.__dataclass_fields__)


@dataclass
class Comparison:
    run_id: int
    previous_run_id: Optional[int]  # None: nothing to compare with
    changes: list = field(default_factory=list)  # every Change but the unchanged ones
    counts: dict = field(default_factory=dict)  # kind -> number, the unchanged ones too

    def of(self, kind: str) -> list:
        return [c for c in self.changes if c.change == kind]


def previous_run(conn, run_id: int) -> Optional[int]:
    row = conn.execute("select previous_run_id from assessment.run_comparison where run_id = %s",
                       (run_id,)).fetchone()
    return row[0] if row else None


def change_counts(conn, run_id: int) -> dict:
    """How many findings of the run are new, resolved, changed, unchanged."""
    counts = dict.fromkeys(CHANGE_KINDS, 0)
    for kind, count in conn.execute("select change, count(*)::int from assessment.finding_change where run_id = %s"
                                    " group by change", (run_id,)).fetchall():
        counts[kind] = count
    return counts


def compare(conn, run_id: int, listed: bool = True) -> Comparison:
    """The run against its baseline: the counts, and (when listed) every
    change but the unchanged findings, new first, the worst status first."""
    comparison = Comparison(run_id=run_id, previous_run_id=previous_run(conn, run_id))
    if comparison.previous_run_id is None:
        return comparison
    comparison.counts = change_counts(conn, run_id)
    if listed:
        rank = _RANK.format(column="status")
        comparison.changes = [Change(*row) for row in conn.execute(
            f"select {CHANGE_COLUMNS} from assessment.finding_change where run_id = %s and change <> 'unchanged'"
            f" order by case change when 'new' then 0 when 'resolved' then 1 else 2 end,"
            f" {rank}, control_id, region, resource", (run_id,)).fetchall()]
    return comparison


# --- reading what a run accepted -------------------------------------------------------

@dataclass(frozen=True)
class AcceptedFinding:
    control_id: str
    control_title: str
    severity: str
    resource: str
    region: str
    account_id: str
    owner: str
    expires: object  # date
    line: int
    reason: str  # the exception's
    original_reason: str  # the alarm's


@dataclass(frozen=True)
class ExceptionEntry:
    line: int
    state: str
    control: str
    resource: str
    region: str
    account: str
    owner: str
    expires: object  # date
    alarms: int
    reason: str


def accepted_findings(conn, run_id: int) -> list:
    return [AcceptedFinding(*row) for row in conn.execute(
        "select f.control_id, f.control_title, f.severity, f.resource, f.region, f.account_id, e.owner, e.expires,"
        " a.line, e.reason, a.original_reason"
        " from assessment.accepted_finding a"
        " join assessment.finding f on f.run_id = a.run_id and f.position = a.position"
        " join assessment.exception e on e.run_id = a.run_id and e.entry = a.entry"
        " where a.run_id = %s order by f.position", (run_id,)).fetchall()]


def exception_entries(conn, run_id: int) -> list:
    return [ExceptionEntry(*row) for row in conn.execute(
        "select line, state, control, resource, region, account, owner, expires, alarms, reason"
        " from assessment.exception where run_id = %s order by entry", (run_id,)).fetchall()]
