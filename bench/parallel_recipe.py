#!/usr/bin/env python3
"""Figures for the README's recipe "Many configurations in parallel": a plain loop
against ProcessPoolExecutor.map over the same files, each file read into an LTM that
the pool's workers pickle back to the parent.

    .venv/bin/python bench/parallel_recipe.py [--files 200] [--size-mb 0.25] [--rounds 3]

Inputs are generated into bench/.cache/ with bench/gen_config.py.  Every round runs
both, alternating which goes first; the pool is started inside the timed part, as the
recipe does.  For comparison the workers also send each configuration back as its
JSON text, read in the parent.  Also prints what one LTM costs to pickle and unpickle.
"""
from __future__ import annotations

import argparse
import concurrent.futures
import os
import pathlib
import pickle
import statistics
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gen_config  # noqa: E402
from gen_config import clock  # noqa: E402

import lbconf  # noqa: E402


def read(path):
    return path.name, lbconf.LTM(path.read_text(encoding="utf-8"))


def read_as_json(path):
    return path.name, lbconf.LTM(path.read_text(encoding="utf-8")).to_json()


def plain_loop(paths):
    return dict(read(p) for p in paths)


def process_pool(paths, chunksize=1):
    with concurrent.futures.ProcessPoolExecutor() as pool:
        return dict(pool.map(read, paths, chunksize=chunksize))


def process_pool_json(paths):
    # The configurations travel as their JSON text and are read back in the parent.
    with concurrent.futures.ProcessPoolExecutor() as pool:
        return {name: lbconf.LTM.from_json(text) for name, text in pool.map(read_as_json, paths)}


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--files", type=int, default=200)
    ap.add_argument("--size-mb", type=float, default=0.25)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()

    paths = gen_config.cached_configs(HERE / ".cache" / "parallel", args.files, args.size_mb)
    total_mb = sum(p.stat().st_size for p in paths) / 1e6
    print(f"{len(paths)} files, {total_mb:.0f} MB in all, {os.cpu_count()} CPUs, "
          f"median of {args.rounds} rounds")
    ways = {"plain loop": plain_loop, "ProcessPoolExecutor.map": process_pool,
            "ProcessPoolExecutor.map, chunksize=8": lambda ps: process_pool(ps, 8),
            "ProcessPoolExecutor.map, JSON text back": process_pool_json}
    times = {name: [] for name in ways}
    for r in range(args.rounds):
        order = list(ways.items())
        if r % 2:
            order.reverse()
        for name, fn in order:
            t, configs = clock(lambda: fn(paths))
            assert len(configs) == len(paths)
            times[name].append(t)
            del configs
    base = statistics.median(times["plain loop"])
    for name, ts in times.items():
        t = statistics.median(ts)
        print(f"{name:41s} {t:6.2f} s  ({t / base:.2f}x the plain loop; runs "
              f"{', '.join(f'{x:.2f}' for x in ts)})")

    ltm = read(paths[0])[1]
    data = pickle.dumps(ltm, protocol=pickle.HIGHEST_PROTOCOL)
    reps = 50
    dump, _ = clock(lambda: [pickle.dumps(ltm, protocol=pickle.HIGHEST_PROTOCOL) for _ in range(reps)])
    load, _ = clock(lambda: [pickle.loads(data) for _ in range(reps)])
    parse, _ = clock(lambda: [lbconf.LTM(paths[0].read_text(encoding="utf-8")) for _ in range(reps)])
    text = ltm.to_json()
    to_json, _ = clock(lambda: [ltm.to_json() for _ in range(reps)])
    from_json, _ = clock(lambda: [lbconf.LTM.from_json(text) for _ in range(reps)])
    print(f"one file's LTM: {len(data) / 1e3:.0f} kB pickled, dumps {dump / reps * 1e3:.2f} ms, "
          f"loads {load / reps * 1e3:.2f} ms, reading the file into LTM {parse / reps * 1e3:.2f} ms; "
          f"as JSON {len(text) / 1e3:.0f} kB, to_json {to_json / reps * 1e3:.2f} ms, "
          f"from_json {from_json / reps * 1e3:.2f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
