"""AWS clients for the collection, all with the same timeouts and retries.

boto3 does the signing, the credentials and the retries; this module only
sets them: a connect and a read timeout on every call, the SDK's standard
retry mode (it backs off on throttling and 5xx and retries dropped
connections), and a connection pool as large as the number of workers. It
also counts the API calls made, for the run's summary and the benchmark.
"""

import ipaddress
import os
import re
import threading
from urllib.parse import urlsplit, urlunsplit
from collections import Counter

import botocore.exceptions
from botocore.config import Config

CONNECT_TIMEOUT = float(os.environ.get("QUORVEL_CONNECT_TIMEOUT", "5"))
READ_TIMEOUT = float(os.environ.get("QUORVEL_READ_TIMEOUT", "30"))
MAX_ATTEMPTS = int(os.environ.get("QUORVEL_MAX_ATTEMPTS", "5"))
USER_AGENT = "quorvel-assess"


def client_config(workers: int) -> Config:
    return Config(
        connect_timeout=CONNECT_TIMEOUT,
        read_timeout=READ_TIMEOUT,
        retries={"mode": "standard", "max_attempts": MAX_ATTEMPTS},
        max_pool_connections=max(10, workers * 2),
        user_agent_extra=USER_AGENT,
    )


class Clients:
    """One client per (service, region), made on first use.

    boto3 sessions are not thread-safe, clients are: the clients are made
    under a lock and then shared by the workers.
    """

    def __init__(self, session, workers: int = 16, deadline=None):
        self._session = session
        # Past the assessment's deadline every call fails at once, so that
        # the units still running end at their next call.
        self.deadline = deadline
        self._config = client_config(workers)
        self._clients = {}
        self._lock = threading.Lock()
        self.calls = Counter()  # (service, operation) -> API calls made
        self.requests = 0  # HTTP requests sent, retries included

    def get(self, service: str, region: str):
        key = (service, region)
        with self._lock:
            client = self._clients.get(key)
            if client is None:
                client = self._session.client(service, region_name=region, config=self._config)
                client.meta.events.register("before-call", self._count_call)
                client.meta.events.register("before-send", self._count_request)
                if service == "s3control":
                    client.meta.events.register("before-sign.s3-control", account_label_for_addresses)
                self._clients[key] = client
            return client

    def _count_call(self, model, **_):
        if self.deadline is not None:
            self.deadline.check()
        with self._lock:
            self.calls[(model.service_model.service_name, model.name)] += 1

    def _count_request(self, **_):
        with self._lock:
            self.requests += 1


def account_label_for_addresses(request, **_):
    """S3 Control puts the account id in front of the endpoint's host
    ("123456789012.s3-control.…"). An endpoint_url that is an IP address (a
    local AWS double, a proxy) cannot carry such a label: the request goes
    to the address itself."""
    parts = urlsplit(request.url)
    label, _, rest = (parts.hostname or "").partition(".")
    if label.isdigit() and len(label) == 12 and _is_address(rest):
        netloc = rest if parts.port is None else f"{rest}:{parts.port}"
        request.url = urlunsplit(parts._replace(netloc=netloc))
        if "host" in request.headers:
            request.headers.replace_header("host", netloc)


def _is_address(host: str) -> bool:
    try:
        ipaddress.ip_address(host)
        return True
    except ValueError:
        return host == "localhost"


def _plain(message: str, limit: int = 200) -> str:
    """An HTML error page as one short line of its text."""
    text = re.sub(r"\s+", " ", re.sub(r"<[^>]*>", " ", message)).strip()
    return text if len(text) <= limit else text[: limit - 1] + "…"


def describe_error(error) -> tuple:
    """(operation, error code, message) of a failed AWS call."""
    if isinstance(error, botocore.exceptions.ClientError):
        details = error.response.get("Error", {})
        code = details.get("Code") or str(error.response.get("ResponseMetadata", {}).get("HTTPStatusCode", "Unknown"))
        message = details.get("Message") or str(error)
        if code.isdigit():
            # No AWS error code, only an HTTP status: an endpoint that lacks
            # the API, or a proxy's page in its place.
            code = f"HTTP {code}"
            message = _plain(message)
        return error.operation_name, code, message
    if isinstance(error, botocore.exceptions.BotoCoreError):
        return getattr(error, "kwargs", {}).get("operation_name", ""), type(error).__name__, str(error)
    return "", type(error).__name__, str(error)


# Codes that mean the caller lacks a permission, as opposed to an API that
# is not there or a fault.
DENIAL_CODES = {
    "AccessDenied",
    "AccessDeniedException",
    "UnauthorizedOperation",
    "AuthorizationError",
    "AuthorizationErrorException",
    "Forbidden",
    "403",
}


def is_denial(code: str) -> bool:
    return code in DENIAL_CODES
