#!/usr/bin/env python3
"""Figures for the Dask recipe (lbconf_tools.cluster): serial vs a LocalCluster, and
what travels back from a worker, rows or an LTM.

    .venv/bin/python bench/dask_recipe.py [--files 8] [--size-mb 10] [--workers 2]

Needs dask[distributed] (the test extra installs it).  Inputs are generated into
bench/.cache/ with bench/gen_config.py.
"""
from __future__ import annotations

import argparse
import os
import pickle
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gen_config  # noqa: E402
from gen_config import clock  # noqa: E402

import lbconf  # noqa: E402
from lbconf_tools import tables  # noqa: E402
from lbconf_tools.cluster import inventory, inventory_file  # noqa: E402


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--files", type=int, default=8)
    ap.add_argument("--size-mb", type=float, default=10.0)
    ap.add_argument("--workers", type=int, default=2)
    args = ap.parse_args()
    from dask.distributed import Client, LocalCluster

    paths = [str(p) for p in gen_config.cached_configs(HERE / ".cache" / "dask", args.files,
                                                          args.size_mb)]
    total_mb = sum(os.path.getsize(p) for p in paths) / 1e6
    print(f"{args.files} files, {total_mb:.0f} MB in all, {os.cpu_count()} CPUs")

    serial, _ = clock(lambda: [inventory_file(p) for p in paths])
    print(f"serial inventory_file over all files: {serial:.2f} s")

    start_time, (cluster, client) = clock(lambda: (
        lambda c: (c, Client(c)))(LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                               processes=True, dashboard_address=":0",
                                               silence_logs=40)))
    try:
        print(f"LocalCluster of {args.workers} worker processes started in {start_time:.2f} s")
        first, _ = clock(lambda: inventory(client, paths))
        second, result = clock(lambda: inventory(client, paths))
        rows = sum(len(v) for v in result.tables.values())
        print(f"inventory on the cluster: {first:.2f} s (first run), {second:.2f} s (second); "
              f"{rows:,} rows")
    finally:
        client.close()
        cluster.close()

    # What one file's result weighs on the way back, and what the client then does.
    text = Path(paths[0]).read_text(encoding="utf-8")
    ltm = lbconf.LTM(text)
    rows_and_report = inventory_file(paths[0])
    for label, value in (("LTM", ltm), ("rows and report", rows_and_report)):
        dump_time, data = clock(lambda: pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL))
        load_time, back = clock(lambda: pickle.loads(data))
        extra = ""
        if label == "LTM":
            rows_time, _ = clock(lambda: tables(back, source=paths[0]))
            extra = f"; tables() on the client then {rows_time * 1000:.0f} ms"
        print(f"one {args.size_mb:g} MB file as {label}: {len(data) / 1e6:.1f} MB pickled, "
              f"dumps {dump_time * 1000:.0f} ms, loads {load_time * 1000:.0f} ms{extra}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
