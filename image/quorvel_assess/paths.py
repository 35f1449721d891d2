"""Where the engine keeps its state inside the container.

Every path can be moved with an environment variable, so that the unit tests
run the very same code against a cluster in a temporary folder.
"""

import os
from pathlib import Path

STATE_DIR = Path(os.environ.get("QUORVEL_STATE_DIR", "/var/lib/quorvel"))
# The PostgreSQL cluster that holds the inventory and the findings.
PGDATA = STATE_DIR / "db"
# What the entrypoint was started with: the profile and the role.
SESSION_FILE = STATE_DIR / "session.json"
# The network password of the database's read-only login, made at each
# container start; readable by root alone (`steampipe service status
# --show-password` prints it).
PASSWORD_FILE = STATE_DIR / "secrets" / "db-password"
# Held (flock) by a running `check all`, and by `service stop` and `service
# start` while they stop or start the database: one assessment at a time,
# and never a database stopped under one. Root's alone: no other account
# can take it.
ASSESSMENT_LOCK_FILE = STATE_DIR / "assessment.lock"
# Pid files of the dashboard; logs of the database and the dashboard.
RUN_DIR = STATE_DIR / "run"
LOG_DIR = STATE_DIR / "log"

# PostgreSQL puts its socket here: the command-line tool clears stale socket
# lock files in /tmp before each service start.
SOCKET_DIR = os.environ.get("QUORVEL_SOCKET_DIR", "/tmp")
PG_BIN = Path(os.environ.get("QUORVEL_PG_BIN", "/usr/lib/postgresql/17/bin"))

DB_PORT = int(os.environ.get("QUORVEL_DB_PORT", "9193"))
DASHBOARD_PORT = int(os.environ.get("QUORVEL_DASHBOARD_PORT", "9194"))

DB_NAME = "quorvel"
# Owns the inventory and the findings; reached through the socket by root.
ENGINE_ROLE = "quorvel_engine"
# Reads them: the dashboard (through the socket) and users over the network.
READER_ROLE = "quorvel"
# The operating-system accounts PostgreSQL and the dashboard run as.
POSTGRES_ACCOUNT = os.environ.get("QUORVEL_POSTGRES_ACCOUNT", "postgres")
DASHBOARD_ACCOUNT = os.environ.get("QUORVEL_DASHBOARD_ACCOUNT", "quorvel")

# The name the command-line tool gives the container: what a user at the
# host types after `docker exec` or `podman exec`.
CONTAINER_NAME = "quorvel-insights"

# Where the user's ~/.aws is mounted, read-only.
AWS_DIR = Path("/tmp/aws")
# The SSO token cache there, and the engine's private copy of it: botocore
# reads and refreshes tokens in ~/.aws/sso/cache of the account it runs as
# (root's ~/.aws is a directory of the container's own, 0700), and a refresh
# written into the read-only mount would fail.
SSO_CACHE_SOURCE = AWS_DIR / "sso" / "cache"
SSO_CACHE_DIR = Path(os.path.expanduser(os.path.join("~", ".aws", "sso", "cache")))
# The user's accepted risks, ~/.aws/quorvel/exceptions.toml on the host.
EXCEPTIONS_FILE = Path(os.environ.get("QUORVEL_EXCEPTIONS_FILE", str(AWS_DIR / "quorvel" / "exceptions.toml")))
