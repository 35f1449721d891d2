"""What the container's entrypoint does before it reports ready: records the
profile and role it was started with, starts the database, and gives the
database's read-only network login a new random password."""

import os
import secrets
import sys

from . import database, paths, session


def write_password_file(password: str) -> None:
    """The password, readable by root alone: a user at the host reads it
    with `steampipe service status --show-password` through the engine's
    exec, which runs as root."""
    directory = paths.PASSWORD_FILE.parent
    directory.mkdir(mode=0o700, parents=True, exist_ok=True)
    if os.geteuid() == 0:
        os.chown(directory, 0, 0)
    directory.chmod(0o700)
    temporary = paths.PASSWORD_FILE.with_suffix(".new")
    temporary.unlink(missing_ok=True)
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as out:
        out.write(password)
    os.replace(temporary, paths.PASSWORD_FILE)


def main(arguments) -> int:
    target = session.target_from_arguments(arguments)
    session.save_target(target)
    print(f"quorvel-assess: assessing with {target.describe()}", flush=True)
    try:
        database.start()
        password = secrets.token_urlsafe(24)
        database.set_reader_password(password)
        write_password_file(password)
    except Exception as error:  # noqa: BLE001 - the report will say so; the container still comes up
        print(f"quorvel-assess: the database did not start: {error}", file=sys.stderr, flush=True)
        return 1
    print(f"quorvel-assess: database ready on port {paths.DB_PORT} "
          f"(user {paths.READER_ROLE}, database {paths.DB_NAME}; the password: docker exec {paths.CONTAINER_NAME} "
          f"steampipe service status --show-password, or podman exec)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
