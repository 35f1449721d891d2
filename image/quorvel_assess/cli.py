"""The engine's command line. The command-line tool calls it by the name
`steampipe`, from the package directory, with exactly these operations:

    service stop --force
    service start --dashboard
    check all --output csv

and, for a user at the host (`docker exec quorvel-insights steampipe ...`),

    service status [--show-password]

Anything else prints the usage and exits with status 64.
"""

import os
import sys
import traceback
from pathlib import Path

from . import VERSION

USAGE = """\
usage: steampipe service start --dashboard   start the database and the dashboard of this package
       steampipe service stop --force        stop them
       steampipe check all --output csv      assess this package; the CSV report goes to standard output
       steampipe service status [--show-password]
                                             whether they run, and how to connect to the database
Run from a package directory (/mods/<package>). quorvel-assess {version}, the assessment engine of the
quorvel-insights image, answers to the name steampipe.
"""
EXIT_USAGE = 64


def _fail(message: str) -> int:
    print(f"quorvel-assess: {message}", file=sys.stderr)
    return 1


def _check_all() -> int:
    """The assessment; any failure that escapes it means that standard
    output holds no whole report, which the exit status says."""
    from . import check
    try:
        return check.run_check(".")
    except Exception:  # noqa: BLE001 - told by the status; the details go to standard error
        traceback.print_exc(file=sys.stderr)
        print("quorvel-assess: the assessment failed before its report was whole; no report was made",
              file=sys.stderr, flush=True)
        return check.EXIT_NO_REPORT


def main(argv=None) -> int:
    words = list(sys.argv[1:] if argv is None else argv)
    if words in (["--help"], ["-h"], ["help"]):
        sys.stdout.write(USAGE.format(version=VERSION))
        return 0
    if words == ["--version"]:
        print(f"quorvel-assess {VERSION}")
        return 0
    if words in (["service", "status"], ["service", "status", "--show-password"]):
        from . import service
        try:
            sys.stdout.write(service.status_text(show_password="--show-password" in words))
        except OSError as error:
            return _fail(f"the database's password cannot be read: {error.strerror or error} "
                         f"(only root can read it: run this as root in the container)")
        return 0
    if words == ["service", "stop", "--force"]:
        from . import service
        try:
            service.stop()
        except Exception as error:  # noqa: BLE001 - reported as the command's failure
            return _fail(f"stopping the service failed: {error}")
        print("quorvel-assess: service stopped")
        return 0
    if words == ["service", "start", "--dashboard"]:
        from . import paths, service
        try:
            service.start(Path(os.getcwd()))
        except Exception as error:  # noqa: BLE001 - reported as the command's failure
            return _fail(f"starting the service failed: {error}")
        print(f"quorvel-assess: database on port {paths.DB_PORT}, dashboard on port {paths.DASHBOARD_PORT} "
              f"for {Path(os.getcwd()).name}")
        return 0
    if words == ["check", "all", "--output", "csv"]:
        return _check_all()
    sys.stderr.write(USAGE.format(version=VERSION))
    return EXIT_USAGE


if __name__ == "__main__":
    sys.exit(main())
