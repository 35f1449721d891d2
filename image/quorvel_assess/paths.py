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
# container start; readable by root and the dashboard's account only.
PASSWORD_FILE = STATE_DIR / "secrets" / "db-password"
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

# Where the user's ~/.aws is mounted, read-only.
AWS_DIR = Path("/tmp/aws")
# The user's accepted risks, ~/.aws/quorvel/exceptions.toml on the host.
EXCEPTIONS_FILE = Path(os.environ.get("QUORVEL_EXCEPTIONS_FILE", str(AWS_DIR / "quorvel" / "exceptions.toml")))
