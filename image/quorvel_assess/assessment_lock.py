"""One assessment at a time, and no database stopped or restarted under one.

`check all` holds an exclusive flock on paths.ASSESSMENT_LOCK_FILE for its
whole run; `service stop` and `service start` hold it while they stop or
start the database. Whoever finds it taken says so on standard error and
waits. The file is root's alone (0600 in a directory others cannot write),
so no other account, and nothing that reaches the database, can take it or
hold it; the kernel lets go of it when its holder ends, however it ends.
"""

import fcntl
import os
import sys
from contextlib import contextmanager

from . import paths


@contextmanager
def held(who: str):
    """Holds the lock for the block, waiting for the holder first if need be;
    `who` names the waiting command in the message."""
    path = paths.ASSESSMENT_LOCK_FILE
    path.parent.mkdir(parents=True, exist_ok=True)
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o600)
    try:
        os.fchmod(fd, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            print(f"quorvel-assess: {who} waits for the running assessment to finish", file=sys.stderr, flush=True)
            fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)
