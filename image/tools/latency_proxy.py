#!/usr/bin/python3
"""A forwarding HTTP proxy in front of an AWS double that makes it behave
like AWS across a network: every request waits a fixed delay, and a share of
requests fails the way AWS's requests fail (throttling, 5xx answers,
dropped connections, answers that never come), so that the engine's parallelism, retries and time
limits can be measured and tested on one machine.

    latency_proxy.py --listen 0.0.0.0:4566 --upstream http://127.0.0.1:5000 \
        --delay-ms 50 [--throttle 0.05] [--server-error 0.02] [--drop 0.01] [--hang 0.01] [--seed 1] \
        [--scp-allow-regions us-east-1,eu-west-1]

Faults are drawn per request from a seeded generator; the delay applies to
every request, faulty or not. Counts go to standard error on exit.

With --scp-allow-regions, the proxy also stands for an organisation whose
service control policy denies every other region, as landing zones do: a
request signed for another region is refused with AWS's denial "with an
explicit deny in a service control policy", in the error format of the
request's protocol, unless the policy would exempt it (global services, and
the region listing consoles need).

An operation the double does not implement answers with an HTML error page
(HTTP 404 or 500), which a client takes for a passing fault of the server
and retries with backoff. AWS answers an operation it does not know with a
client error; so does the proxy (UnknownOperationException, HTTP 400), so
that a missing API costs one request, as it would against AWS.
"""

import argparse
import http.client
import http.server
import random
import re
import signal
import sys
import threading
import time
from urllib.parse import urlsplit

HANG_SECONDS = 300
HOP_BY_HOP = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te", "trailers",
              "transfer-encoding", "upgrade", "host", "content-length"}


class Faults:
    def __init__(self, throttle, server_error, drop, hang, seed):
        self.throttle, self.server_error, self.drop, self.hang = throttle, server_error, drop, hang
        self.random = random.Random(seed)
        self.lock = threading.Lock()
        self.counts = {"requests": 0, "throttled": 0, "server_error": 0, "dropped": 0, "hung": 0}

    def draw(self) -> str:
        with self.lock:
            self.counts["requests"] += 1
            roll = self.random.random()
            for kind, share in (("throttled", self.throttle), ("server_error", self.server_error),
                                ("dropped", self.drop), ("hung", self.hang)):
                if roll < share:
                    self.counts[kind] += 1
                    return kind
                roll -= share
            return ""


# Services that answer in REST-XML; the others speak JSON or the query protocol.
REST_XML = {"s3", "s3control", "cloudfront", "route53"}


def signed_service(headers) -> str:
    """The service a request is signed for: Credential=KEY/DATE/REGION/SERVICE/aws4_request."""
    match = re.search(r"Credential=[^/]+/[^/]+/[^/]+/([^/]+)/", headers.get("Authorization", ""))
    return match.group(1) if match else ""


def error_answer(headers, status, code, message) -> tuple:
    """An AWS error in the protocol of the request: query services (EC2, IAM,
    STS) in an XML ErrorResponse, REST-XML services (S3) in an XML Error,
    JSON services in a JSON body (and the x-amzn-ErrorType header REST-JSON
    clients read)."""
    content_type = headers.get("Content-Type", "")
    if "x-www-form-urlencoded" in content_type:
        body = (f"<ErrorResponse><Error><Type>Sender</Type><Code>{code}</Code><Message>{message}</Message>"
                f"</Error><RequestId>proxy</RequestId></ErrorResponse>")
        return status, "text/xml", body.encode(), {}
    if signed_service(headers) in REST_XML:
        return status, "application/xml", f"<Error><Code>{code}</Code><Message>{message}</Message></Error>".encode(), {}
    body = f'{{"__type":"{code}","message":"{message}"}}'.encode()
    return status, "application/x-amz-json-1.1", body, {"x-amzn-ErrorType": code}


def signed_region(headers) -> str:
    match = re.search(r"Credential=[^/]+/[^/]+/([^/]+)/", headers.get("Authorization", ""))
    return match.group(1) if match else ""


def operation_of(headers, body: bytes) -> str:
    """The API operation of a query or JSON request; "" for REST ones."""
    target = headers.get("X-Amz-Target", "")
    if target:
        return target.rpartition(".")[2]
    match = re.search(rb"(?:^|&)Action=([A-Za-z0-9]+)", body)
    return match.group(1).decode() if match else ""


class RegionPolicy:
    """A service control policy that denies all but some regions, with the
    exemptions such policies make: global services, and DescribeRegions."""

    EXEMPT_SERVICES = {"iam", "sts", "organizations", "account", "cloudfront", "route53", "support", "health"}
    EXEMPT_OPERATIONS = {("ec2", "DescribeRegions")}

    def __init__(self, allowed):
        self.allowed = set(allowed)
        self.lock = threading.Lock()
        self.denied = 0

    def denies(self, headers, body: bytes) -> bool:
        if not self.allowed:
            return False
        service, region = signed_service(headers), signed_region(headers)
        if not region or region in self.allowed or service in self.EXEMPT_SERVICES:
            return False
        if (service, operation_of(headers, body)) in self.EXEMPT_OPERATIONS:
            return False
        with self.lock:
            self.denied += 1
        return True


def scp_denial(headers, body: bytes) -> tuple:
    """AWS's answer to a call a service control policy denies, in the form
    each protocol gives it (EC2's own XML, the query XML, REST-XML, JSON)."""
    service = signed_service(headers)
    action = f"{service}:{operation_of(headers, body) or 'request'}"
    denial = (f"User: arn:aws:iam::123456789012:user/assessor is not authorized to perform: {action} "
              f"with an explicit deny in a service control policy")
    if service == "ec2":
        xml = (f"<Response><Errors><Error><Code>UnauthorizedOperation</Code><Message>You are not authorized to "
               f"perform this operation. {denial}. Encoded authorization failure message: proxy</Message></Error>"
               f"</Errors><RequestID>proxy</RequestID></Response>")
        return 403, "text/xml", xml.encode(), {}
    if "x-www-form-urlencoded" in headers.get("Content-Type", "") or service in REST_XML:
        code = "AuthorizationError" if service == "sns" else "AccessDenied"
        return error_answer(headers, 403, code, denial)
    return error_answer(headers, 403, "AccessDeniedException", denial)


def throttling_answer(headers) -> tuple:
    if signed_service(headers) in REST_XML:
        return error_answer(headers, 503, "SlowDown", "Please reduce your request rate.")
    return error_answer(headers, 400, "Throttling", "Rate exceeded")


def unimplemented(status: int, body: bytes) -> bool:
    """The double's answer for an operation it lacks: an HTML page, not an AWS error."""
    return status in (404, 500, 501) and body.lstrip()[:15].lower() in (b"<!doctype html>", b"<html>")


def make_handler(upstream, delay, faults, region_policy=None):
    target = urlsplit(upstream)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # The headers and the body of an answer are two writes: with Nagle's
        # algorithm the second waits for the client's delayed ACK, some 40 ms
        # on every request on top of the delay asked for.
        disable_nagle_algorithm = True

        def log_message(self, *_):
            pass

        def _forward(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            time.sleep(delay)
            if region_policy is not None and region_policy.denies(self.headers, body):
                return self._answer(*scp_denial(self.headers, body))
            fault = faults.draw()
            if fault == "hung":
                # Longer than any client's read timeout; the client gives up first.
                time.sleep(HANG_SECONDS)
                self.close_connection = True
                return
            if fault == "dropped":
                self.close_connection = True
                self.connection.shutdown(2)
                return
            if fault == "throttled":
                return self._answer(*throttling_answer(self.headers))
            if fault == "server_error":
                return self._answer(*error_answer(self.headers, 503, "ServiceUnavailable", "Service is unavailable"))
            connection = http.client.HTTPConnection(target.hostname, target.port, timeout=120)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
            headers["Host"] = self.headers.get("Host", target.netloc)
            connection.request(self.command, self.path, body=body, headers=headers)
            reply = connection.getresponse()
            data = reply.read()
            if unimplemented(reply.status, data):
                connection.close()
                return self._answer(*error_answer(self.headers, 400, "UnknownOperationException",
                                                  "The AWS double does not implement this operation"))
            self.send_response(reply.status, reply.reason)
            for key, value in reply.getheaders():
                if key.lower() not in HOP_BY_HOP:
                    self.send_header(key, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)
            connection.close()

        def _answer(self, status, content_type, body, headers=None):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            for key, value in (headers or {}).items():
                self.send_header(key, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = _forward

    return Handler


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--listen", default="127.0.0.1:4566")
    parser.add_argument("--upstream", default="http://127.0.0.1:5000")
    parser.add_argument("--delay-ms", type=float, default=50)
    parser.add_argument("--throttle", type=float, default=0.0)
    parser.add_argument("--server-error", type=float, default=0.0)
    parser.add_argument("--drop", type=float, default=0.0)
    parser.add_argument("--hang", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--scp-allow-regions", default="",
                        help="deny every other region as a service control policy would (comma-separated)")
    args = parser.parse_args(argv)
    region_policy = RegionPolicy(r for r in args.scp_allow_regions.split(",") if r)
    host, port = args.listen.rsplit(":", 1)
    faults = Faults(args.throttle, args.server_error, args.drop, args.hang, args.seed)
    server = http.server.ThreadingHTTPServer((host, int(port)), make_handler(args.upstream, args.delay_ms / 1000, faults,
                                                                          region_policy))
    server.daemon_threads = True
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    print(f"latency_proxy: {args.listen} -> {args.upstream}, {args.delay_ms} ms", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    print(f"latency_proxy: {faults.counts}, denied by region policy: {region_policy.denied}", file=sys.stderr,
          flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
