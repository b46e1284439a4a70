"""Flat tables of a configuration: one plain dict per record, every column present.

`tables(ltm)` gives five lists of rows: partitions, virtual_servers, pools,
pool_members and snat_pools.  Every row of a list has the same keys in the same order
(`COLUMNS[kind]`), all in snake_case; no value is a list or a record, so
`pandas.DataFrame(rows)` and `csv.DictWriter(f, COLUMNS[kind])` take them as they are.

Fields a record holds at its neutral value are filled in (ratio 1, "" for blank text,
False, 0), never left out.  Lists (profiles, rules, vlans, SNAT pool members) become
one text, the items separated by single spaces, an item with a blank in it quoted as
in the configuration.  Paths are full paths (`/Partition/folder/name`).
"""
from __future__ import annotations

import gc
import re
from socket import AF_INET6, inet_ntop, inet_pton
from typing import Any

import lbconf

from .check import absolute, folder_of, name_part, partition_of, snat_pool_path, virtual_path

__all__ = ["tables", "TABLES", "COLUMNS"]

TABLES = ("partitions", "virtual_servers", "pools", "pool_members", "snat_pools")

# The columns of each table, in order.  `source` (a file name, say) comes first, so
# that rows of many files can share a table.
COLUMNS: dict[str, tuple[str, ...]] = {
    "partitions": ("source", "name", "default_route_domain", "description"),
    "virtual_servers": (
        "source", "full_path", "partition", "name", "description", "destination",
        "destination_address", "destination_port", "destination_route_domain", "mask",
        "ip_protocol", "pool", "pool_found", "snat_type", "snat_pool", "source_address",
        "translate_address", "translate_port", "vlans", "vlans_enabled", "disabled",
        "profiles", "profiles_clientside", "profiles_serverside", "rules", "policies",
        "security_log_profiles", "fw_enforced_policy", "creation_time",
        "last_modified_time"),
    "pools": (
        "source", "full_path", "partition", "name", "description", "lb_mode", "monitor",
        "min_active_members", "member_count"),
    "pool_members": (
        "source", "pool", "name", "node", "address", "route_domain", "port", "destination",
        "ratio", "priority_group", "session", "state", "monitor", "fqdn_name",
        "fqdn_autopopulate"),
    "snat_pools": ("source", "full_path", "partition", "name", "members", "member_count"),
}


_BLANK = re.compile(r"\s")
_BLANK_BUT_SPACE = re.compile(r"[^\S ]")


def words(items: list[str]) -> str:
    """List items as one text: separated by single spaces, an item holding a blank (or
    nothing) written in double quotes as the configuration writes it."""
    text = joined(items)
    if text is not None:
        return text
    return " ".join(item if item and not _BLANK.search(item) else f'"{item}"' for item in items)


def joined(items: list[str]) -> str | None:
    """The items separated by single spaces when none is empty or holds a blank (the
    common case, where words() quotes nothing), else None."""
    text = " ".join(items)
    # At C speed: every blank but the space is unprintable, so a printable text needs
    # no search for them.
    if not items or (text.count(" ") == len(items) - 1 and "" not in items
                     and (text.isprintable() or not _BLANK_BUT_SPACE.search(text))):
        return text
    return None


# The common member name and address forms, split here rather than through LtmPath's
# methods (four calls per member): an IPv4 address in its one canonical form (what
# LtmPath reads as an address), a route domain, a numeric port, ASCII digits only.
# A port above 65535 is left to LtmPath too; a route domain above it is none, as
# LtmPath gives.  Anything else goes through LtmPath.
_OCTET = r"(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
_IPV4 = rf"{_OCTET}\.{_OCTET}\.{_OCTET}\.{_OCTET}"
_NUMBER = r"[0-9]{1,5}"
# A node or partition name of these characters is never an address form.
_NAME = r"[A-Za-z0-9_.-]+"
# An address line: the address, the route domain.
_ADDRESS_LINE = re.compile(rf"({_IPV4})(?:%({_NUMBER}))?", re.ASCII)
# A member name in one of the two common forms, in one match: an IPv4 address with or
# without route domain (10.0.0.1%2:80), else a node name (web1:8080, no route domain);
# then the port.  Groups: the text before the port, the address and the route domain
# of the first form, the node name of the second form, the port.
_MEMBER = re.compile(rf"(?:(({_IPV4})(?:%({_NUMBER}))?)|({_NAME})):({_NUMBER})", re.ASCII)
# A destination: the same forms after a partition whose name LtmPath reads as it is.
# Groups: the address and route domain (none for a node name), the port.
_DESTINATION = re.compile(rf"/{_NAME}/(?:({_IPV4})(?:%({_NUMBER}))?|{_NAME}):({_NUMBER})", re.ASCII)
_PARTITION = re.compile(rf"/{_NAME}/", re.ASCII)
# An IPv6 member name: the address (of the characters an IPv6 address is written
# with), a route domain, and a numeric port after the last dot.  Groups: the text
# before the port, the address, the route domain, the port.
_IPV6_MEMBER = re.compile(r"(([0-9A-Fa-f:.]+)(?:%([0-9]+))?)\.([0-9]{1,5})", re.ASCII)


class Numbers(dict[str, "int | None"]):
    """ASCII digits (a port, a route domain) to their number, None above 65535 as
    LtmPath gives.  Each number is one object however often it is met: an int above
    256 is otherwise a new object in every row, and rows that share them take less
    memory, so they are built and freed faster."""

    def __missing__(self, digits: str) -> int | None:
        # More than five digits after the leading zeros are above 65535 whatever they
        # are, and int() refuses texts of thousands of digits.
        value = int(digits) if len(digits.lstrip("0")) <= 5 else None
        number = self[digits] = value if value is not None and value <= 65535 else None
        return number


def ipv6_parts(text: str, numbers: Numbers) -> tuple[str, str, str, int | None, int] | None:
    """(head, name, address, route domain, port) of an IPv6 member name with a numeric
    port (2001:db8::5.80, 2001:db8::5%2.80) as LtmPath splits it, the address in its
    usual form; head is the text before the port.  None for other forms."""
    found = _IPV6_MEMBER.fullmatch(text)
    if found is None:
        return None
    head, name, rd_text, port_text = found.groups()
    port = numbers[port_text]
    if port is None:
        return None
    try:
        address = inet_ntop(AF_INET6, inet_pton(AF_INET6, name))
    except (OSError, ValueError):
        return None
    return head, name, address, None if rd_text is None else numbers[rd_text], port


# Address lines that hold no address: none written, or the word "none".
_NO_ADDRESS = frozenset(("", "none"))


def path_parts(path: Any) -> tuple[str, str, int | None, int | None]:
    """(name, address or "", route domain, port) of an LtmPath; a path without a name
    part (blank text, say) gives ("", "", None, None) instead of an error."""
    try:
        return path.name(), path.address() or "", path.rd(), path.port()
    except RuntimeError:
        return "", "", None, None


def address_line(text: str, numbers: Numbers) -> tuple[str, int | None]:
    """The address and route domain of a member's address line: "10.0.0.1%2" ->
    ("10.0.0.1", 2); ("", None) when it holds no address (a node name, "none")."""
    if text in _NO_ADDRESS:
        return "", None
    found = _ADDRESS_LINE.fullmatch(text)
    if found is not None:
        address, rd_text = found.groups()
        return address, None if rd_text is None else numbers[rd_text]
    _, address, rd, _ = path_parts(lbconf.LtmPath(text))
    return address, rd


def tables(ltm: Any, source: str = "") -> dict[str, list[dict[str, Any]]]:
    """Flat rows of a configuration, per table (`TABLES`), columns as in `COLUMNS`.

    ltm: an `lbconf.LTM`.  source: the text of the `source` column that starts every
    row ("" by default): a file name, say, so that rows of many files can share a
    table.

    partitions       name, default_route_domain (int), description.
    virtual_servers  full_path; partition and name (the path without the partition,
                     folders kept); destination as written and split into
                     destination_address, destination_port (int, 0 when none) and
                     destination_route_domain (int: the one written after "%", else
                     the partition's default route domain); pool resolved to the
                     pool's full path ("" when none) and pool_found (whether the
                     configuration holds it); snat_type ("automap", "snat", "none" or
                     ""), snat_pool (full path); source_address (the record's
                     `source`: the client address filter); profiles (all),
                     profiles_clientside and profiles_serverside (by context); rules,
                     vlans, policies and security_log_profiles as space-separated
                     words; the rest as in the record, None shown as "".
    pools            full_path, partition, name, description, lb_mode, monitor,
                     min_active_members, member_count.
    pool_members     pool (the pool's full path); name as read (`10.0.0.1%2:80`,
                     `web1:http`); node (the name without route domain and port);
                     address (the IP address from the member's address line, else
                     from its name, else ""); route_domain (int: written after "%",
                     else the pool partition's default route domain); port (int,
                     service names resolved, 0 when none); destination (the address
                     line as read); ratio, priority_group, session, state, monitor,
                     fqdn_name, fqdn_autopopulate.
    snat_pools       full_path, partition, name, members (space-separated),
                     member_count.
    """
    if not isinstance(ltm, lbconf.LTM):
        raise TypeError(f"tables() needs an lbconf.LTM, not {type(ltm).__name__}")
    # The rows hold no reference cycles, so the cyclic collector has nothing to find
    # while they are built; left on, it walks the growing lists again and again (about
    # a tenth of the time on large configurations).
    collecting = gc.isenabled()
    gc.disable()
    try:
        return build(ltm, source)
    finally:
        if collecting:
            gc.enable()


def build(ltm: Any, source: str) -> dict[str, list[dict[str, Any]]]:
    partitions = ltm.partitions
    default_rd = {p.name: p.rd for p in partitions}
    partition_rows = [{"source": source, "name": p.name, "default_route_domain": p.rd,
                       "description": p.description} for p in partitions]
    numbers = Numbers()
    pool_rows, member_rows = pool_and_member_rows(ltm.pools, source, default_rd, numbers)
    pool_paths = {row["full_path"] for row in pool_rows}
    return {"partitions": partition_rows,
            "virtual_servers": virtual_server_rows(ltm.virtual_servers, source, default_rd, pool_paths,
                                                   numbers),
            "pools": pool_rows, "pool_members": member_rows,
            "snat_pools": snat_pool_rows(ltm.snat_pools, source)}


class MemberRow:
    """A pool member's row while it is filled in: the row handed out is the instance's
    `__dict__`, a plain dict with the columns in the order they are assigned (that of
    COLUMNS["pool_members"]), and the instance is dropped.  As every row assigns the
    same attributes in the same order, CPython's key-sharing instance dictionaries
    keep one table of keys for all of them and each row holds only its values: less
    than half the memory of a dict display with the same keys, and about half the
    time to build and to free, at one row per member of the configuration.  (A
    virtual server's 30 columns are more than a shared table takes.)"""

    source: str
    pool: str
    name: str
    node: str
    address: str
    route_domain: int
    port: int
    destination: str
    ratio: int
    priority_group: int
    session: str
    state: str
    monitor: str
    fqdn_name: str
    fqdn_autopopulate: str


class PoolRow:
    """A pool's row while it is filled in, made as MemberRow's are (COLUMNS["pools"])."""

    source: str
    full_path: str
    partition: str
    name: str
    description: str
    lb_mode: str
    monitor: str
    min_active_members: int
    member_count: int


def pool_and_member_rows(pools: list[Any], source: str, default_rd: dict[str, int], numbers: Numbers
                         ) -> tuple[list[dict[str, Any]], list[dict[str, Any]]]:
    """The rows of the pools and those of their members.  The member loop runs once per
    member of the configuration, so it is written for speed: the common name forms
    are split inline from one regular expression match."""
    member_form = _MEMBER.fullmatch
    pool_rows = []
    member_rows = []
    for pool in pools:
        full = pool.get_full_path()  # always "/partition/name"
        cut = full.find("/", 1)
        part = full[1:cut]
        members = pool.members
        pool_row = PoolRow()
        pool_row.source = source
        pool_row.full_path = full
        pool_row.partition = part
        pool_row.name = full[cut + 1:]
        pool_row.description = pool.description
        pool_row.lb_mode = pool.lb_mode
        pool_row.monitor = pool.monitor
        pool_row.min_active_members = pool.min_active_members
        pool_row.member_count = len(members)
        pool_rows.append(pool_row.__dict__)
        rd_default = default_rd.get(part, 0)
        for m in members:
            text = m.name.val()
            destination = m.destination
            # head: the name without its port; name_address: the address in the name,
            # else "".  Most names are in a common form, split from one match.
            found = member_form(text)
            if found is not None:
                head, name_address, rd_text, node, port_text = found.groups()
                port = numbers[port_text]
                if name_address is None:  # web1:8080
                    head = node
                    name_address = ""
                    rd = None
                else:  # 10.0.0.1%2:80
                    node = name_address
                    rd = None if rd_text is None else numbers[rd_text]
            if found is None or port is None:
                parts = ipv6_parts(text, numbers)
                if parts is not None:
                    head, node, name_address, rd, port = parts
                else:
                    node, name_address, rd, port = path_parts(m.name)
                    head = None
            # Most often the address line is the name without its port.
            if destination == head:
                address = name_address
            else:
                address, line_rd = address_line(destination, numbers)
                if rd is None:
                    rd = line_rd
            row = MemberRow()
            row.source = source
            row.pool = full
            row.name = text
            row.node = node
            row.address = address or name_address
            row.route_domain = rd_default if rd is None else rd
            row.port = port or 0
            row.destination = destination
            row.ratio = m.ratio
            row.priority_group = m.priority_group
            row.session = m.session
            row.state = m.state
            row.monitor = m.monitor
            fqdn = m.fqdn
            row.fqdn_name = fqdn.name
            row.fqdn_autopopulate = fqdn.autopopulate
            member_rows.append(row.__dict__)
    return pool_rows, member_rows


def virtual_server_rows(virtual_servers: list[Any], source: str, default_rd: dict[str, int],
                        pool_paths: set[str], numbers: Numbers) -> list[dict[str, Any]]:
    """The rows of the virtual servers; pool_paths: the full paths of the pools, to
    resolve a pool named without partition and to fill in pool_found."""
    destination_form = _DESTINATION.fullmatch
    partition_prefix = _PARTITION.match
    rows = []
    for vs in virtual_servers:
        full = vs.name.val()
        if not full.startswith("/"):
            full = f"/{vs.partition or 'Common'}/{full}"
        cut = full.find("/", 1)
        part, short = (full[1:cut], full[cut + 1:]) if cut > 0 else ("", full[1:])
        dest = vs.destination
        dest_text = dest.val()
        found = destination_form(dest_text)
        if found is not None:
            dest_address, rd_text, port_text = found.groups()
            dest_port = numbers[port_text]
            if dest_address is None:  # a node name
                dest_address = ""
                dest_rd = None
            else:
                dest_rd = None if rd_text is None else numbers[rd_text]
        if found is None or dest_port is None:
            parts = None
            if (found := partition_prefix(dest_text)) is not None:
                parts = ipv6_parts(dest_text[found.end():], numbers)
            if parts is not None:
                _, _, dest_address, dest_rd, dest_port = parts
            else:
                _, dest_address, dest_rd, dest_port = path_parts(dest)
        pool_full = vs.pool.val()
        if pool_full and not pool_full.startswith("/"):
            in_folder = f"{full[:full.rfind('/')]}/{pool_full}"
            pool_full = in_folder if in_folder in pool_paths else f"/{part}/{pool_full}"
        snat = vs.snat
        snat_pool = snat.pool
        if snat_pool and not snat_pool.startswith("/"):
            snat_pool = f"/{part}/{snat_pool}"
        names, clientside, serverside = [], [], []
        for profile in vs.profiles:
            profile_name = profile.name
            names.append(profile_name)
            context = profile.context
            if context == "clientside":
                clientside.append(profile_name)
            elif context == "serverside":
                serverside.append(profile_name)
        vlans = vs.vlans
        rules = vs.rules
        logs = vs.security_log_profiles
        policies = [p[0] for p in policy_list] if (policy_list := vs.policies) else []
        # The lists become texts through words(), which only joins them when no item
        # of any of them is empty or holds a blank: checked once for all of them.
        join = " ".join if joined([*vlans, *names, *rules, *logs, *policies]) is not None else words
        rows.append({
            "source": source, "full_path": full, "partition": part, "name": short,
            "description": vs.description, "destination": dest_text,
            "destination_address": dest_address, "destination_port": dest_port or 0,
            "destination_route_domain": default_rd.get(part, 0) if dest_rd is None else dest_rd,
            "mask": vs.mask, "ip_protocol": vs.ip_protocol, "pool": pool_full,
            "pool_found": pool_full in pool_paths, "snat_type": snat.type_,
            "snat_pool": snat_pool, "source_address": vs.source,
            "translate_address": vs.translate_address, "translate_port": vs.translate_port,
            "vlans": join(vlans),
            "vlans_enabled": vs.vlans_enabled, "disabled": vs.disabled,
            "profiles": join(names),
            "profiles_clientside": join(clientside),
            "profiles_serverside": join(serverside),
            "rules": join(rules),
            "policies": join(policies),
            "security_log_profiles": join(logs),
            "fw_enforced_policy": vs.fw_enforced_policy or "",
            "creation_time": vs.creation_time or "",
            "last_modified_time": vs.last_modified_time or ""})
    return rows


def snat_pool_rows(snat_pools: list[Any], source: str) -> list[dict[str, Any]]:
    rows = []
    for sp in snat_pools:
        full = snat_pool_path(sp)
        addresses = sp.members
        rows.append({"source": source, "full_path": full, "partition": partition_of(full),
                     "name": name_part(full), "members": words(addresses),
                     "member_count": len(addresses)})
    return rows
