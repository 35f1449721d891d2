"""The dashboard's HTTP side: routing, downloads, error pages and the
headers every answer carries.

`Dashboard.respond` turns a request line into a Response without any socket,
so that the tests can call it directly; `Handler` is the thin layer that
http.server drives.
"""

import io
import ipaddress
import json
import re
import sys
import traceback
from dataclasses import dataclass, field
from datetime import datetime
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, unquote, urlsplit

import psycopg

from .. import database, exceptions, forwarding, frameworks, history, ocsf, packages, paths, report
from ..findings import COLUMNS
from . import history_pages, store, views
from .markup import e

HTML = "text/html; charset=utf-8"
SECURITY_HEADERS = {
    "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "X-Frame-Options": "DENY",
    # The pages show the account's findings; no page is worth keeping.
    "Cache-Control": "no-store",
}
ALLOWED_METHODS = "GET, HEAD"
MAX_QUERY_FIELDS = 64
MAX_DISCARDED_BODY = 65536
UNSAFE_FILENAME = re.compile(r"[^A-Za-z0-9._-]+")


@dataclass
class Response:
    status: int
    body: bytes
    content_type: str = HTML
    headers: dict = field(default_factory=dict)

    def text(self) -> str:
        return self.body.decode("utf-8")


class NotFound(Exception):
    pass


def _html(status: int, document: str, **headers) -> Response:
    return Response(status, document.encode("utf-8"), HTML, dict(headers))


def _error(status: int, title: str, message_html: str, **headers) -> Response:
    refresh = 10 if status == 503 else None
    return _html(status, views.error_page(status, title, message_html, refresh=refresh), **headers)


def host_allowed(host) -> bool:
    """Whether the Host header names this machine by address or as localhost.
    A page of another site that rebinds its own name to 127.0.0.1 sends that
    name: refusing it keeps the findings from such pages."""
    if not host:
        return True  # HTTP/1.0 clients such as the service's health check
    name = host.strip().lower()
    if name.startswith("["):
        name = name[1:].split("]", 1)[0]
    elif name.count(":") == 1:
        name = name.split(":", 1)[0]
    if name == "localhost" or name.endswith(".localhost"):
        return True
    try:
        ipaddress.ip_address(name)
        return True
    except ValueError:
        return False


class Dashboard:
    """The dashboard of one package directory (/mods/<package>)."""

    def __init__(self, package_dir, references_dir=None):
        self.package = packages.load(Path(package_dir))
        self.mappings = {c.id: c.mappings() for c in self.package.controls}
        try:
            self.references, self.references_problem = frameworks.load(references_dir), ""
        except frameworks.ReferenceError as problem:
            self.references, self.references_problem = None, str(problem)

    # --- the entry point ---------------------------------------------------

    def respond(self, method: str, target: str, host: str = None) -> Response:
        if method not in ("GET", "HEAD"):
            return _error(405, "Method not allowed", f"This dashboard only reads: {e(method)} is not allowed.",
                          Allow=ALLOWED_METHODS)
        if not host_allowed(host):
            return _error(403, "Unknown host name",
                          f"This dashboard answers to 127.0.0.1 or localhost, not to {e(host)}. Open it at "
                          f"<code>http://127.0.0.1:{paths.DASHBOARD_PORT}</code> (through an SSH tunnel from "
                          f"another computer).")
        split = urlsplit(target)
        path = unquote(split.path)
        if len(path) > 1:
            path = path.rstrip("/")
        try:
            query = parse_qs(split.query, max_num_fields=MAX_QUERY_FIELDS)
        except ValueError:
            return _error(400, "Bad request", "The query string has too many parameters.")
        if path == "/health":
            return Response(200, b"ok\n", "text/plain; charset=utf-8")
        route = self._route(path)
        if route is None:
            return self._not_found(path)
        try:
            filters = store.parse_filters(query, self.mappings, self.references)
        except store.BadFilter as problem:
            return _error(400, "Unknown filter", f"{e(problem)}.")
        try:
            return route(filters, query)
        except NotFound:
            return self._not_found(path)
        except (database.DatabaseError, psycopg.Error) as error:
            return self._database_down(error)

    def _route(self, path: str):
        if path == "/":
            return self.overview
        if path.startswith("/control/"):
            control_id = path[len("/control/"):]
            return lambda filters, query: self.control(control_id, filters)
        return {"/run": self.run, "/database": self.database_info, "/frameworks": self.frameworks,
                "/findings.csv": self.download_csv, "/findings.json": self.download_json,
                "/changes": self.changes, "/changes.json": self.changes_json, "/accepted": self.accepted,
                "/findings.ocsf.json": self.download_ocsf}.get(path)

    def _not_found(self, path: str) -> Response:
        return _error(404, "Not found", f"There is no page <code>{e(path)}</code> on this dashboard.")

    def _database_down(self, error) -> Response:
        detail = (str(error).strip().splitlines() or [type(error).__name__])[0]
        return _error(503, "Database not available",
                      f"The assessment database is not answering, so there are no findings to show. "
                      f"It runs in this container on port {paths.DB_PORT}; restarting the container "
                      f"(<code>quorvel-riderize run …</code>) starts it again. This page retries every 10 seconds."
                      f"<br><span class=\"muted\">{e(detail)}</span>", **{"Retry-After": "10"})

    # --- reading ------------------------------------------------------------

    def _runs(self, conn):
        """(the newest run, the newest closed run whose findings count)."""
        latest = store.latest_run(conn, self.package.name)
        if latest is None or latest.status != "running":
            return latest, latest
        return latest, store.closed_run(conn, self.package.name)

    def _control(self, control_id: str, tallies):
        """(manifest control or None, title, severity); NotFound when the
        control is neither in the manifest nor in the findings."""
        control = next((c for c in self.package.controls if c.id == control_id), None)
        if control is not None:
            return control, control.title, control.severity
        tally = next((t for t in tallies if t.control_id == control_id), None)
        if tally is None:
            raise NotFound(control_id)
        return None, tally.control_title, tally.severity

    # --- pages ----------------------------------------------------------------

    def overview(self, filters, query) -> Response:
        with store.connect() as conn:
            latest, shown = self._runs(conn)
            tallies = store.tallies(conn, shown.run_id) if shown else []
            collecting = store.collecting_now(conn, latest.run_id) if latest and latest.running else []
            errors = store.error_groups(conn, shown.run_id) if shown else []
            since = history_pages.since_previous_panel(
                shown, history_pages.comparison_for(conn, shown, listed=False),
                len(history.accepted_findings(conn, shown.run_id)) if shown else 0)
        document = views.overview_page(self.package, latest, shown, tallies, filters, collecting, errors, since)
        return _html(200, document)

    def control(self, control_id: str, filters) -> Response:
        if not packages.CONTROL_ID.match(control_id) and not any(c.id == control_id for c in self.package.controls):
            raise NotFound(control_id)
        with store.connect() as conn:
            latest, shown = self._runs(conn)
            tallies = store.tallies(conn, shown.run_id) if shown else []
            control, title, severity = self._control(control_id, tallies)
            rows = (store.findings(conn, shown.run_id, filters, control_id, limit=views.FINDINGS_SHOWN,
                                   worst_first=True) if shown else [])
        return _html(200, views.control_page(self.package, control, control_id, title, severity, latest, shown,
                                             tallies, filters, rows, self.references))

    def frameworks(self, filters, query) -> Response:
        with store.connect() as conn:
            latest, shown = self._runs(conn)
            tallies = store.tallies(conn, shown.run_id) if shown else []
        return _html(200, views.frameworks_page(self.package, self.references, tallies, latest, shown,
                                                self.references_problem))

    def run(self, filters, query) -> Response:
        with store.connect() as conn:
            latest, shown = self._runs(conn)
            if latest is None:
                document = views.run_page(self.package, None, None, [], [], [], [])
                return _html(200, document)
            collecting = store.collecting_now(conn, latest.run_id) if latest.running else []
            tables = store.collected_tables(conn, latest.run_id)
            errors = store.error_groups(conn, latest.run_id)
            rows = store.collection_errors(conn, latest.run_id, views.ERRORS_SHOWN)
        document = views.run_page(self.package, latest, shown, collecting, tables, errors, rows)
        return _html(200, document)

    def database_info(self, filters, query) -> Response:
        tables, problem = None, ""
        try:
            with store.connect() as conn:
                tables = store.inventory_tables(conn)
        except (database.DatabaseError, psycopg.Error) as error:
            # How to connect is worth showing even while the database is down.
            problem = (str(error).strip().splitlines() or [type(error).__name__])[0]
        return _html(200, views.database_page(self.package, tables, problem))

    def _comparison(self, conn):
        """(the shown run, its baseline run or None, the comparison or None)."""
        _, shown = self._runs(conn)
        comparison = history_pages.comparison_for(conn, shown)
        previous = history_pages.run_by_id(conn, comparison.previous_run_id if comparison else None)
        return shown, previous, comparison

    def changes(self, filters, query) -> Response:
        with store.connect() as conn:
            shown, previous, comparison = self._comparison(conn)
        changes = comparison.changes if comparison else []
        regions = sorted({c.region for c in changes if c.region}) + (
            [store.NO_REGION] if any(not c.region for c in changes) else [])
        form = views.filter_form(filters, regions, "/changes", filters.query(),
                                 downloads=(("JSON", "/changes.json"),))
        return _html(200, history_pages.changes_page(self.package, shown, previous, comparison, filters, regions,
                                                     form))

    def changes_json(self, filters, query) -> Response:
        with store.connect() as conn:
            shown, previous, comparison = self._comparison(conn)
        if shown is None:
            raise NotFound("no run")
        document = history_pages.changes_document(shown, previous, comparison, filters)
        body = json.dumps(document, indent=1, ensure_ascii=False).encode("utf-8")
        return Response(200, body, "application/json; charset=utf-8", {
            "Content-Disposition": f'attachment; filename="{self._filename(shown, "changes", ".json")}"'})

    def accepted(self, filters, query) -> Response:
        with store.connect() as conn:
            _, shown = self._runs(conn)
            rows = history.accepted_findings(conn, shown.run_id) if shown else []
            entries = history.exception_entries(conn, shown.run_id) if shown else []
            file_rows = store.findings(conn, shown.run_id, control_id=exceptions.FILE_CONTROL_ID) if shown else []
        return _html(200, history_pages.accepted_page(self.package, shown, rows, entries, file_rows))

    def download_ocsf(self, filters, query) -> Response:
        with store.connect() as conn:
            _, shown = self._runs(conn)
            if shown is None:
                raise NotFound("no run")
            events = ocsf.for_run(conn, self.package, shown.run_id)
        return Response(200, ocsf.document_bytes(events), "application/json; charset=utf-8", {
            "Content-Disposition": f'attachment; filename="{self._filename(shown, None, ".ocsf.json")}"'})

    # --- downloads --------------------------------------------------------------

    def _download_rows(self, filters, query):
        """(closed run, control id or None, findings) of a download."""
        control_id = (query.get("control") or [None])[-1] or None
        with store.connect() as conn:
            _, shown = self._runs(conn)
            if shown is None:
                raise NotFound("no run")
            if control_id is not None:
                if not packages.CONTROL_ID.match(control_id) and \
                        not any(c.id == control_id for c in self.package.controls):
                    raise NotFound(control_id)
                self._control(control_id, store.tallies(conn, shown.run_id))
            return shown, control_id, store.findings(conn, shown.run_id, filters, control_id)

    def _filename(self, run, control_id, extension: str) -> str:
        parts = [self.package.name, f"run{run.run_id}"] + ([control_id] if control_id else [])
        return UNSAFE_FILENAME.sub("_", "-".join(parts)) + extension

    def download_csv(self, filters, query) -> Response:
        run, control_id, rows = self._download_rows(filters, query)
        buffer = io.StringIO()
        report.write_csv(buffer, rows)
        return Response(200, buffer.getvalue().encode("utf-8"), "text/csv; charset=utf-8", {
            "Content-Disposition": f'attachment; filename="{self._filename(run, control_id, ".csv")}"'})

    def download_json(self, filters, query) -> Response:
        run, control_id, rows = self._download_rows(filters, query)
        document = {
            "package": self.package.name,
            "run": {name: _plain(getattr(run, name)) for name in store.RUN_COLUMNS.split(", ")},
            "filters": {"status": list(filters.statuses), "severity": list(filters.severities),
                        "region": list(filters.regions), "control": control_id,
                        "framework": filters.framework or None, "item": filters.item or None},
            "findings": [{column: getattr(f, column) for column in COLUMNS} for f in rows],
            "controls": [dict({"id": c.id}, **{key: list(getattr(c, key)) for key in frameworks.KEYS})
                         for c in self.package.controls
                         if (control_id is None or c.id == control_id)
                         and (filters.controls is None or c.id in filters.controls)],
        }
        body = json.dumps(document, indent=1, ensure_ascii=False).encode("utf-8")
        return Response(200, body, "application/json; charset=utf-8", {
            "Content-Disposition": f'attachment; filename="{self._filename(run, control_id, ".json")}"'})


def _plain(value):
    return value.isoformat() if isinstance(value, datetime) else value


# --- http.server -------------------------------------------------------------

class Handler(BaseHTTPRequestHandler):
    server_version = "quorvel-dashboard"
    sys_version = ""
    timeout = 60  # a client that stops sending frees its thread

    def do_GET(self):
        self._serve(body=True)

    def do_HEAD(self):
        self._serve(body=False)

    def __getattr__(self, name):
        # Every other method gets 405, not http.server's 501.
        if name.startswith("do_"):
            return self._refuse
        raise AttributeError(name)

    def _refuse(self):
        self._discard_body()
        self._send(self.server.app.respond(self.command, self.path, self.headers.get("Host")), body=True)

    def _discard_body(self):
        """Reads a small request body, so that closing the connection does
        not reset it before the client has read the answer."""
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            return
        if 0 < length <= MAX_DISCARDED_BODY:
            self.rfile.read(length)

    def _serve(self, body: bool):
        try:
            response = self.server.app.respond(self.command, self.path, self.headers.get("Host"))
        except Exception:  # noqa: BLE001 - a fault of one page must not show a traceback
            traceback.print_exc(file=sys.stderr)
            response = _error(500, "Internal error", "The dashboard failed to draw this page; "
                                                     "its log has the details.")
        self._send(response, body)

    def _send(self, response: Response, body: bool):
        self.send_response(response.status)
        headers = {**SECURITY_HEADERS, "Content-Type": response.content_type,
                   "Content-Length": str(len(response.body)), **response.headers}
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if body:
            self.wfile.write(response.body)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, app: Dashboard, address, sources=None):
        self.app = app
        # Who may connect: the host, through the engine's published port.
        self.sources = forwarding.host_sources() if sources is None else sources
        super().__init__(address, Handler)

    def verify_request(self, request, client_address):
        """A neighbour container gets no page at all: its connection is
        closed before a byte of it is read."""
        if forwarding.is_from_host(client_address[0], self.sources):
            return True
        print(f"quorvel-dashboard: refused a connection from {client_address[0]}, which is not the host",
              file=sys.stderr, flush=True)
        return False


def make_server(app: Dashboard, host: str = "0.0.0.0", port: int = None, sources=None) -> Server:
    return Server(app, (host, paths.DASHBOARD_PORT if port is None else port), sources)
