"""The inventory tables in PostgreSQL: one table per collector table, with
the collector's columns plus account_id and region.

A collection writes into staging tables and swaps them in at the end in one
transaction, so the inventory never shows half a collection, and a run that
breaks off leaves the previous one in place. The views over the inventory
(views/) are remade in the same transaction.
"""

import json

from psycopg import sql

from . import database, paths, views

STAGING_SUFFIX = "__collecting"
BASE_COLUMNS = (("account_id", "text"), ("region", "text"))


def _clean_text(value: str) -> str:
    # PostgreSQL text cannot hold NUL; an account's names can.
    return value.replace("\x00", "\ufffd")


def _clean(value):
    if isinstance(value, str):
        return _clean_text(value)
    if isinstance(value, dict):
        return {_clean_text(str(k)): _clean(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_clean(v) for v in value]
    return value


def _cell(value, column_type: str):
    if value is None:
        return None
    if column_type == "jsonb":
        return json.dumps(_clean(value), default=str)
    if column_type == "text[]":
        return [_clean_text(str(v)) for v in value]
    if column_type == "text":
        return _clean_text(str(value))
    return value


def _staging(table) -> sql.Identifier:
    return sql.Identifier(table.name + STAGING_SUFFIX)


def create_staging(conn, tables) -> None:
    def create(conn):
        for table in tables:
            definition = [sql.SQL("{} {}").format(sql.Identifier(name), sql.SQL(kind)) for name, kind in BASE_COLUMNS]
            definition += [sql.SQL("{} {}").format(sql.Identifier(c.name), sql.SQL(c.type)) for c in table.columns]
            conn.execute(sql.SQL("drop table if exists {}").format(_staging(table)))
            conn.execute(sql.SQL("create table {} ({})").format(_staging(table), sql.SQL(", ").join(definition)))
    database.change_schema(conn, create)


def write_rows(conn, table, account_id: str, region: str, rows) -> int:
    """Copies rows (dicts of the table's columns) into its staging table."""
    names = [name for name, _ in BASE_COLUMNS] + list(table.column_names)
    types = [c.type for c in table.columns]
    statement = sql.SQL("copy {} ({}) from stdin").format(
        _staging(table), sql.SQL(", ").join(sql.Identifier(n) for n in names))
    count = 0
    with conn.transaction(), conn.cursor() as cursor, cursor.copy(statement) as copy:
        for row in rows:
            cells = [account_id, region] + [_cell(row.get(c.name), t) for c, t in zip(table.columns, types)]
            copy.write_row(cells)
            count += 1
    return count


def swap_in(conn, tables) -> None:
    """Replaces each inventory table by its staging table, all at once, and
    remakes the views over them. A reader's session that holds one of them
    is ended after a short grace (database.change_schema)."""
    def replace(conn):
        for table in tables:
            # The views that read the table go with it; create_all makes them again.
            conn.execute(sql.SQL("drop table if exists {} cascade").format(sql.Identifier(table.name)))
            conn.execute(sql.SQL("alter table {} rename to {}").format(_staging(table), sql.Identifier(table.name)))
            conn.execute(sql.SQL("grant select on {} to {}").format(
                sql.Identifier(table.name), sql.Identifier(paths.READER_ROLE)))
        views.create_all(conn)
    database.change_schema(conn, replace)


def create_empty(conn, tables) -> None:
    """Empty inventory tables, so that a control's query can still run (and
    find nothing) when the collection could not start at all."""
    create_staging(conn, tables)
    swap_in(conn, tables)
