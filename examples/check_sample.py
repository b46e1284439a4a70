#!/usr/bin/env python3
"""Compare what lbconf.LTM finds in a configuration with a listing of expected objects.

    python examples/check_sample.py [sample.conf [sample.expected.json]]

Prints every difference and exits with status 1 when there is one.  Attributes that
the installed module does not offer yet are reported as unchecked, not as differences.
"""
from __future__ import annotations

import json
import sys
from pathlib import Path

import lbconf

HERE = Path(__file__).resolve().parent

problems: list[str] = []
unchecked: set[str] = set()


def read(obj: object, attr: str):
    """The attribute as plain Python data (paths as text), or KeyError when it is missing."""
    try:
        value = getattr(obj, attr)
    except AttributeError:
        unchecked.add(f"{type(obj).__name__}.{attr}")
        raise KeyError(attr) from None
    if type(value).__name__ == "LtmPath":
        return str(value)
    return value


def same(where: str, want, got) -> None:
    if want != got:
        problems.append(f"{where}: expected {want!r}, found {got!r}")


def compare_fields(where: str, obj: object, want: dict, fields: dict) -> None:
    """`fields` maps an expected key to a function that reads it from `obj`."""
    for key, expected in want.items():
        getter = fields.get(key)
        if getter is None:
            continue
        try:
            got = getter(obj)
        except KeyError:
            continue
        same(f"{where}.{key}", expected, got)


def simple(attr: str):
    return lambda o: read(o, attr)


def to_dict_key(key: str, default):
    def get(o):
        try:
            d = o.to_dict()
        except AttributeError:
            unchecked.add(f"{type(o).__name__}.to_dict")
            raise KeyError(key) from None
        return d.get(key, default)
    return get


PARTITION = {"name": simple("name"), "rd": simple("rd"), "description": simple("description")}

VIRTUAL = {k: simple(k) for k in (
    "name", "destination", "pool", "partition", "description", "ip_protocol", "mask", "source",
    "translate_address", "translate_port", "creation_time", "last_modified_time",
    "fw_enforced_policy", "disabled", "vlans_enabled", "vlans", "rules", "security_log_profiles")}
VIRTUAL["policies"] = lambda o: [entry[0] for entry in read(o, "policies")]
VIRTUAL["profiles"] = lambda o: [{"name": read(p, "name"), "context": read(p, "context")}
                                 for p in read(o, "profiles")]
VIRTUAL["snat"] = lambda o: {"type": read(read(o, "snat"), "type_"), "pool": read(read(o, "snat"), "pool")}

MEMBER = {k: simple(k) for k in ("name", "destination", "session", "state", "monitor", "ratio",
                                 "priority_group")}
MEMBER["fqdn"] = lambda m: {"autopopulate": read(read(m, "fqdn"), "autopopulate"),
                            "name": read(read(m, "fqdn"), "name")}

POOL = {k: simple(k) for k in ("name", "monitor", "description", "min_active_members", "lb_mode")}
POOL["partition"] = to_dict_key("partition", "Common")
POOL["member_count"] = lambda o: len(read(o, "members"))

SNAT_POOL = {k: simple(k) for k in ("name", "members", "partition")}


def main(argv: list[str]) -> int:
    conf = Path(argv[1]) if len(argv) > 1 else HERE / "sample.conf"
    expected = Path(argv[2]) if len(argv) > 2 else conf.with_suffix(".expected.json")
    want = json.loads(expected.read_text(encoding="utf-8"))
    ltm = lbconf.LTM(conf.read_text(encoding="utf-8"))

    for kind, count in want["counts"].items():
        same(f"count of {kind}", count, len(read(ltm, kind)))

    for kind, fields in (("partitions", PARTITION), ("virtual_servers", VIRTUAL),
                         ("snat_pools", SNAT_POOL), ("pools", POOL)):
        found = read(ltm, kind)
        for i, (w, obj) in enumerate(zip(want[kind], found)):
            where = f"{kind}[{i}] {w.get('name', '')}"
            compare_fields(where, obj, w, fields)
            if kind == "pools":
                members = read(obj, "members")
                for j, (wm, m) in enumerate(zip(w["members"], members)):
                    compare_fields(f"{where}.members[{j}]", m, wm, MEMBER)

    for p in problems:
        print("DIFFERENCE", p)
    if unchecked:
        print("unchecked (not available):", ", ".join(sorted(unchecked)))
    print(f"{len(problems)} difference(s); {ltm}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
