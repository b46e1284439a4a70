"""Reads the bundled sample configuration and shows what lbconf found in it.

    python examples/demo.py [CONFIG]
"""
import sys
import time
from pathlib import Path

import lbconf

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

pool = ltm.pools[0]
print(f"\npool {pool.name.val()}: partition {pool.get_partition()}, full path {pool.get_full_path('Common')}")
for member in pool.members:
    print(f"  member {member.name.val():<16} destination {member.destination:<16} ratio {member.ratio}")

vs = ltm.virtual_servers[0]
dest = vs.destination
print(f"\nvirtual server {vs.name.val()} listens on {dest.address()} port {dest.port()}"
      f" in partition {dest.partition()}")
