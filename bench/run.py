#!/usr/bin/env python3
"""Benchmarks of lbconf, each a ratio against a peer measured in the same run.

Run with lbconf installed (`make bench`, or `.venv/bin/python bench/run.py`).  Inputs
are written by bench/gen_config.py into bench/.cache/ and reused while the generator
is unchanged.  Every row is one operation; a row whose lbconf attribute does not exist
yet is listed as skipped, and a row whose operation raises is listed with the error, so
the table can be printed at any stage of the module.

To add a row, write a function `row_xxx(ctx) -> list[Result]` and add a `Row` to
`ROWS` naming the lbconf attributes it needs (dotted, e.g. "LTM.to_json").
"""
from __future__ import annotations

import argparse
import gc
import json
import os
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

HERE = Path(__file__).resolve().parent
CACHE = HERE / ".cache"
sys.path.insert(0, str(HERE))

import gen_config  # noqa: E402

try:
    import lbconf
except ImportError as exc:  # the table still says why every row is skipped
    lbconf = None
    IMPORT_ERROR = f"import lbconf failed: {exc}"
else:
    IMPORT_ERROR = ""

# A run slower than this makes the remaining repeats of that measurement fewer.
SLOW_SECONDS = 3.0
SLOW_REPEATS = 3


# ---------------------------------------------------------------- measurement


@dataclass
class Result:
    operation: str
    lbconf: str = ""
    peer_name: str = ""
    peer: str = ""
    ratio: float | None = None
    target: float | None = None  # the ratio must be at most this
    note: str = ""

    @property
    def met(self) -> str:
        if self.ratio is None or self.target is None:
            return "—"
        return "yes" if self.ratio <= self.target else "NO"


@dataclass
class Ctx:
    size_mb: float
    seed: int
    repeats: int
    pool_members: list[int]
    virtual_lines: list[int]
    format_size_mb: float = 10.0
    paths: int = 1_000_000
    texts: dict[str, tuple[str, dict]] = field(default_factory=dict)
    cache: dict[str, object] = field(default_factory=dict)

    # Each input is a text and its counts, kept in a file that the *_path methods name
    # (for measurements in a fresh process, which read the file themselves).
    def config(self, size_mb: float) -> tuple[str, dict]:
        return self._load(self.config_path(size_mb), lambda: gen_config.whole_config(size_mb, self.seed))

    def pool(self, members: int) -> tuple[str, dict]:
        return self._load(self.pool_path(members), lambda: gen_config.one_pool(members, self.seed))

    def virtual(self, lines: int) -> tuple[str, dict]:
        return self._load(self.virtual_path(lines), lambda: gen_config.one_virtual(lines, self.seed))

    def config_path(self, size_mb: float) -> Path:
        return CACHE / f"config-{size_mb:g}mb-seed{self.seed}.conf"

    def pool_path(self, members: int) -> Path:
        return CACHE / f"pool-{members}-seed{self.seed}.conf"

    def virtual_path(self, lines: int) -> Path:
        return CACHE / f"virtual-{lines}-seed{self.seed}.conf"

    def _load(self, path: Path, make: Callable[[], tuple[str, dict]]) -> tuple[str, dict]:
        name = path.name
        if name in self.texts:
            return self.texts[name]
        counts_path = Path(str(path) + ".counts.json")
        fresh = (path.exists() and counts_path.exists()
                 and path.stat().st_mtime >= Path(gen_config.__file__).stat().st_mtime)
        if fresh:
            text = path.read_text(encoding="utf-8")
            counts = json.loads(counts_path.read_text(encoding="utf-8"))
        else:
            CACHE.mkdir(parents=True, exist_ok=True)
            text, counts = make()
            gen_config.write(text, counts, str(path))
        self.texts[name] = (text, counts)
        return text, counts


def timed_all(fns: list[Callable[[], object]], repeats: int) -> list[float]:
    """Median wall time of each function over `repeats` rounds.

    The functions run interleaved, one call of each per round, so that load from other
    processes falls on all of them alike and their ratios stay meaningful.  One untimed
    call of each comes first (it warms caches and builds what is built on first use).
    Each result is dropped after the clock has stopped.
    """
    slow = False
    for fn in fns:
        t0 = time.perf_counter()
        fn()
        slow = slow or time.perf_counter() - t0 > SLOW_SECONDS
    if slow:
        repeats = min(repeats, SLOW_REPEATS)
    times: list[list[float]] = [[] for _ in fns]
    for _ in range(repeats):
        for fn, ts in zip(fns, times):
            gc.collect()
            t0 = time.perf_counter()
            result = fn()
            t1 = time.perf_counter()
            del result
            ts.append(t1 - t0)
    return [statistics.median(ts) for ts in times]


def fmt_time(t: float) -> str:
    if t >= 1:
        return f"{t:.2f} s"
    if t >= 1e-3:
        return f"{t * 1e3:.1f} ms"
    return f"{t * 1e6:.0f} µs"


def mb(n: int) -> str:
    return f"{n / 1e6:.1f} MB"


def per_byte(t: float, n: int) -> str:
    return f"{t / n * 1e9:.2f} ns/B"


# ---------------------------------------------------------------- rows


def check_counts(ltm: object, counts: dict) -> str:
    """Compare what LTM found with what the generator wrote; '' when they agree."""
    found = {k: len(getattr(ltm, k)) for k in ("partitions", "virtual_servers", "pools", "snat_pools")}
    want = {k: counts[k] for k in found}
    if found != want:
        return f"found {found}, generator wrote {want}"
    return ""


def row_ltm_vs_count(ctx: Ctx) -> list[Result]:
    text, counts = ctx.config(ctx.size_mb)
    data = text.encode("utf-8")
    n = len(data)
    t, t_peer = timed_all([lambda: lbconf.LTM(text), lambda: data.count(b"\n")], ctx.repeats)
    res = Result(f"LTM(text), whole configuration {mb(n)}", f"{fmt_time(t)} ({n / 1e6 / t:.0f} MB/s)",
                 'bytes.count(b"\\n") on the UTF-8 bytes', fmt_time(t_peer), t / t_peer, 25.0)
    try:
        res.note = check_counts(lbconf.LTM(text), counts)
    except AttributeError as exc:
        res.note = f"counts not checked: {exc}"
    return [res]


def parse_and_free(text: str) -> None:
    """LTM(text) with its result freed before the call returns (so both are timed)."""
    lbconf.LTM(text)


def row_ltm_free_vs_count(ctx: Ctx) -> list[Result]:
    text, _ = ctx.config(ctx.size_mb)
    data = text.encode("utf-8")
    n = len(data)
    t, t_peer = timed_all([lambda: parse_and_free(text), lambda: data.count(b"\n")], ctx.repeats)
    return [Result(f"LTM(text) and freeing the result, whole configuration {mb(n)}", fmt_time(t),
                   'bytes.count(b"\\n") on the UTF-8 bytes', fmt_time(t_peer), t / t_peer, 2.0)]


def row_ltm_free_vs_parse(ctx: Ctx) -> list[Result]:
    text, _ = ctx.config(ctx.size_mb)
    n = len(text.encode("utf-8"))
    parse: list[float] = []
    free: list[float] = []
    lbconf.LTM(text)  # warm-up
    for _ in range(ctx.repeats):
        gc.collect()
        t0 = time.perf_counter()
        ltm = lbconf.LTM(text)
        t1 = time.perf_counter()
        del ltm
        t2 = time.perf_counter()
        parse.append(t1 - t0)
        free.append(t2 - t1)
    ratios = [f / p for f, p in zip(free, parse)]
    return [Result(f"freeing an LTM ({mb(n)} configuration)", fmt_time(statistics.median(free)),
                   "LTM(text) that made it", fmt_time(statistics.median(parse)), statistics.median(ratios),
                   0.05, "each run times the parse and then the del of its result; median of the runs' ratios")]


def row_ltm_scaling(ctx: Ctx) -> list[Result]:
    sizes = (ctx.size_mb / 4, ctx.size_mb / 2, ctx.size_mb)
    texts = [ctx.config(s)[0] for s in sizes]
    nbytes = [len(t.encode("utf-8")) for t in texts]
    times = timed_all([lambda t=t: parse_and_free(t) for t in texts], ctx.repeats)
    kept = times_keeping_memory("LTM", [ctx.config_path(s) for s in sizes], ctx.repeats)
    return [Result(f"LTM(text) and freeing it at 4x size ({mb(nbytes[2])}) vs 1x",
                   fmt_time(times[2]), f"the same at 1x ({mb(nbytes[0])})", fmt_time(times[0]),
                   times[2] / times[0], 4.4,
                   f"2x ({mb(nbytes[1])}): {fmt_time(times[1])}; per byte "
                   f"{per_byte(times[0], nbytes[0])} / {per_byte(times[1], nbytes[1])} / "
                   f"{per_byte(times[2], nbytes[2])}; with the allocator keeping its memory "
                   f"{' / '.join(fmt_time(t) for t in kept)}, 4x/1x {kept[2] / kept[0]:.2f}")]


def run_probe(name: str, script: str, args: list[object], env: dict[str, str] | None = None):
    """Runs a measurement in a fresh interpreter and gives the JSON it prints."""
    proc = subprocess.run([sys.executable, "-c", script, *map(str, args)], capture_output=True, text=True,
                          env=dict(os.environ, **env) if env else None, check=False)
    if proc.returncode != 0:
        tail = (proc.stderr.strip().splitlines() or ["no output"])[-1]
        raise RuntimeError(f"{name} probe failed: {tail}")
    return json.loads(proc.stdout)


MEMORY_PROBE = r"""
import json, os, sys
import lbconf

def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    raise SystemExit("no " + key + " in /proc/self/status")

path, cls = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    text = f.read()
try:  # restart the peak at the current size, so reading the file does not count
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    reset = True
except OSError:
    reset = False
before = status("VmHWM") if reset else status("VmRSS")
obj = getattr(lbconf, cls)(text)
after = status("VmHWM")
print(json.dumps({"before": before, "after": after, "reset": reset,
                  "text_bytes": os.path.getsize(path)}))
"""


def row_ltm_memory(ctx: Ctx) -> list[Result]:
    ctx.config(ctx.size_mb)  # make sure the file exists
    m = run_probe("memory", MEMORY_PROBE, [ctx.config_path(ctx.size_mb), "LTM"])
    growth = m["after"] - m["before"]
    note = ("peak RSS after LTM(text) minus RSS before it, in a fresh process"
            if m["reset"] else "peak could not be reset: includes reading the file (upper bound)")
    return [Result("LTM(text) peak memory beyond the text", f"+{mb(growth)}",
                   "size of the text", mb(m["text_bytes"]), growth / m["text_bytes"], 0.5, note)]


# Settings under which glibc's allocator keeps freed memory in the process (no mapped
# chunks, no trimming): every run then works in pages the process already has.  The
# per-byte scaling rows are judged this way, because with the default settings a
# large block's storage comes fresh from the kernel on every run, and on the virtual
# machines measured here fresh pages cost more per page the larger the request (a
# 48 MB list of records is mapped anew each time; a 12 MB one is recycled from the
# heap).  Both figures are printed.
KEEP_MEMORY_ENV = {"MALLOC_MMAP_MAX_": "0", "MALLOC_TOP_PAD_": str(1 << 30),
                   "MALLOC_TRIM_THRESHOLD_": str(1 << 40)}

SCALING_PROBE = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import lbconf
from run import timed_all
cls, repeats, paths = getattr(lbconf, sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
texts = [open(p, encoding="utf-8").read() for p in paths]
def made_and_freed(t):
    cls(t)
op = made_and_freed if sys.argv[2] == "LTM" else cls  # LTM rows count the free too
print(json.dumps(timed_all([lambda t=t: op(t) for t in texts], repeats)))
"""


def times_keeping_memory(cls_name: str, paths: list[Path], repeats: int) -> list[float]:
    return run_probe("scaling", SCALING_PROBE, [HERE, cls_name, repeats, *paths], KEEP_MEMORY_ENV)


def scaling(ctx: Ctx, label: str, make: Callable[[int], tuple[str, dict]], sizes: list[int],
            op: Callable[[str], object], unit: str, path_of: Callable[[int], Path]) -> tuple[list[Result], str]:
    texts = [make(n)[0] for n in sizes]
    nbytes = [len(t.encode("utf-8")) for t in texts]
    times = timed_all([lambda t=t: op(t) for t in texts], ctx.repeats)
    kept = times_keeping_memory(op.__name__, [path_of(n) for n in sizes], ctx.repeats)
    rows = []
    for how, ts, target in (("allocator keeping its memory", kept, 1.1),
                            ("default allocator", times, None)):
        pb = [t / b for t, b in zip(ts, nbytes)]
        note = "; ".join(f"{n:,} {unit}: {fmt_time(t)}, {mb(b)}, {per_byte(t, b)}"
                         for n, t, b in zip(sizes, ts, nbytes))
        rows.append(Result(f"{label}, {sizes[-1]:,} {unit} vs {sizes[0]:,} (time per byte, {how})",
                           per_byte(ts[-1], nbytes[-1]), f"{sizes[0]:,} {unit}", per_byte(ts[0], nbytes[0]),
                           pb[-1] / pb[0], target, note))
    return rows, texts[-1]


# A one-block constructor and LTM(text) on the same text run the same grammar and
# conversion, so "no worse per byte" is a comparison of nearly equal times.  They are
# measured in a fresh process (in this one, the memory left by earlier rows was seen
# to favour one or the other by a few per cent), in alternating order round after
# round, and the ratio is the median of the rounds' own ratios; within 2% counts as
# no worse, the spread between runs of one and the same code on these machines.
SAME_CODE_SPREAD = 1.02

PAIRED_PROBE = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import lbconf
from run import paired_rounds
cls, path, rounds = getattr(lbconf, sys.argv[2]), sys.argv[3], int(sys.argv[4])
text = open(path, encoding="utf-8").read()
print(json.dumps(paired_rounds(lambda: cls(text), lambda: lbconf.LTM(text), rounds)))
"""


def paired_rounds(a: Callable[[], object], b: Callable[[], object], rounds: int) -> list[list[float]]:
    """[time of a, time of b] per round, the two run in alternating order."""
    pairs = []
    for i in range(rounds):
        if i % 2 == 0:
            ta, tb = timed_all([a, b], 1)
        else:
            tb, ta = timed_all([b, a], 1)
        pairs.append([ta, tb])
    return pairs


def same_text_vs_ltm(label: str, cls_name: str, path: Path, n: int, ctx: Ctx) -> Result:
    rounds = max(ctx.repeats, 11)
    pairs = run_probe("paired", PAIRED_PROBE, [HERE, cls_name, path, rounds])
    t = statistics.median(p[0] for p in pairs)
    t_ltm = statistics.median(p[1] for p in pairs)
    ratio = statistics.median(p[0] / p[1] for p in pairs)
    return Result(label, f"{fmt_time(t)} ({per_byte(t, n)})", "LTM(text), same text",
                  f"{fmt_time(t_ltm)} ({per_byte(t_ltm, n)})", ratio, SAME_CODE_SPREAD,
                  f"median of {rounds} paired rounds in alternating order, in a fresh process")


def row_pool_scaling(ctx: Ctx) -> list[Result]:
    rows, text = scaling(ctx, "Pool(text), one block", ctx.pool, ctx.pool_members, lbconf.Pool, "members",
                         ctx.pool_path)
    pool = lbconf.Pool(text)
    if hasattr(pool, "members") and len(pool.members) != ctx.pool_members[-1]:
        rows[0].note += f"; WRONG: {len(pool.members)} members read"
    return rows


def row_pool_vs_ltm(ctx: Ctx) -> list[Result]:
    text, _ = ctx.pool(ctx.pool_members[-1])
    n = len(text.encode("utf-8"))
    return [same_text_vs_ltm(f"Pool(text), {ctx.pool_members[-1]:,} members ({mb(n)})", "Pool",
                             ctx.pool_path(ctx.pool_members[-1]), n, ctx)]


def row_virtual_scaling(ctx: Ctx) -> list[Result]:
    rows, text = scaling(ctx, "Virtual(text), one block", ctx.virtual, ctx.virtual_lines,
                         lbconf.Virtual, "lines", ctx.virtual_path)
    vs = lbconf.Virtual(text)
    want = ctx.virtual(ctx.virtual_lines[-1])[1].get("rules")
    if hasattr(vs, "rules") and want is not None and len(vs.rules) != want:
        rows[0].note += f"; WRONG: {len(vs.rules)} rules read, {want} written"
    return rows


def row_virtual_vs_ltm(ctx: Ctx) -> list[Result]:
    text, _ = ctx.virtual(ctx.virtual_lines[-1])
    n = len(text.encode("utf-8"))
    return [same_text_vs_ltm(f"Virtual(text), {ctx.virtual_lines[-1]:,} lines ({mb(n)})", "Virtual",
                             ctx.virtual_path(ctx.virtual_lines[-1]), n, ctx)]


# ---------------------------------------------------------------- format rows
#
# Each compares one lbconf operation with a peer doing the same job on the same data,
# measured interleaved in one run.  The peers' data is the record's plain form read
# back from its JSON (lists, not tuples), which every peer can handle.


def format_data(ctx: Ctx):
    """The LTM record of the format-sized configuration and its plain form."""
    key = "__format_data__"
    if key not in ctx.cache:
        text, _ = ctx.config(ctx.format_size_mb)
        ltm = lbconf.LTM(text)
        ctx.cache[key] = (ltm, json.loads(ltm.to_json()))
    return ctx.cache[key]


def compare(label: str, ours: Callable[[], object], peer_name: str, peer: Callable[[], object],
            target: float, ctx: Ctx, size: int | None = None) -> Result:
    t, t_peer = timed_all([ours, peer], ctx.repeats)
    speed = f" ({size / 1e6 / t:.0f} MB/s)" if size else ""
    return Result(label, fmt_time(t) + speed, peer_name, fmt_time(t_peer), t / t_peer, target)


def row_json(ctx: Ctx) -> list[Result]:
    import orjson
    ltm, d = format_data(ctx)
    text = ltm.to_json()
    n = len(text.encode())
    return [
        compare(f"ltm.to_json() ({mb(n)} of JSON)", ltm.to_json, "orjson.dumps(d)",
                lambda: orjson.dumps(d), 1.0, ctx, n),
        compare("LTM.from_json(text)", lambda: lbconf.LTM.from_json(text), "orjson.loads(text)",
                lambda: orjson.loads(text), 1.0, ctx, n),
        compare("ltm.to_dict()", ltm.to_dict, "orjson.loads(ltm.to_json())",
                lambda: orjson.loads(ltm.to_json()), 1.0, ctx),
        compare("reading ltm.pools", lambda: ltm.pools, 'ltm.to_dict()["pools"]',
                lambda: ltm.to_dict()["pools"], 1.0, ctx),
    ]


# The ratios of reading ltm.pools and ltm.virtual_servers to converting the same list
# to dictionaries (ltm.to_dict()[key]), measured side by side when every read copied
# every record.  A read must now take at most 0.15 of that.
LIST_READ_BASELINE = {"pools": 0.073, "virtual_servers": 0.066}


def row_list_reads(ctx: Ctx) -> list[Result]:
    ltm, _ = format_data(ctx)
    rows = []
    for key, baseline in LIST_READ_BASELINE.items():
        t, t_peer = timed_all([lambda: getattr(ltm, key), lambda: ltm.to_dict()[key]], ctx.repeats)
        ratio = t / t_peer
        n = len(getattr(ltm, key))
        rows.append(Result(f"reading ltm.{key} ({n:,} records) against the copying read", fmt_time(t),
                           f"copying read: {baseline:.4f}x ltm.to_dict()[\"{key}\"]",
                           fmt_time(t_peer) + " (to_dict)", ratio / baseline if baseline else None, 0.15,
                           f"{ratio:.4f}x ltm.to_dict()[\"{key}\"] in this run"))
    return rows


def row_yaml(ctx: Ctx) -> list[Result]:
    import yaml
    ltm, d = format_data(ctx)
    text = ltm.to_yaml()
    n = len(text.encode())
    return [
        compare(f"ltm.to_yaml() ({mb(n)} of YAML)", ltm.to_yaml, "yaml.dump(d, Dumper=CSafeDumper)",
                lambda: yaml.dump(d, Dumper=yaml.CSafeDumper), 0.1, ctx, n),
        compare("LTM.from_yaml(text)", lambda: lbconf.LTM.from_yaml(text),
                "yaml.load(text, Loader=CSafeLoader)", lambda: yaml.load(text, Loader=yaml.CSafeLoader),
                0.2, ctx, n),
    ]


def row_toml(ctx: Ctx) -> list[Result]:
    import tomllib
    import tomli_w
    ltm, d = format_data(ctx)
    text = ltm.to_toml()
    n = len(text.encode())
    return [
        compare(f"ltm.to_toml() ({mb(n)} of TOML)", ltm.to_toml, "tomli_w.dumps(d)",
                lambda: tomli_w.dumps(d), 1 / 30, ctx, n),
        compare("LTM.from_toml(text)", lambda: lbconf.LTM.from_toml(text), "tomllib.loads(text)",
                lambda: tomllib.loads(text), 0.1, ctx, n),
    ]


PATH_PATTERN = (r"^(?:(?:/?)(?P<partition>[^/\\:%\s]+?)/)?(?:(?:/?)(?P<name>[^/\\:%\s]+))"
                r"(?:%(?P<rd>\d+)(?::?))?(?::?(?:(?P<port>\d+)|(?P<svc>\S+)))?$")


def row_path_port(ctx: Ctx) -> list[Result]:
    import regex
    rx = regex.compile(PATH_PATTERN)
    services = ["http", "https", "ssh", "domain", "ntp", "unknown-svc"]
    paths = [f"/Tenant{i % 50}/10.{i >> 16 & 255}.{i >> 8 & 255}.{i & 255}%{i % 7}:"
             + (str(i % 65536) if i % 3 else services[i % len(services)]) for i in range(ctx.paths)]
    LtmPath = lbconf.LtmPath
    return [compare(f"LtmPath(p).port() over {len(paths):,} paths",
                    lambda: [LtmPath(p).port() for p in paths], "regex-package match of the pattern",
                    lambda: [rx.match(p) for p in paths], 0.2, ctx)]


def against_ltm(operation: str, t: float, t_ltm: float, target: float, note: str = "") -> Result:
    """A row whose peer is LTM(text) on the same text."""
    return Result(operation, fmt_time(t), "LTM(text), same text", fmt_time(t_ltm), t / t_ltm, target, note)


def pickle_round_trip(ctx: Ctx, size_mb: float, repeats: int) -> Result:
    import pickle
    text, _ = ctx.config(size_mb)
    n = len(text.encode("utf-8"))
    ltm = lbconf.LTM(text)
    protocol = pickle.HIGHEST_PROTOCOL
    data = pickle.dumps(ltm, protocol=protocol)
    t, t_ltm, t_dump, t_load = timed_all([
        lambda: pickle.loads(pickle.dumps(ltm, protocol=protocol)), lambda: lbconf.LTM(text),
        lambda: pickle.dumps(ltm, protocol=protocol), lambda: pickle.loads(data)], repeats)
    note = f"{mb(len(data))} pickled; dumps {fmt_time(t_dump)}, loads {fmt_time(t_load)}"
    if pickle.loads(data).to_json() != ltm.to_json():
        note += "; WRONG: the configuration read back differs"
    return against_ltm(f"pickle.loads(pickle.dumps(ltm)), {mb(n)} configuration", t, t_ltm, 0.3, note)


def row_pickle(ctx: Ctx) -> list[Result]:
    # The records of the format rows' configuration, and of the whole one.  Each
    # measurement is short, so more rounds steady the medians.
    repeats = max(ctx.repeats, 9)
    return [pickle_round_trip(ctx, ctx.format_size_mb, repeats), pickle_round_trip(ctx, ctx.size_mb, repeats)]


# ---------------------------------------------------------------- inventory tools
#
# lbconf_tools.check and lbconf_tools.tables against LTM(text) on the same
# configuration, interleaved.  check reads the text itself (LTM included); tables is
# given the parsed configuration.


def row_check(ctx: Ctx) -> list[Result]:
    from lbconf_tools import check
    text, _ = ctx.config(ctx.size_mb)
    n = len(text.encode("utf-8"))
    t, t_ltm = timed_all([lambda: check(text), lambda: lbconf.LTM(text)], ctx.repeats)
    report = check(text)
    note = ("" if report.ok else
            f"WRONG: {len(report.findings)} findings on a generated configuration, first: "
            f"{report.findings[0]}")
    return [against_ltm(f"check(text), whole configuration {mb(n)} (LTM(text) included)", t, t_ltm, 3.0, note)]


def row_tables(ctx: Ctx) -> list[Result]:
    from lbconf_tools import tables
    text, counts = ctx.config(ctx.size_mb)
    n = len(text.encode("utf-8"))
    ltm = lbconf.LTM(text)
    t, t_ltm = timed_all([lambda: tables(ltm), lambda: lbconf.LTM(text)], ctx.repeats)
    rows = tables(ltm)
    sizes = {kind: len(r) for kind, r in rows.items()}
    note = (f"rows: {', '.join(f'{k} {v:,}' for k, v in sizes.items())}; "
            f"LTM(text) and tables together {(t + t_ltm) / t_ltm:.2f}x LTM(text)")
    if sizes["pool_members"] != counts["pool_members"]:
        note += f"; WRONG: {sizes['pool_members']} member rows, generator wrote {counts['pool_members']}"
    return [against_ltm(f"tables(ltm), every member's row, {mb(n)} configuration", t, t_ltm, 5.0, note)]


def row_to_conf(ctx: Ctx) -> list[Result]:
    from lbconf_tools import to_conf
    text, _ = ctx.config(ctx.size_mb)
    n = len(text.encode("utf-8"))
    ltm = lbconf.LTM(text)
    t, t_ltm = timed_all([lambda: to_conf(ltm), lambda: lbconf.LTM(text)], ctx.repeats)
    written = to_conf(ltm)
    note = f"{mb(len(written.encode('utf-8')))} written; the text is read back before it is returned"
    if lbconf.LTM(written).to_json() != ltm.to_json():
        note += "; WRONG: the text does not read back to the same records"
    return [against_ltm(f"to_conf(ltm), {mb(n)} configuration (read-back check included)", t, t_ltm, 2.0, note)]


def changed_copy(ltm: object, every: int = 100) -> object:
    """The configuration with one object in `every` of each list changed: pools get
    another monitor and lose a member, virtual servers another destination, SNAT pools
    and partitions another member or description."""
    d = ltm.to_dict()
    for i, pool in enumerate(d["pools"][::every]):
        pool["monitor"] = f"/Common/changed_{i}"
        if pool.get("members"):
            pool["members"].pop()
    for i, vs in enumerate(d["virtual_servers"][::every]):
        vs["destination"] = f"/Common/10.255.{i // 250}.{i % 250}:80"
    for snat in d["snat_pools"][::every]:
        snat["members"] = snat["members"][1:]
    for part in d["partitions"][1::every]:
        part["description"] = "changed"
    return lbconf.LTM.from_json(json.dumps(d))


def row_diff(ctx: Ctx) -> list[Result]:
    from lbconf_tools import diff
    text, _ = ctx.config(ctx.size_mb)
    n = len(text.encode("utf-8"))
    old = lbconf.LTM(text)
    new = changed_copy(old)

    def read_both() -> object:
        return lbconf.LTM(text), lbconf.LTM(text)

    t, t_read = timed_all([lambda: diff(old, new), read_both], ctx.repeats)
    changes = diff(old, new).changes
    objects = sum(len(getattr(old, k)) for k in ("partitions", "virtual_servers", "pools", "snat_pools"))
    note = f"{len(changes):,} of {objects:,} objects changed"
    return [Result(f"diff(old, new), two {mb(n)} configurations, 1% of objects changed", fmt_time(t),
                   "LTM(text) of both texts", fmt_time(t_read), t / t_read, 3.0, note)]


@dataclass
class Row:
    name: str
    requires: tuple[str, ...]
    run: Callable[[Ctx], list[Result]]


ROWS = [
    Row("LTM(text) vs bytes.count", ("LTM",), row_ltm_vs_count),
    Row("LTM(text) and free vs bytes.count", ("LTM",), row_ltm_free_vs_count),
    Row("LTM free vs parse", ("LTM",), row_ltm_free_vs_parse),
    Row("LTM(text) scaling", ("LTM",), row_ltm_scaling),
    Row("LTM(text) memory", ("LTM",), row_ltm_memory),
    Row("Pool(text) scaling", ("Pool",), row_pool_scaling),
    Row("Pool(text) vs LTM(text)", ("Pool", "LTM"), row_pool_vs_ltm),
    Row("Virtual(text) scaling", ("Virtual",), row_virtual_scaling),
    Row("Virtual(text) vs LTM(text)", ("Virtual", "LTM"), row_virtual_vs_ltm),
    Row("JSON and dicts", ("LTM.to_json", "LTM.from_json", "LTM.to_dict"), row_json),
    Row("list reads", ("LTM",), row_list_reads),
    Row("YAML", ("LTM.to_yaml", "LTM.from_yaml"), row_yaml),
    Row("TOML", ("LTM.to_toml", "LTM.from_toml"), row_toml),
    Row("LtmPath.port", ("LtmPath",), row_path_port),
    Row("pickle", ("LTM",), row_pickle),
    Row("check (lbconf_tools)", ("LTM",), row_check),
    Row("tables (lbconf_tools)", ("LTM",), row_tables),
    Row("to_conf (lbconf_tools)", ("LTM",), row_to_conf),
    Row("diff (lbconf_tools)", ("LTM",), row_diff),
]


def missing(requires: tuple[str, ...]) -> str:
    if lbconf is None:
        return IMPORT_ERROR
    for dotted in requires:
        obj = lbconf
        for part in dotted.split("."):
            if not hasattr(obj, part):
                return f"lbconf.{dotted} not available"
            obj = getattr(obj, part)
    return ""


# ---------------------------------------------------------------- table


def cell(s: str) -> str:
    return s.replace("|", "\\|")


def print_table(results: list[Result]) -> None:
    print("| operation | lbconf | compared with | peer time | ratio | target | met |")
    print("|---|---|---|---|---|---|---|")
    for r in results:
        ratio = "—" if r.ratio is None else f"{r.ratio:.2f}"
        target = "—" if r.target is None else f"≤ {r.target:.3g}"
        print(f"| {cell(r.operation)} | {cell(r.lbconf)} | {cell(r.peer_name)} | {cell(r.peer)} "
              f"| {ratio} | {target} | {r.met} |")
    notes = [(i, r.note) for i, r in enumerate(results, 1) if r.note]
    if notes:
        print()
        for i, note in notes:
            print(f"- {results[i - 1].operation}: {note}")


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description="lbconf benchmarks (ratios against peers in one run)")
    ap.add_argument("--size-mb", type=float, default=None,
                    help="size of the whole configuration (default 50; 2 with --quick)")
    ap.add_argument("--format-size-mb", type=float, default=None,
                    help="size of the configuration whose records the format rows convert (default 10)")
    ap.add_argument("--quick", action="store_true", help="small sizes and one repeat, for smoke tests")
    ap.add_argument("--repeats", type=int, default=None, help="runs per measurement, median taken (default 5)")
    ap.add_argument("--seed", type=int, default=1, help="generator seed (default 1)")
    ap.add_argument("--only", default="", help="run only rows whose name contains this text")
    args = ap.parse_args(argv)

    if args.quick:
        ctx = Ctx(size_mb=args.size_mb or 2.0, seed=args.seed, repeats=args.repeats or 1,
                  pool_members=[5_000, 10_000, 20_000], virtual_lines=[5_000, 20_000],
                  format_size_mb=args.format_size_mb or 1.0, paths=20_000)
    else:
        ctx = Ctx(size_mb=args.size_mb or 50.0, seed=args.seed, repeats=args.repeats or 5,
                  pool_members=[100_000, 200_000, 400_000], virtual_lines=[100_000, 400_000],
                  format_size_mb=args.format_size_mb or 10.0)

    where = getattr(lbconf, "__file__", None) or IMPORT_ERROR
    print(f"lbconf: {where}")
    print(f"Python {sys.version.split()[0]}, {os.cpu_count()} CPUs; median of {ctx.repeats} interleaved runs "
          f"(at most {SLOW_REPEATS} when one run takes over {SLOW_SECONDS:g} s); inputs in {CACHE}")
    print()

    results: list[Result] = []
    for row in ROWS:
        if args.only and args.only.lower() not in row.name.lower():
            continue
        why = missing(row.requires)
        if why:
            results.append(Result(row.name, "skipped", note=why))
            continue
        try:
            results.extend(row.run(ctx))
        except Exception as exc:  # one failing operation must not hide the others
            results.append(Result(row.name, "error", note=f"{type(exc).__name__}: {str(exc)[:200]}"))
        print(f"  done: {row.name}", file=sys.stderr, flush=True)
    print_table(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
