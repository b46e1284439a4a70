#!/usr/bin/env python3
"""Turns data/service-ports.tsv (name TAB port) into a C++ table, in file order."""
import sys
from pathlib import Path


def main(src: str, dst: str) -> None:
    rows = []
    seen = set()
    for n, line in enumerate(Path(src).read_text(encoding="ascii").splitlines(), 1):
        if not line.strip():
            continue
        name, port = line.split("\t")
        value = int(port)
        if name in seen or not 0 < value < 65535:
            raise SystemExit(f"{src}:{n}: bad or repeated entry {line!r}")
        seen.add(name)
        rows.append(f'    {{"{name}", {value}}},')
    out = Path(dst)
    out.parent.mkdir(parents=True, exist_ok=True)
    text = "// Generated from data/service-ports.tsv; do not edit.\n" + "\n".join(rows) + "\n"
    if not out.exists() or out.read_text() != text:
        out.write_text(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
