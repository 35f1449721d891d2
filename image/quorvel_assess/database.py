"""The PostgreSQL cluster inside the container: made, started and stopped
here, and the connections to it.

The cluster listens on port 9193 on every address of the container (the
command-line tool publishes it on the host's loopback address only) and on a
socket in /tmp. Two roles use it:
- quorvel_engine owns the inventory and the findings; only root reaches it,
  through the socket (peer authentication);
- quorvel can only read them: the dashboard's account and the evaluation
  of the controls through the socket, and the user at the host over the
  network, with the password made at each container start (SCRAM). No
  network login works without a password, and none from a neighbour
  container (write_access_rules).

Whoever holds the reader's password is a stranger to the engine, so the
reader is bounded by privileges rather than by defaults it could change:
it can create nothing (no temporary tables, no large objects, no
sequences' values, nothing under BEGIN READ WRITE), cannot take advisory
locks or send notifications, and its temporary files have a limit only a
superuser can lift. The engine never waits on it for long: where the
engine changes the schema it waits at most READER_LOCK_GRACE seconds for a
lock a reader holds, then ends that reader's session (change_schema).
"""

import os
import pwd
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

import psycopg
from psycopg import sql

from . import forwarding, history, paths

SCHEMA_SQL = """
create schema if not exists assessment;

create table if not exists assessment.run (
    run_id bigserial primary key,
    package text not null,
    package_title text,
    started_at timestamptz not null default now(),
    finished_at timestamptz,
    status text not null default 'running',
    profile text,
    role text,
    account_id text,
    caller_arn text,
    regions text[],
    units_total integer not null default 0,
    units_done integer not null default 0,
    api_calls integer,
    http_requests integer,
    message text
);

create table if not exists assessment.collection_unit (
    run_id bigint not null references assessment.run on delete cascade,
    table_name text not null,
    region text not null,
    status text not null,
    row_count integer,
    started_at timestamptz,
    finished_at timestamptz
);

create table if not exists assessment.collection_error (
    run_id bigint not null references assessment.run on delete cascade,
    table_name text not null,
    region text not null,
    resource text,
    operation text,
    code text,
    message text
);

create table if not exists assessment.finding (
    run_id bigint not null references assessment.run on delete cascade,
    position integer not null,
    package text not null,
    control_id text not null,
    control_title text not null,
    severity text not null,
    status text not null,
    reason text not null,
    resource text not null,
    region text not null,
    account_id text not null
);
-- The framework items each control of a package decides (CIS, Security Hub,
-- Well-Architected), as the package's newest run read them from its manifest.
create table if not exists assessment.control_framework (
    package text not null,
    control_id text not null,
    framework text not null,
    item text not null,
    primary key (package, control_id, framework, item)
);
create index if not exists finding_run on assessment.finding (run_id, position);
create index if not exists collection_error_run on assessment.collection_error (run_id);
create index if not exists collection_unit_run on assessment.collection_unit (run_id);

grant usage on schema assessment to {reader};
grant select on all tables in schema assessment to {reader};
grant select on all tables in schema public to {reader};
alter default privileges in schema assessment grant select on tables to {reader};
alter default privileges in schema public grant select on tables to {reader};
"""


# The application name of the connection a running `check all` holds for the
# whole run: the dashboard tells a run in progress from one that was cut
# short by it. Only root can log in as the engine, so a reader cannot
# pretend to be one.
CHECK_APPLICATION = "quorvel-assess check"

# What binds the reader, set on its role (a login applies them).
# temp_file_limit only a superuser can set, so the reader cannot lift it; the
# timeouts it can change for its own session, which is why the engine also
# ends a reader's session that keeps it waiting (change_schema).
READER_SETTINGS = {
    "default_transaction_read_only": "on",
    "temp_file_limit": "256MB",
    "statement_timeout": "120s",
    "idle_in_transaction_session_timeout": "5s",
}
# How long the engine lets a reader's lock hold up a change of the schema
# (the inventory's swap, a view remade) before it ends the reader's session;
# and how long, in all, it waits for one lock before it gives up an attempt.
READER_LOCK_GRACE = 2.0
LOCK_TIMEOUT_MS = 15_000
SCHEMA_CHANGE_ATTEMPTS = 3


class DatabaseError(Exception):
    """The cluster could not be made, started or reached."""


# --- running programs as the database's account ------------------------------

def _as_account(account: str, argv: list) -> list:
    """argv run as `account` (root switches to it; anyone else is it already)."""
    if os.geteuid() == 0 and pwd.getpwuid(0).pw_name != account:
        return ["runuser", "-u", account, "--", *argv]
    return argv


def _run(argv: list, input_text: str = None, account: str = None) -> str:
    if account:
        argv = _as_account(account, argv)
    result = subprocess.run(argv, input=input_text, capture_output=True, text=True)
    if result.returncode != 0:
        detail = (result.stderr or result.stdout).strip().splitlines()
        raise DatabaseError(f"{Path(argv[-1] if account is None else argv[0]).name}: "
                            f"{' '.join(argv)} failed: {detail[-1] if detail else result.returncode}")
    return result.stdout


def _pg(program: str) -> str:
    return str(paths.PG_BIN / program)


def _chown(path: Path, account: str) -> None:
    if os.geteuid() == 0:
        entry = pwd.getpwnam(account)
        os.chown(path, entry.pw_uid, entry.pw_gid)


# --- the cluster -------------------------------------------------------------

def cluster_exists() -> bool:
    return (paths.PGDATA / "PG_VERSION").exists()


def init_cluster() -> None:
    """Makes the cluster and its configuration, once."""
    if cluster_exists():
        return
    account = paths.POSTGRES_ACCOUNT
    for directory in (paths.STATE_DIR, paths.LOG_DIR):
        directory.mkdir(parents=True, exist_ok=True)
    paths.LOG_DIR.chmod(0o755)
    _chown(paths.LOG_DIR, account)
    if paths.PGDATA.exists():
        shutil.rmtree(paths.PGDATA)  # left by an initdb that did not finish
    paths.PGDATA.mkdir(mode=0o700)
    _chown(paths.PGDATA, account)
    _run([_pg("initdb"), "--pgdata", str(paths.PGDATA), "--username", "postgres", "--encoding", "UTF8",
          "--locale", "C.UTF-8", "--auth-local", "peer", "--auth-host", "scram-sha-256", "--no-instructions"],
         account=account)
    _write_as(account, paths.PGDATA / "quorvel.conf", f"""\
# Written by quorvel-assess.
listen_addresses = '*'
port = {paths.DB_PORT}
unix_socket_directories = '{paths.SOCKET_DIR}'
password_encryption = 'scram-sha-256'
max_connections = 40
shared_buffers = 64MB
# The inventory is rebuilt by every run and the findings are written once at
# its end: a commit need not wait for the disk (a crash loses at most the
# last moments, never consistency).
synchronous_commit = off
# The controls' plans over JSON arrays are estimated far above their real
# cost, and compiling them (JIT) took seconds where running them takes
# milliseconds.
jit = off
log_min_messages = warning
# Nothing here listens for notifications: the queue a reader's NOTIFY could
# fill stays small (pages of 8 kB).
max_notify_queue_pages = 64
log_line_prefix = '%m [%p] %u@%d '
""")
    with open(paths.PGDATA / "postgresql.conf", "a") as conf:
        conf.write("\ninclude 'quorvel.conf'\n")
    root = pwd.getpwuid(0).pw_name
    _write_as(account, paths.PGDATA / "pg_ident.conf", f"""\
# Written by quorvel-assess.
engine   {root}       {paths.ENGINE_ROLE}
reader   {paths.DASHBOARD_ACCOUNT}    {paths.READER_ROLE}
reader   {root}       {paths.READER_ROLE}
""")


def write_access_rules() -> None:
    """pg_hba.conf, remade at every start: over the network only the reader
    logs in, only with its password, and only from the addresses the
    engine's port forwarding uses (see forwarding.py); a neighbour on the
    engine's network finds no line and is refused, password or not."""
    account = paths.POSTGRES_ACCOUNT
    _write_as(account, paths.PGDATA / "pg_hba.conf", f"""\
# Written by quorvel-assess at each start.
local   all            {account}          peer
local   {paths.DB_NAME}        {paths.ENGINE_ROLE}   peer map=engine
local   {paths.DB_NAME}        {paths.READER_ROLE}          peer map=reader
""" + forwarding.hba_host_lines(paths.DB_NAME, paths.READER_ROLE, forwarding.host_sources()))


def _write_as(account: str, path: Path, text: str) -> None:
    path.write_text(text)
    path.chmod(0o600)
    _chown(path, account)


def log_file() -> Path:
    return paths.LOG_DIR / "postgresql.log"


def is_running() -> bool:
    if not cluster_exists():
        return False
    result = subprocess.run(_as_account(paths.POSTGRES_ACCOUNT, [_pg("pg_ctl"), "status", "-D", str(paths.PGDATA)]),
                            capture_output=True, text=True)
    return result.returncode == 0


def start(timeout: int = 60) -> None:
    """Starts the cluster (made first if need be) and sets up its roles and
    schema; returns once it accepts connections."""
    init_cluster()
    write_access_rules()
    if is_running():
        reload()
    else:
        log = log_file()
        log.touch()
        _chown(log, paths.POSTGRES_ACCOUNT)
        _run([_pg("pg_ctl"), "start", "-D", str(paths.PGDATA), "-l", str(log), "-w", "-t", str(timeout)],
             account=paths.POSTGRES_ACCOUNT)
    _bootstrap()


def reload() -> None:
    """Makes the running cluster read its configuration files again."""
    _run([_pg("pg_ctl"), "reload", "-D", str(paths.PGDATA)], account=paths.POSTGRES_ACCOUNT)


def stop(force: bool = False) -> None:
    if not is_running():
        return
    mode = "immediate" if force else "fast"
    _run([_pg("pg_ctl"), "stop", "-D", str(paths.PGDATA), "-m", mode, "-w"], account=paths.POSTGRES_ACCOUNT)


def _psql_as_postgres(database: str, sql: str) -> str:
    return _run([_pg("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", paths.SOCKET_DIR, "-p", str(paths.DB_PORT),
                 "-U", "postgres", "-d", database], input_text=sql, account=paths.POSTGRES_ACCOUNT)


def _bootstrap() -> None:
    """Roles, the database and the schema; safe to run at every start."""
    _psql_as_postgres("postgres", f"""
do $$ begin
  if not exists (select from pg_roles where rolname = '{paths.ENGINE_ROLE}') then
    create role {paths.ENGINE_ROLE} login;
  end if;
  if not exists (select from pg_roles where rolname = '{paths.READER_ROLE}') then
    create role {paths.READER_ROLE} login connection limit 20;
  end if;
end $$;
{_reader_settings_sql()}
-- The engine may end the reader's sessions that stand in its way.
grant {paths.READER_ROLE} to {paths.ENGINE_ROLE};
select 'create database {paths.DB_NAME} owner {paths.ENGINE_ROLE}'
  where not exists (select from pg_database where datname = '{paths.DB_NAME}') \\gexec
""")
    _psql_as_postgres(paths.DB_NAME, f"""
alter schema public owner to {paths.ENGINE_ROLE};
revoke all on database {paths.DB_NAME} from public;
revoke create, temporary on database {paths.DB_NAME} from {paths.READER_ROLE};
grant connect on database {paths.DB_NAME} to {paths.READER_ROLE};
revoke create on schema public from public;
{READER_FUNCTIONS_SQL}
""")
    with connect(autocommit=True) as conn:
        change_schema(conn, _install_schema)


def _install_schema(conn) -> None:
    conn.execute(SCHEMA_SQL.format(reader=paths.READER_ROLE))
    history.install(conn)


def _reader_settings_sql() -> str:
    return "\n".join(f"alter role {paths.READER_ROLE} set {name} = '{value}';"
                      for name, value in READER_SETTINGS.items())


# Functions every role may call by default that write or hold something:
# large objects (created, written, unlinked) and advisory locks (a reader
# holding one the engine or another reader waits on). Only the superuser
# keeps them. pg_notify fills a queue.
READER_FUNCTIONS_SQL = """
do $$
declare
  f regprocedure;
begin
  for f in select p.oid::regprocedure from pg_proc p
            where p.pronamespace = 'pg_catalog'::regnamespace
              and (p.proname like 'lo\\_%' or p.proname in ('loread', 'lowrite', 'pg_notify')
                   or p.proname like 'pg\\_%advisory\\_%')
  loop
    execute format('revoke execute on function %s from public', f);
  end loop;
end $$;
"""


def set_reader_password(password: str) -> None:
    """Sets the network password of the read-only login. The text is sent on
    psql's standard input, never on a command line; PostgreSQL keeps only
    its SCRAM verifier."""
    if not password or not all(c.isalnum() or c in "-_" for c in password):
        raise ValueError("the password must be a non-empty URL-safe token")
    _psql_as_postgres("postgres", f"alter role {paths.READER_ROLE} password '{password}';\n")


def connect(role: str = None, timeout: float = 10, application_name: str = "quorvel-assess",
            **kwargs) -> psycopg.Connection:
    """A connection through the socket, as the engine (default) or the reader."""
    role = role or paths.ENGINE_ROLE
    deadline = time.monotonic() + timeout
    while True:
        try:
            return psycopg.connect(host=paths.SOCKET_DIR, port=paths.DB_PORT, dbname=paths.DB_NAME, user=role,
                                   connect_timeout=5, application_name=application_name, **kwargs)
        except psycopg.OperationalError as error:
            if time.monotonic() >= deadline:
                raise DatabaseError(f"cannot connect to the database as {role}: {error}".strip()) from error
            time.sleep(0.2)


# --- changing the schema while readers read ------------------------------------

class _ReadersInTheWay(threading.Thread):
    """Watches one engine backend from a connection of its own and ends the
    sessions of the reader role that have blocked it (pg_blocking_pids) for
    READER_LOCK_GRACE seconds. A reader can lift its own timeouts, so the
    engine cannot rely on them to let go."""

    POLL = 0.1

    def __init__(self, engine_pid: int):
        super().__init__(name="readers-in-the-way", daemon=True)
        self.engine_pid = engine_pid
        self.ended = []
        self._done = threading.Event()

    def run(self) -> None:
        try:
            with connect(autocommit=True, application_name="quorvel-assess lock watch") as watch:
                blocking_since = {}
                while not self._done.wait(self.POLL):
                    now = time.monotonic()
                    pids = {row[0] for row in watch.execute(
                        "select pid from pg_stat_activity where pid = any(pg_blocking_pids(%s)) and usename = %s",
                        (self.engine_pid, paths.READER_ROLE)).fetchall()}
                    blocking_since = {pid: blocking_since.get(pid, now) for pid in pids}
                    for pid, since in blocking_since.items():
                        if now - since >= READER_LOCK_GRACE and pid not in self.ended:
                            watch.execute("select pg_terminate_backend(%s)", (pid,))
                            self.ended.append(pid)
        except (psycopg.Error, DatabaseError):
            pass  # the engine's own lock_timeout still bounds the wait

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self._done.set()
        self.join()


def change_schema(conn, work, attempts: int = SCHEMA_CHANGE_ATTEMPTS) -> None:
    """Runs work(conn) in one transaction of the engine's autocommit
    connection, for statements that need a table or view to themselves
    (drop, rename, create or replace). A reader's session that holds such a
    lock for longer than READER_LOCK_GRACE seconds is ended; a lock that
    stays out of reach longer than LOCK_TIMEOUT_MS fails the attempt, and the
    work is tried again from the start."""
    for attempt in range(1, attempts + 1):
        watcher = _ReadersInTheWay(conn.info.backend_pid)
        try:
            with watcher, conn.transaction():
                conn.execute(sql.SQL("set local lock_timeout = {}").format(sql.Literal(LOCK_TIMEOUT_MS)))
                work(conn)
            return
        except psycopg.errors.LockNotAvailable:
            if attempt == attempts:
                raise
        finally:
            if watcher.ended:
                print(f"quorvel-assess: ended {len(watcher.ended)} session(s) of the database reader "
                      f"{paths.READER_ROLE} that held what the assessment had to change",
                      file=sys.stderr, flush=True)
