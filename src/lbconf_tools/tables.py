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
    if not items:
        return ""
    text = " ".join(items)
    # The common case at C speed: no item is empty or holds a blank.
    if text.count(" ") == len(items) - 1 and "" not in items and not _BLANK_BUT_SPACE.search(text):
        return text
    return " ".join(item if item and not _BLANK.search(item) else f'"{item}"' for item in items)


def split_route_domain(address: str) -> tuple[str, int | None]:
    """"10.0.0.1%2" -> ("10.0.0.1", 2); "10.0.0.1" -> ("10.0.0.1", None)."""
    at = address.find("%")
    if at < 0:
        return address, None
    digits = address[at + 1:]
    return address[:at], int(digits) if digits.isdigit() else None


# The common member name and address forms, split here rather than through LtmPath's
# methods (four calls per member): an IPv4 address, a route domain, a numeric port.
_IPV4_MEMBER = re.compile(r"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})(?:%(\d+))?:(\d+)")
_IPV4_DESTINATION = re.compile(r"/[^/%:\s]+/(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})(?:%(\d+))?:(\d+)")
_IPV4_ADDRESS = re.compile(r"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})(?:%(\d+))?")


def path_parts(path: Any) -> tuple[str, str, int | None, int | None]:
    """(name, address or "", route domain, port) of an LtmPath; a path without a name
    part (blank text, say) gives ("", "", None, None) instead of an error."""
    try:
        return path.name(), path.address() or "", path.rd(), path.port()
    except RuntimeError:
        return "", "", None, None


def address_part(text: str) -> str:
    """The address of a member's address line ("10.0.0.1%2" -> "10.0.0.1"), "" when it
    holds none (a node name, "none")."""
    m = _IPV4_ADDRESS.fullmatch(text)
    if m is not None:
        return m.group(1)
    return path_parts(lbconf.LtmPath(text))[1] if text else ""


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
    out: dict[str, list[dict[str, Any]]] = {}

    out["partitions"] = [{"source": source, "name": p.name, "default_route_domain": p.rd,
                          "description": p.description} for p in partitions]

    pools = ltm.pools
    pool_rows = []
    member_rows = []
    ipv4_member, ipv4_address = _IPV4_MEMBER.fullmatch, _IPV4_ADDRESS.fullmatch
    for pool in pools:
        full = pool.get_full_path()  # always "/partition/name"
        cut = full.find("/", 1)
        part = full[1:cut]
        members = pool.members
        pool_rows.append({"source": source, "full_path": full, "partition": part,
                          "name": full[cut + 1:], "description": pool.description,
                          "lb_mode": pool.lb_mode, "monitor": pool.monitor,
                          "min_active_members": pool.min_active_members,
                          "member_count": len(members)})
        rd_default = default_rd.get(part, 0)
        for m in members:
            text = m.name.val()
            destination = m.destination
            # The common forms are split here, the others by LtmPath's methods.  Most
            # often the name is the address line and a port: 10.0.0.1%2 -> 10.0.0.1%2:80.
            head, colon, port_text = text.rpartition(":")
            port: int | None
            if (head == destination and port_text.isascii() and port_text.isdigit()
                    and (found := ipv4_address(destination)) is not None
                    and (port := int(port_text)) <= 65535):
                node, rd_text = found.groups()
                address = name_address = node
                rd = None if rd_text is None else int(rd_text)
            else:
                if (found := ipv4_member(text)) is not None and int(found.group(3)) <= 65535:
                    node, rd_text, port_text = found.groups()
                    name_address = node
                    rd = None if rd_text is None else int(rd_text)
                    port = int(port_text)
                else:
                    node, name_address, rd, port = path_parts(m.name)
                # The address line on its own.
                found = ipv4_address(destination)
                if found is not None:
                    address, rd_text = found.groups()
                    if rd is None and rd_text is not None:
                        rd = int(rd_text)
                else:
                    address = address_part(destination)
                    if rd is None:
                        rd = split_route_domain(destination)[1]
            fqdn = m.fqdn
            member_rows.append({
                "source": source, "pool": full, "name": text, "node": node,
                "address": address or name_address,
                "route_domain": rd_default if rd is None else rd,
                "port": port or 0, "destination": destination, "ratio": m.ratio,
                "priority_group": m.priority_group, "session": m.session, "state": m.state,
                "monitor": m.monitor, "fqdn_name": fqdn.name,
                "fqdn_autopopulate": fqdn.autopopulate})
    pool_paths = {row["full_path"] for row in pool_rows}

    vs_rows = []
    ipv4_destination = _IPV4_DESTINATION.fullmatch
    for vs in ltm.virtual_servers:
        full = vs.name.val()
        if not full.startswith("/"):
            full = f"/{vs.partition or 'Common'}/{full}"
        cut = full.find("/", 1)
        part, short = (full[1:cut], full[cut + 1:]) if cut > 0 else ("", full[1:])
        dest = vs.destination
        dest_text = dest.val()
        found = ipv4_destination(dest_text)
        if found is not None and int(found.group(3)) <= 65535:
            dest_address, rd_text, port_text = found.groups()
            dest_rd = None if rd_text is None else int(rd_text)
            dest_port: int | None = int(port_text)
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
        policies = vs.policies
        vs_rows.append({
            "source": source, "full_path": full, "partition": part, "name": short,
            "description": vs.description, "destination": dest_text,
            "destination_address": dest_address, "destination_port": dest_port or 0,
            "destination_route_domain": default_rd.get(part, 0) if dest_rd is None else dest_rd,
            "mask": vs.mask, "ip_protocol": vs.ip_protocol, "pool": pool_full,
            "pool_found": pool_full in pool_paths, "snat_type": snat.type_,
            "snat_pool": snat_pool, "source_address": vs.source,
            "translate_address": vs.translate_address, "translate_port": vs.translate_port,
            "vlans": words(vs.vlans), "vlans_enabled": vs.vlans_enabled,
            "disabled": vs.disabled, "profiles": words(names),
            "profiles_clientside": words(clientside) if clientside else "",
            "profiles_serverside": words(serverside) if serverside else "",
            "rules": words(vs.rules),
            "policies": words([p[0] for p in policies]) if policies else "",
            "security_log_profiles": words(vs.security_log_profiles),
            "fw_enforced_policy": vs.fw_enforced_policy or "",
            "creation_time": vs.creation_time or "",
            "last_modified_time": vs.last_modified_time or ""})
    out["virtual_servers"] = vs_rows
    out["pools"] = pool_rows
    out["pool_members"] = member_rows

    snat_rows = []
    for sp in ltm.snat_pools:
        full = snat_pool_path(sp)
        addresses = sp.members
        snat_rows.append({"source": source, "full_path": full, "partition": partition_of(full),
                          "name": name_part(full), "members": words(addresses),
                          "member_count": len(addresses)})
    out["snat_pools"] = snat_rows
    return {kind: out[kind] for kind in TABLES}
