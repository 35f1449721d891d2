"""The read-only login against the real PostgreSQL: whoever holds its
password is a stranger, so each way a reader could write, fill the disk or
hold up an assessment is tried here, and must fail or be cut short."""

import threading

import psycopg
import pytest

from quorvel_assess import database, evaluate, inventory, paths
from quorvel_assess.collectors import registry

SG = "aws_ec2_security_group"


@pytest.fixture
def inventory_table(db):
    """One inventory table with a row, as a collection leaves it."""
    table = registry()[SG]
    inventory.create_staging(db, [table])
    inventory.write_rows(db, table, "123456789012", "eu-west-1", [{"group_id": "sg-1", "arn": "arn:sg-1"}])
    inventory.swap_in(db, [table])
    return table


def reader_login(**kwargs):
    """A login of the reader role, as the dashboard or a psql user has."""
    return database.connect(role=paths.READER_ROLE, application_name="a stranger", **kwargs)


@pytest.mark.parametrize("statements, refusal", [
    pytest.param(["begin read write", "select lo_from_bytea(0, 'x'::bytea)"],
                 "permission denied for function lo_from_bytea", id="large-object-under-read-write"),
    pytest.param(["begin read write", "select lo_create(0)"], "permission denied for function lo_create",
                 id="large-object-created-empty"),
    pytest.param(["begin read write", "create temporary table t (x int)"],
                 "permission denied to create temporary tables", id="temporary-table"),
    pytest.param(["begin read write", "create table public.t (x int)"], "permission denied for schema public",
                 id="table-in-public"),
    pytest.param(["begin read write", "create schema mine"], "permission denied for database",
                 id="schema-of-its-own"),
    pytest.param(["begin read write", "delete from assessment.finding"], "permission denied for table finding",
                 id="delete-findings"),
    pytest.param(["begin read write", "insert into assessment.run (package) values ('forged')"],
                 "permission denied for table run", id="forge-a-run"),
    pytest.param(["begin read write", "select nextval('assessment.run_run_id_seq')"],
                 "permission denied for sequence run_run_id_seq", id="take-a-sequence-value"),
    pytest.param(["begin read write", "select pg_notify('quorvel', 'x')"], "permission denied for function pg_notify",
                 id="notification"),
    pytest.param(["set temp_file_limit = -1"], 'permission denied to set parameter "temp_file_limit"',
                 id="lift-the-temporary-file-limit"),
    pytest.param(["select pg_advisory_lock(4242)"], "permission denied for function pg_advisory_lock",
                 id="advisory-lock"),
    pytest.param(["select pg_try_advisory_xact_lock(4242)"], "permission denied for function pg_try_advisory_xact_lock",
                 id="advisory-lock-for-the-transaction"),
    pytest.param(["select pg_advisory_lock_shared(1, 2)"], "permission denied for function pg_advisory_lock_shared",
                 id="shared-advisory-lock-of-two-keys"),
])
def test_the_reader_can_create_write_and_hold_nothing(db, statements, refusal):
    with reader_login(autocommit=True) as conn:
        for statement in statements[:-1]:
            conn.execute(statement)
        with pytest.raises(psycopg.errors.InsufficientPrivilege) as refused:
            conn.execute(statements[-1])
    assert refusal in str(refused.value), str(refused.value)
    assert db.execute("select count(*) from pg_largeobject_metadata").fetchone()[0] == 0
    assert db.execute("select count(*) from assessment.run").fetchone()[0] == 0


def test_the_readers_bounds_are_set_on_its_role(db):
    with reader_login(autocommit=True) as conn:
        shown = {name: conn.execute(f"show {name}").fetchone()[0] for name in database.READER_SETTINGS}
    assert shown == {"default_transaction_read_only": "on", "temp_file_limit": "256MB",
                     "statement_timeout": "2min", "idle_in_transaction_session_timeout": "5s"}, shown


def test_a_sort_larger_than_the_temporary_file_limit_fails(db):
    with reader_login(autocommit=True) as conn:
        with pytest.raises(psycopg.errors.ConfigurationLimitExceeded) as stopped:
            conn.execute("select count(*) from (select g from generate_series(1, 100000000::bigint) g"
                         " order by g desc) sorted")
    assert "temp_file_limit" in str(stopped.value), str(stopped.value)


def test_the_reader_can_lift_its_own_timeouts(db):
    """They are defaults a reader may change: the engine must not rely on
    them to be let through (change_schema does not)."""
    with reader_login(autocommit=True) as conn:
        conn.execute("set idle_in_transaction_session_timeout = 0")
        conn.execute("set statement_timeout = 0")
        assert conn.execute("show idle_in_transaction_session_timeout").fetchone()[0] == "0"


def hold_a_lock_idle(table):
    """A reader's transaction that read the table and stays open."""
    conn = reader_login()
    conn.execute("set idle_in_transaction_session_timeout = 0")
    conn.execute(f"select count(*) from {table}").fetchone()
    return conn, None


def hold_a_lock_running(table):
    """A reader's query on the table that would run for a minute."""
    conn = reader_login(autocommit=True)
    conn.execute("set statement_timeout = 0")
    started = threading.Event()

    def run():
        started.set()
        try:
            conn.execute(f"select pg_sleep(60) from {table} limit 1").fetchall()
        except psycopg.Error:
            pass

    runner = threading.Thread(target=run, daemon=True)
    runner.start()
    started.wait()
    return conn, runner


def readers_holding(db, table) -> list:
    return db.execute("select l.pid from pg_locks l join pg_stat_activity a using (pid)"
                      " where l.relation = %s::regclass and l.granted and a.usename = %s",
                      (table, paths.READER_ROLE)).fetchall()


@pytest.mark.parametrize("hold", [
    pytest.param(hold_a_lock_idle, id="an-open-transaction"),
    pytest.param(hold_a_lock_running, id="a-long-query"),
])
def test_a_readers_lock_does_not_hold_up_the_inventorys_swap(db, inventory_table, hold):
    conn, runner = hold(SG)
    try:
        # The reader holds the table's lock until we know it does.
        while not readers_holding(db, SG):
            threading.Event().wait(0.05)
        inventory.create_staging(db, [inventory_table])
        swap = threading.Thread(target=inventory.swap_in, args=(db, [inventory_table]), daemon=True)
        swap.start()
        swap.join(120)  # a hang guard, not a measure of speed
        assert not swap.is_alive(), "the swap still waits on the reader's lock"
        assert readers_holding(db, SG) == []
        # The reader's session was ended; the swapped-in table is empty.
        with pytest.raises(psycopg.OperationalError):
            conn.execute("select 1").fetchone()
        assert db.execute(f"select count(*) from {SG}").fetchone()[0] == 0
    finally:
        conn.close()
        if runner is not None:
            runner.join(5)


def test_a_lock_the_engine_cannot_get_fails_the_change_after_its_attempts(db, inventory_table, monkeypatch):
    """A lock held by the engine's own role is not a reader's to end: the
    change gives up instead of waiting for ever."""
    monkeypatch.setattr(database, "LOCK_TIMEOUT_MS", 200)
    with database.connect() as other:
        other.execute(f"lock table {SG} in access share mode")
        with pytest.raises(psycopg.errors.LockNotAvailable):
            database.change_schema(db, lambda conn: conn.execute(f"drop table {SG}"), attempts=2)
    assert db.execute(f"select count(*) from {SG}").fetchone()[0] == 1


def test_readers_filling_the_roles_connections_do_not_stop_the_evaluation(db, inventory_table):
    from test_evaluate import VERDICT, context, control

    limit = db.execute("select rolconnlimit from pg_roles where rolname = %s", (paths.READER_ROLE,)).fetchone()[0]
    strangers = [reader_login(autocommit=True) for _ in range(limit)]
    try:
        ctx = context(control_list=[control(VERDICT)])
        findings = evaluate.evaluate(db, ctx)
        assert [(f.status, f.resource) for f in findings] == [("alarm", "arn:sg-1")], findings
        assert all(conn.closed or conn.broken or not _answers(conn) for conn in strangers)
    finally:
        for conn in strangers:
            conn.close()


def _answers(conn) -> bool:
    try:
        conn.execute("select 1").fetchone()
        return True
    except psycopg.OperationalError:
        return False
