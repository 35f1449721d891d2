"""Only the host, through the engine's published ports, reaches the
dashboard (test_dashboard.py) and the database; a neighbour container on the same network is
refused. The /proc texts below were read inside containers started by each
engine; the source addresses are what each engine's forwarding was seen to
use (the host's curl through the published port) beside a neighbour's."""

import ipaddress
import socket
import struct
import time

import pytest

from quorvel_assess import database, forwarding, paths

ROUTE_HEADER = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"


def route(interface, gateway_hex, subnet_hex, mask_hex):
    return (ROUTE_HEADER
            + f"{interface}\t00000000\t{gateway_hex}\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
            + f"{interface}\t{subnet_hex}\t00000000\t0001\t0\t0\t0\t{mask_hex}\t0\t0\t0\n")


def fib_trie(own, subnet):
    return f"""Main:
  +-- 0.0.0.0/0 3 0 5
     |-- 0.0.0.0
        /0 universe UNICAST
     +-- 127.0.0.0/8 2 0 2
           |-- 127.0.0.1
              /32 host LOCAL
     +-- {subnet} 2 0 2
           |-- {subnet.split('/')[0]}
              /16 link UNICAST
           |-- {own}
              /32 host LOCAL
        |-- 127.255.255.255
           /32 link BROADCAST
Local:
  +-- 0.0.0.0/0 3 0 5
           |-- {own}
              /32 host LOCAL
"""


ENGINES = {
    # engine: (/proc/net/route, fib_trie, address the host came from, a neighbour's address)
    "docker": (route("eth0", "010011AC", "000011AC", "0000FFFF"), fib_trie("172.17.0.2", "172.17.0.0/16"),
               "::ffff:172.17.0.1", "172.17.0.3"),
    "rootful podman": (route("eth0", "0100580A", "0000580A", "0000FFFF"), fib_trie("10.88.0.2", "10.88.0.0/16"),
                       "10.88.0.1", "10.88.0.3"),
    "rootless podman": (route("tap0", "0202000A", "0002000A", "00FFFFFF"), fib_trie("10.0.2.100", "10.0.2.0/24"),
                        "::ffff:10.0.2.100", "10.0.2.15"),
}

IPV6_ROUTE = (
    # a default route through fd00::1 on eth0, and lo's unreachable default (no gateway flag)
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fd000000000000000000000000000001 00000400 00000001 00000000 00000003     eth0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n")
IF_INET6 = ("00000000000000000000000000000001 01 80 10 80       lo\n"
            "fd000000000000000000000000000002 02 40 00 80     eth0\n")


def proc_net(tmp_path, monkeypatch, route_text, fib_text, ipv6_route="", if_inet6=""):
    for name, text in (("route", route_text), ("fib_trie", fib_text), ("ipv6_route", ipv6_route),
                       ("if_inet6", if_inet6)):
        if text:
            (tmp_path / name).write_text(text)
    monkeypatch.setattr(forwarding, "PROC_NET", tmp_path)


@pytest.mark.parametrize("engine", ENGINES)
def test_the_hosts_forwarding_is_let_in_and_a_neighbour_is_not(engine, tmp_path, monkeypatch):
    route_text, fib_text, host, neighbour = ENGINES[engine]
    proc_net(tmp_path, monkeypatch, route_text, fib_text)
    sources = forwarding.host_sources()
    assert forwarding.is_from_host(host, sources), sources
    assert not forwarding.is_from_host(neighbour, sources), sources
    assert forwarding.is_from_host("127.0.0.1", sources) and forwarding.is_from_host("::1", sources)
    hba = forwarding.hba_host_lines("quorvel", "quorvel", sources)
    assert "0.0.0.0/0" not in hba and "::/0" not in hba, hba
    assert all(line.endswith("scram-sha-256") for line in hba.splitlines()), hba


def test_ipv6_gateway_and_own_addresses_count_and_an_unreachable_default_does_not(tmp_path, monkeypatch):
    route_text, fib_text, _, _ = ENGINES["docker"]
    proc_net(tmp_path, monkeypatch, route_text, fib_text, IPV6_ROUTE, IF_INET6)
    sources = forwarding.host_sources()
    for address, expected in (("fd00::1", True), ("fd00::2", True), ("fd00::3", False), ("::", False),
                              ("fe80::1", False)):
        assert forwarding.is_from_host(address, sources) is expected, (address, sources)


def test_without_ipv6_files_only_ipv4_sources_are_read(tmp_path, monkeypatch):
    route_text, fib_text, _, _ = ENGINES["rootful podman"]
    proc_net(tmp_path, monkeypatch, route_text, fib_text)
    sources = forwarding.host_sources()
    assert {str(n) for n in sources} == {"127.0.0.0/8", "::1/128", "10.88.0.1/32", "10.88.0.2/32"}


@pytest.mark.parametrize("address", ["", "not-an-address", "999.1.1.1", "10.88.0"])
def test_an_address_that_does_not_parse_is_not_the_host(address):
    assert not forwarding.is_from_host(address, [ipaddress.ip_network("0.0.0.0/0")])


# --- the database -------------------------------------------------------------------------------------

def startup_reply(source: str) -> bytes:
    """What PostgreSQL answers a reader's startup message from `source`:
    b"R" (asks for the password) or b"E" and its error text."""
    parameters = b"user\0" + paths.READER_ROLE.encode() + b"\0database\0" + paths.DB_NAME.encode() + b"\0\0"
    message = struct.pack("!ii", 8 + len(parameters), 196608) + parameters
    with socket.create_connection(("127.0.0.1", paths.DB_PORT), timeout=10, source_address=(source, 0)) as sock:
        sock.sendall(message)
        reply = b""
        while len(reply) < 5 or len(reply) < 1 + struct.unpack("!i", reply[1:5])[0]:
            chunk = sock.recv(4096)
            if not chunk:
                break
            reply += chunk
    return reply


def wait_for_reply(source, kind, deadline_seconds=30):
    """The reply once the reloaded rules apply (a reload is asynchronous)."""
    deadline = time.monotonic() + deadline_seconds
    while True:
        reply = startup_reply(source)
        if reply[:1] == kind or time.monotonic() > deadline:
            return reply
        time.sleep(0.2)


@pytest.fixture
def only_127_0_0_2(cluster, monkeypatch):
    monkeypatch.setattr(forwarding, "host_sources", lambda: [ipaddress.ip_network("127.0.0.2/32")])
    database.write_access_rules()
    database.reload()
    yield
    monkeypatch.undo()
    database.write_access_rules()
    database.reload()


def test_the_database_asks_the_host_for_the_password_and_refuses_a_neighbour_outright(only_127_0_0_2):
    neighbour = wait_for_reply("127.0.0.1", b"E")
    assert neighbour[:1] == b"E" and b"no pg_hba.conf entry" in neighbour, neighbour
    host = startup_reply("127.0.0.2")
    assert host[:1] == b"R", host
