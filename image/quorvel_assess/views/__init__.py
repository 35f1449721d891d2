"""Evidence that several controls read, computed once: views in the
inventory's schema that controls select from as they do from tables.

Two kinds:
- reference views hold the thresholds and lists of reference.py (ports,
  day counts, recommended metric filters), so that controls read them from
  the one place they are kept;
- evidence views join inventory tables into a verdict's building blocks
  (a trail that records every management event; the chain from a trail to
  a person who receives an alarm; every inbound network rule in one
  shape). Each lives beside this file as <name>.sql and has its own test.
  A test that several controls apply is a function of one argument
  (is_internet, iam_grant), written once the same way.

A control names a view in its `tables` like a table: the collection then
gathers the tables the view reads (source_tables), and their failures are
the control's error rows. inventory.swap_in remakes every view whose tables
exist with each collection, in the order declared here (a view reads only
those above it).
"""

import json
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path

from psycopg import sql

from .. import paths, reference
from ..collectors import filter_pattern, registry as table_registry

HERE = Path(__file__).resolve().parent


@dataclass(frozen=True)
class View:
    name: str
    reads: tuple  # the tables and views it selects from
    description: str
    rows: tuple = ()  # a reference view: its column names and rows, from reference.py
    columns: tuple = ()
    argument: tuple = ()  # a function of one argument instead: its (name, type)
    returns: str = "boolean"  # the function's type

    def query(self) -> sql.Composable:
        if self.columns:
            return _values(self.columns, self.rows)
        return sql.SQL((HERE / f"{self.name}.sql").read_text(encoding="utf-8").strip().rstrip(";"))

    def drop(self) -> sql.Composable:
        if self.argument:
            return sql.SQL("drop function if exists {}({}) cascade").format(
                sql.Identifier(self.name), sql.SQL(self.argument[1]))
        return sql.SQL("drop view if exists {} cascade").format(sql.Identifier(self.name))

    def create(self) -> sql.Composable:
        if self.argument:
            name, kind = self.argument
            return sql.SQL("create function {}({} {}) returns {} language sql stable return ({})").format(
                sql.Identifier(self.name), sql.Identifier(name), sql.SQL(kind), sql.SQL(self.returns), self.query())
        return sql.SQL("create view {} as {}").format(sql.Identifier(self.name), self.query())

    def grant(self) -> sql.Composable:
        if self.argument:
            return sql.SQL("grant execute on function {}({}) to {}").format(
                sql.Identifier(self.name), sql.SQL(self.argument[1]), sql.Identifier(paths.READER_ROLE))
        return sql.SQL("grant select on {} to {}").format(sql.Identifier(self.name), sql.Identifier(paths.READER_ROLE))


def _literal(value):
    if isinstance(value, (list, dict)):
        return sql.SQL("{}::jsonb").format(sql.Literal(json.dumps(value)))
    return sql.Literal(value)


def _values(columns: tuple, rows: tuple) -> sql.Composable:
    body = sql.SQL(", ").join(
        sql.SQL("({})").format(sql.SQL(", ").join(_literal(v) for v in row)) for row in rows)
    return sql.SQL("select * from (values {}) as v ({})").format(
        body, sql.SQL(", ").join(sql.Identifier(c) for c in columns))


VIEWS = (
    View("reference_threshold", (), "Thresholds the controls apply (days, prefix lengths), each with its source.",
         columns=("name", "value", "unit", "source"),
         rows=tuple((t.name, t.value, t.unit, t.source) for t in reference.THRESHOLDS)),
    View("reference_private_network", (), "Address ranges no request from the internet comes from.",
         columns=("cidr", "source"), rows=reference.PRIVATE_NETWORKS),
    View("reference_port", (), "Ports that must not face the internet: kind admin (remote administration) "
         "or service, by protocol (tcp, udp), each with its source.",
         columns=("port", "protocol", "service", "kind", "source"),
         rows=tuple((p.port, p.protocol, p.service, p.kind, p.source) for p in reference.PORTS)),
    View("reference_metric_filter", (), "The benchmark's recommended metric filters: the pattern as written and "
         "its normal form (filter_pattern.py).",
         columns=("id", "cis", "events", "pattern", "normal_form"),
         rows=tuple((m.id, m.cis, m.events, m.pattern, filter_pattern.normal_form(m.pattern))
                    for m in reference.METRIC_FILTERS)),
    View("is_internet", ("reference_threshold", "reference_private_network"),
         "Whether a source address range is the internet: wide enough, and not private.",
         argument=("address", "inet")),
    View("iam_grant", (), "What an IAM policy statement grants when it grants (nearly) everything: full_admin, "
         "all_but_actions, all_but_resources, or null.", argument=("statement", "jsonb"), returns="text"),
    View("evidence_security_group_ingress", ("aws_ec2_security_group", "is_internet"),
         "Every inbound rule of every security group, per source range: protocol, ports, internet or not."),
    View("evidence_network_acl_ingress", ("aws_vpc_network_acl", "is_internet"),
         "Every inbound entry of the account's network ACLs: rule number, action, protocol, ports, "
         "internet or not."),
    View("evidence_management_trail",
         ("aws_cloudtrail_trail", "aws_cloudtrail_trail_status", "aws_cloudtrail_event_selectors"),
         "Every trail once, with whether it logs, whether it records every management event (and if not, "
         "what it leaves out), where it delivers, and qualifies: multi-region, logging, every management event."),
    View("evidence_alarm_chain",
         ("aws_cloudtrail_region", "evidence_management_trail", "aws_logs_metric_filter", "aws_cloudwatch_alarm",
          "aws_sns_topic", "aws_sns_topic_subscriptions", "reference_metric_filter"),
         "Per account and recommended metric filter: how far the chain trail, log group, metric filter, alarm, "
         "subscribed topic reaches, and why it stops there."),
)


@lru_cache(maxsize=None)
def registry() -> dict:
    """Every view by name, checked: each reads only tables and views above it."""
    tables, views = table_registry(), {}
    for view in VIEWS:
        unknown = [r for r in view.reads if r not in tables and r not in views]
        if unknown:
            raise ValueError(f"view {view.name} reads {', '.join(unknown)}, which is neither a table nor a view above it")
        views[view.name] = view
    return views


def known_names() -> set:
    """Every name a control may read: the inventory tables and the views."""
    return set(table_registry()) | set(registry())


def source_tables(names) -> list:
    """The inventory tables behind `names` (tables, or views expanded into
    the tables they read), in first-use order."""
    views, found = registry(), []

    def visit(name):
        if name in views:
            for read in views[name].reads:
                visit(read)
        elif name not in found:
            found.append(name)

    for name in names:
        visit(name)
    return found


def create_all(conn) -> None:
    """Drops every view (and function) and makes again each one whose
    tables exist (in the caller's transaction), for the reader role too."""
    existing = {row[0] for row in conn.execute(
        "select tablename from pg_tables where schemaname = 'public'").fetchall()}
    for view in reversed(VIEWS):
        conn.execute(view.drop())
    for view in VIEWS:
        if all(read in existing for read in view.reads):
            conn.execute(view.create())
            conn.execute(view.grant())
            existing.add(view.name)
