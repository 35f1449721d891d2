"""Shared fixtures of the engine's tests: a real PostgreSQL 17 cluster made
by the engine's own code in a temporary folder, moto's in-process AWS double,
and the control library assembled as the image assembles it."""

import os
import pwd
import shutil
import tempfile
from pathlib import Path

import boto3
import pytest

from quorvel_assess import assemble, collect, database, evaluate, packages, paths, session, views
from quorvel_assess.aws import Clients

IMAGE_DIR = Path(__file__).resolve().parent.parent
if not (IMAGE_DIR / "controls").is_dir():  # installed layout of the test image
    IMAGE_DIR = Path("/usr/share/quorvel-assess")
ACCOUNT = "123456789012"
REGIONS = ["eu-west-1", "us-east-1"]


@pytest.fixture(scope="session")
def cluster():
    """A running cluster for the whole session, owned by postgres."""
    root = Path(tempfile.mkdtemp(prefix="quorvel-test-", dir="/tmp"))
    root.chmod(0o755)
    socket_dir = root / "socket"
    socket_dir.mkdir()
    postgres = pwd.getpwnam(paths.POSTGRES_ACCOUNT)
    os.chown(socket_dir, postgres.pw_uid, postgres.pw_gid)
    saved = {name: getattr(paths, name) for name in ("STATE_DIR", "PGDATA", "SESSION_FILE", "PASSWORD_FILE",
                                                     "ASSESSMENT_LOCK_FILE", "RUN_DIR", "LOG_DIR", "SOCKET_DIR",
                                                     "DB_PORT", "SSO_CACHE_SOURCE", "SSO_CACHE_DIR")}
    paths.STATE_DIR = root / "state"
    paths.PGDATA = paths.STATE_DIR / "db"
    paths.SESSION_FILE = paths.STATE_DIR / "session.json"
    paths.PASSWORD_FILE = paths.STATE_DIR / "secrets" / "db-password"
    paths.ASSESSMENT_LOCK_FILE = paths.STATE_DIR / "assessment.lock"
    paths.SSO_CACHE_SOURCE = root / "aws" / "sso" / "cache"
    paths.SSO_CACHE_DIR = root / "home" / ".aws" / "sso" / "cache"
    paths.RUN_DIR = paths.STATE_DIR / "run"
    paths.LOG_DIR = paths.STATE_DIR / "log"
    paths.SOCKET_DIR = str(socket_dir)
    # pytest-xdist's workers (gw0, gw1, ...) each run a cluster of their own.
    paths.DB_PORT = 55432 + int(os.environ.get("PYTEST_XDIST_WORKER", "gw0")[2:])
    database.start()
    yield paths
    database.stop()
    for name, value in saved.items():
        setattr(paths, name, value)
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def db(cluster):
    """An autocommit engine connection to an empty inventory."""
    with database.connect(autocommit=True) as conn:
        tables = [r[0] for r in conn.execute(
            "select tablename from pg_tables where schemaname = 'public'").fetchall()]
        for table in tables:
            conn.execute(f'drop table if exists "{table}" cascade')
        conn.execute("truncate assessment.run cascade")
        conn.execute("truncate assessment.control_framework")
        yield conn


@pytest.fixture
def reader(cluster):
    """A connection logged in as the read-only role, as the controls' queries run."""
    with evaluate.connect_reader() as conn:
        yield conn


@pytest.fixture
def aws(monkeypatch):
    """moto's in-process double, with credentials that sign requests."""
    from moto import mock_aws

    for name in ("AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("AWS_ACCESS_KEY_ID", "testing")
    monkeypatch.setenv("AWS_SECRET_ACCESS_KEY", "testing")
    monkeypatch.setenv("AWS_DEFAULT_REGION", "us-east-1")
    with mock_aws():
        yield boto3.Session(region_name="us-east-1")


def identity_for(boto_session) -> session.Identity:
    return session.Identity(session=boto_session, account_id=ACCOUNT, partition="aws",
                            caller_arn=f"arn:aws:iam::{ACCOUNT}:user/tester", home_region="us-east-1")


def collect_tables(conn, boto_session, table_names, regions=REGIONS, workers=4):
    """Collects the tables through the real collectors into the test cluster."""
    identity = identity_for(boto_session)
    clients = Clients(boto_session, workers)
    result = collect.collect(conn, clients, identity, table_names, regions, "us-east-1", workers=workers, quiet=True)
    result.clients = clients
    return result


@pytest.fixture(scope="session")
def assembled(tmp_path_factory):
    """The packages of /mods, assembled from the library as the image does."""
    output = tmp_path_factory.mktemp("mods")
    assemble.assemble(IMAGE_DIR / "controls", IMAGE_DIR / "packages", output)
    return output


@pytest.fixture(scope="session")
def library(assembled):
    """Every control of the engine, by id (manual ones from the packages too)."""
    controls = {}
    for directory in sorted(assembled.iterdir()):
        for control in packages.load(directory, known_tables=views.known_names()).controls:
            controls.setdefault(control.id, control)
    return controls


def run_control(conn, boto_session, control, regions=REGIONS, workers=4):
    """Collects what the control reads and evaluates it: (findings, collection)."""
    assert control.problem is None, control.problem
    collection = collect_tables(conn, boto_session, views.source_tables(control.tables), regions, workers)
    package = packages.Package(name="test", directory=Path("/mods/test"), controls=[control])
    context = evaluate.Context(package=package, account_id=ACCOUNT, collection=collection)
    with evaluate.connect_reader() as reader:
        return evaluate.evaluate_control(reader, context, control), collection
