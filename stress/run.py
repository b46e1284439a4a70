#!/usr/bin/env python3
"""Repeats every public operation many times and fails when the process keeps growing.

    python stress/run.py [--rounds N] [--bound-mb M]

Each operation runs a warm-up batch, then N rounds; the resident size after the
warm-up is compared with the size at the end.  Memory that an operation leaks per
call shows up as growth proportional to N; the bound allows for allocator noise.
"""
from __future__ import annotations

import argparse
import copy
import pickle
import sys
import time
from pathlib import Path

import lbconf

ROOT = Path(__file__).resolve().parent.parent
SAMPLE = (ROOT / "examples" / "sample.conf").read_text(encoding="utf-8")


def rss_kb() -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def expect(exc, fn):
    def run():
        try:
            fn()
        except exc:
            pass
        else:
            raise AssertionError(f"{fn} did not raise {exc.__name__}")
    return run


def operations():
    ltm = lbconf.LTM(SAMPLE)
    pool = ltm.pools[0]
    vs = ltm.virtual_servers[0]
    member = pool.members[0]
    profile = vs.profiles[0]
    snat_pool = ltm.snat_pools[0]
    part = ltm.partitions[0]
    path = lbconf.LtmPath("/Common/10.1.1.1%2:https")
    records = [ltm, pool, vs, member, member.fqdn, profile, vs.snat, snat_pool, part]
    texts = {type(r).__name__: (r.to_json(), r.to_yaml(), r.to_toml()) for r in records}
    pool_text = "ltm pool /Common/p {\n    members {\n        /Common/10.0.0.1:80 {\n            address 10.0.0.1\n        }\n    }\n}\n"

    ops = {
        "LTM(sample)": lambda: lbconf.LTM(SAMPLE),
        "Pool(text)": lambda: lbconf.Pool(pool_text),
        "Virtual(bad) raises": expect(RuntimeError, lambda: lbconf.Virtual("ltm virtual v { }")),
        "partition(bad rd) raises": expect(RuntimeError, lambda: lbconf.partition(
            "auth partition P {\n    default-route-domain x\n}")),
        "LtmPath methods": lambda: (path.val(), path.port(), path.rd(), path.partition("C"), path.name(),
                                    path.address(), path.full_path("C"), path.__eq__(path), len(path)),
        "LtmPath name() raises": expect(RuntimeError, lambda: lbconf.LtmPath("a b").name()),
        "attribute reads": lambda: (ltm.pools, vs.profiles, vs.policies, member.fqdn, vs.name, pool.members),
        "attribute writes": lambda: (setattr(vs, "vlans", ["a", "b"]), setattr(vs, "name", "/Common/x"),
                                     setattr(pool, "members", [member, member]), setattr(vs, "policies", [("p", ["x"])])),
        "settings writes": lambda: (setattr(member, "session", "user-disabled"),
                                    setattr(member, "fqdn", lbconf.MemberFqdn("a.example.test")),
                                    setattr(member.fqdn, "name", "b.example.test"), setattr(vs, "mask", "255.255.0.0")),
        "settings writes by the last holder": lambda: (
            setattr(lbconf.LTM(SAMPLE).pools[0].members[0], "state", "user-down"),
            setattr(lbconf.LTM(SAMPLE).pools[0].members[0].fqdn, "name", "c.example.test"),
            setattr(lbconf.LTM(SAMPLE).virtual_servers[0], "ip_protocol", "udp")),
        "refused writes": expect(TypeError, lambda: setattr(vs, "vlans", ["a", 1])),
        "argument errors": expect(TypeError, lambda: lbconf.Pool(1)),
        "str/repr": lambda: [(str(r), repr(r)) for r in records],
        "try_to_csv": lambda: (part.try_to_csv(), vs.snat.try_to_csv()),
        "try_to_csv refused": expect(ValueError, lambda: snat_pool.try_to_csv()),
    }
    for r in records:
        name = type(r).__name__
        cls = type(r)
        j, y, t = texts[name]
        ops[f"{name}.to_json/yaml/toml/dict"] = lambda r=r: (r.to_json(), r.to_yaml(), r.to_toml(), r.to_dict())
        ops[f"{name}.from_json/yaml/toml"] = lambda cls=cls, j=j, y=y, t=t: (
            cls.from_json(j), cls.from_yaml(y), cls.from_toml(t))
        ops[f"{name} reader errors"] = expect(RuntimeError, lambda cls=cls: cls.from_json('{"x":[1,2'))
        ops[f"{name} pickle/copy"] = lambda r=r: (pickle.loads(pickle.dumps(r)), copy.deepcopy(r))
    ops["LtmPath pickle/copy"] = lambda: (pickle.loads(pickle.dumps(path)), copy.deepcopy(path))
    state = pool.__reduce__()[1][0]
    ops["damaged pickle state raises"] = expect(ValueError, lambda: lbconf._from_state(state[:-1]))
    ops["yaml reader errors"] = expect(RuntimeError, lambda: lbconf.Pool.from_yaml("name: [a\n"))
    ops["toml reader errors"] = expect(RuntimeError, lambda: lbconf.Pool.from_toml("name = \n"))
    return ops


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rounds", type=int, default=100_000)
    ap.add_argument("--bound-mb", type=float, default=2.0, help="allowed growth per operation")
    args = ap.parse_args()

    failed = []
    for name, op in operations().items():
        for _ in range(max(1000, args.rounds // 20)):
            op()
        before = rss_kb()
        start = time.perf_counter()
        rounds = args.rounds if "LTM(sample)" not in name and "LTM." not in name else max(1, args.rounds // 20)
        for _ in range(rounds):
            op()
        growth_mb = (rss_kb() - before) / 1024
        status = "ok" if growth_mb <= args.bound_mb else "GROWS"
        if status != "ok":
            failed.append(name)
        print(f"{status:5} {name:40} {rounds:>7} calls  {time.perf_counter() - start:7.2f} s  "
              f"growth {growth_mb:+.2f} MB", flush=True)
    if failed:
        print("memory keeps growing in: " + ", ".join(failed))
        return 1
    print("no operation grows memory")
    return 0


if __name__ == "__main__":
    sys.exit(main())
