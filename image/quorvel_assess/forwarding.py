"""Which peers may reach the dashboard and the database: the user at the
host, through the ports the engine publishes, and nobody else.

The tool publishes ports 9193 and 9194 on the host's loopback address, but
that protects only the host's ports: any other container on the engine's
network can reach this container's own address directly. What tells the two
apart is the source address the engine's port forwarding uses, measured on
each engine:

- docker (its userland proxy, or its NAT when the proxy is off): the
  network's gateway, the host's end of the bridge (172.17.0.1);
- rootful podman (NAT from the host's loopback, masqueraded): the network's
  gateway too (10.88.0.1);
- rootless podman (its port forwarder dials from inside the container's own
  network namespace): the container's own address (10.0.2.100).

So a connection is the host's when it comes from loopback, from one of the
container's own addresses or from its default gateway; a neighbour on the
same network comes from an address of its own and is refused. Addresses
are read from /proc at each start, since an engine may give the container
another address when it restarts.
"""

import ipaddress
from pathlib import Path

PROC_NET = Path("/proc/net")
LOOPBACK = (ipaddress.ip_network("127.0.0.0/8"), ipaddress.ip_network("::1/128"))

RTF_UP, RTF_GATEWAY = 0x1, 0x2


def default_gateways_v4(route_text: str) -> list:
    """Gateways of the default routes in /proc/net/route (hexadecimal,
    in the kernel's byte order: little-endian on every platform we ship)."""
    gateways = []
    for line in route_text.splitlines()[1:]:
        fields = line.split()
        if len(fields) < 8:
            continue
        destination, gateway, flags, mask = fields[1], fields[2], int(fields[3], 16), fields[7]
        if destination == "00000000" and mask == "00000000" and flags & RTF_UP and flags & RTF_GATEWAY:
            gateways.append(ipaddress.IPv4Address(bytes.fromhex(gateway)[::-1]))
    return gateways


def default_gateways_v6(route_text: str) -> list:
    """Gateways of the default routes in /proc/net/ipv6_route."""
    gateways = []
    for line in route_text.splitlines():
        fields = line.split()
        if len(fields) < 10:
            continue
        destination, prefix, next_hop, flags = fields[0], fields[1], fields[4], int(fields[8], 16)
        if int(destination, 16) == 0 and prefix == "00" and flags & RTF_UP and flags & RTF_GATEWAY:
            gateways.append(ipaddress.IPv6Address(bytes.fromhex(next_hop)))
    return gateways


def own_addresses_v4(fib_trie_text: str) -> list:
    """The container's own IPv4 addresses: the "/32 host LOCAL" leaves of
    /proc/net/fib_trie, each under the line that names it."""
    addresses, previous = [], ""
    for line in fib_trie_text.splitlines():
        text = line.strip()
        if text.startswith("/32 host LOCAL") and previous.startswith("|-- "):
            address = ipaddress.IPv4Address(previous[4:].strip())
            if address not in addresses:
                addresses.append(address)
        previous = text
    return addresses


def own_addresses_v6(if_inet6_text: str) -> list:
    """The container's own IPv6 addresses, from /proc/net/if_inet6."""
    addresses = []
    for line in if_inet6_text.splitlines():
        fields = line.split()
        if fields and len(fields[0]) == 32:
            addresses.append(ipaddress.IPv6Address(bytes.fromhex(fields[0])))
    return addresses


def _read(name: str) -> str:
    try:
        return (PROC_NET / name).read_text()
    except OSError:
        return ""  # IPv6 switched off: no such file


def host_sources() -> list:
    """The networks a connection from the host arrives from, as read now."""
    single = (default_gateways_v4(_read("route")) + default_gateways_v6(_read("ipv6_route"))
              + own_addresses_v4(_read("fib_trie")) + own_addresses_v6(_read("if_inet6")))
    sources = list(LOOPBACK)
    for address in single:
        network = ipaddress.ip_network(address)
        if not any(address in known for known in sources):
            sources.append(network)
    return sources


def is_from_host(address: str, sources) -> bool:
    """Whether a peer address (as a socket reports it, IPv4-mapped IPv6
    included) is one the host's forwarding uses."""
    try:
        peer = ipaddress.ip_address(address.split("%", 1)[0])
    except ValueError:
        return False
    if isinstance(peer, ipaddress.IPv6Address) and peer.ipv4_mapped:
        peer = peer.ipv4_mapped
    return any(peer in network for network in sources)


def hba_host_lines(database: str, role: str, sources) -> str:
    """pg_hba.conf lines that let `role` log in with its password from the
    host's sources only; any other address finds no line and is refused."""
    return "".join(f"host    {database}        {role}          {network.with_prefixlen:<18} scram-sha-256\n"
                   for network in sources)
