"""Reads the bundled sample configuration and shows what lbconf found in it.

    python examples/demo.py [CONFIG]
"""
import sys
import time
from pathlib import Path

import lbconf


def show_members(pool):
    print(f"\npool {pool.name.val()}: partition {pool.get_partition()}, full path {pool.get_full_path()}")
    print(f"  {'member':<24} {'port':>5}  {'destination':<20} ratio")
    for member in pool.members:
        port = member.name.port()  # None when the member's name holds no port
        print(f"  {member.name.val():<24} {'-' if port is None else port:>5}  {member.destination:<20} {member.ratio}")


path = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("sample.conf")
text = path.read_text(encoding="utf-8")

start = time.perf_counter()
ltm = lbconf.LTM(text)
elapsed = time.perf_counter() - start

print(f"{path.name}: {len(text.encode()):,} bytes, {text.count(chr(10)):,} lines, read in {elapsed * 1e3:.2f} ms")
print(ltm)
print()
print("partitions:", ", ".join(f"{p.name} (rd {p.rd})" for p in ltm.partitions))
for kind in ("virtual_servers", "pools", "snat_pools"):
    objects = getattr(ltm, kind)
    print(f"\nfirst of {len(objects)} {kind}: {objects[0]}")
    print("    " + objects[0].to_yaml().rstrip("\n").replace("\n", "\n    "))

show_members(ltm.pools[0])
# A pool that reaches one address on several ports, if the configuration has one.
for pool in ltm.pools[1:]:
    destinations = [m.destination for m in pool.members if m.destination != "none"]
    if len(set(destinations)) < len(destinations):
        show_members(pool)
        break

vs = ltm.virtual_servers[0]
dest = vs.destination
print(f"\nvirtual server {vs.name.val()} listens on {dest.address()} port {dest.port()}"
      f" in partition {dest.partition()}")
