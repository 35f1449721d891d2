"""python3 -m quorvel_assess.dashboard PACKAGE_DIR: serves the dashboard of
that package on paths.DASHBOARD_PORT of every address, until SIGTERM."""

import signal
import sys

from .. import paths
from .server import Dashboard, make_server

EXIT_USAGE = 64


def _stop(signum, frame):
    raise SystemExit(0)


def main(argv) -> int:
    if len(argv) != 1:
        print("usage: python3 -m quorvel_assess.dashboard PACKAGE_DIR", file=sys.stderr)
        return EXIT_USAGE
    app = Dashboard(argv[0])
    server = make_server(app)
    signal.signal(signal.SIGTERM, _stop)
    print(f"quorvel-assess dashboard: {app.package.name} on port {paths.DASHBOARD_PORT}", file=sys.stderr,
          flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
