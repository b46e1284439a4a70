#!/usr/bin/env python3
"""Runs the libFuzzer harnesses built by fuzz/build.mk and reports on each: executions,
coverage (edges, libFuzzer's `cov:`) at the start and the end of the run with the
first and last coverage lines, and every finding (its message and saved input).

    run.py BIN CORPUS WORK [--seconds N] [--jobs N] [HARNESS...]
    run.py BIN CORPUS WORK --check [HARNESS...]

BIN holds the harness binaries, CORPUS/<harness> their seeds (make_corpus.py); new
inputs go to WORK/found/<harness>, failing inputs to WORK/findings/, the full output
to WORK/logs/<harness>.log.  --check runs each harness once over its seeds without
mutation.  Exits 1 when any harness found something."""
import argparse
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
# Harness -> extra libFuzzer options.  Configuration texts: inputs up to 8 KiB (long
# enough for a walk to pass the 4 KiB after which SkipMemo settles the whole text)
# and the configuration's keywords; format texts: the records' keys.
CONFIG = ["-max_len=8192", f"-dict={HERE / 'config.dict'}"]
OPTIONS = {
    "fuzz_partition": CONFIG, "fuzz_snat_pool": CONFIG, "fuzz_pool": CONFIG, "fuzz_virtual": CONFIG,
    "fuzz_scan": CONFIG, "fuzz_skip": CONFIG,
    "fuzz_path": ["-max_len=256"],
    "fuzz_json": ["-max_len=8192", f"-dict={HERE / 'formats.dict'}"],
    "fuzz_yaml": ["-max_len=8192", f"-dict={HERE / 'formats.dict'}"],
    "fuzz_toml": ["-max_len=8192", f"-dict={HERE / 'formats.dict'}"],
    "fuzz_binary": ["-max_len=8192"],
}
FINDING = re.compile(r"invariant broken|ERROR: (?:AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:")


def environment():
    env = dict(os.environ)
    # The suite's sanitizer run preloads GCC's runtime for the interpreter; the
    # harnesses carry clang's own.
    for name in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        env.pop(name, None)
    env["UBSAN_OPTIONS"] = "print_stacktrace=1"
    return env


def command(binary, harness, corpus, work, seconds, check):
    seeds = str(corpus / harness)
    if check:
        return [str(binary), "-runs=0", seeds]
    found = work / "found" / harness
    found.mkdir(parents=True, exist_ok=True)
    (work / "findings").mkdir(parents=True, exist_ok=True)
    return [str(binary), str(found), seeds, f"-max_total_time={seconds}", "-print_final_stats=1",
            "-timeout=25", "-rss_limit_mb=4096", f"-artifact_prefix={work / 'findings'}/{harness}-",
            *OPTIONS.get(harness, [])]


def summary(harness, log, returncode, elapsed):
    """The report lines of one run."""
    lines = log.splitlines()
    cov = [line for line in lines if re.search(r"\bcov: \d+", line)]
    inited = next((line for line in cov if "INITED" in line), cov[0] if cov else "")
    edges = lambda line: int(re.search(r"\bcov: (\d+)", line).group(1)) if line else 0  # noqa: E731
    execs = re.search(r"stat::number_of_executed_units: (\d+)", log)
    execs = int(execs.group(1)) if execs else int(re.search(r"#(\d+)", cov[-1]).group(1)) if cov else 0
    findings = [line.strip() for line in lines if FINDING.search(line)]
    saved = re.findall(r"Test unit written to (\S+)", log)
    out = [f"{harness}: {execs} executions in {elapsed:.0f} s, edges {edges(inited)} -> "
           f"{edges(cov[-1] if cov else '')}, " + ("exit 0" if returncode == 0 else f"exit {returncode}")]
    if cov:
        out += [f"  first: {inited.strip()}", f"  last:  {cov[-1].strip()}"]
    for f in findings:
        out.append(f"  FINDING: {f}")
    for s in saved:
        out.append(f"  input saved to {s}")
    detail = re.search(r"invariant broken: .*\n(.*)", log)
    if detail:
        out.append(f"  {detail.group(1)[:400]}")
    return out, returncode != 0 or bool(findings)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("bin", type=pathlib.Path)
    ap.add_argument("corpus", type=pathlib.Path)
    ap.add_argument("work", type=pathlib.Path)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--check", action="store_true", help="run the seeds once, without mutation")
    ap.add_argument("harnesses", nargs="*")
    args = ap.parse_intermixed_args()
    harnesses = args.harnesses or sorted(p.name for p in args.bin.glob("fuzz_*"))
    logs = args.work / "logs"
    logs.mkdir(parents=True, exist_ok=True)
    env = environment()

    def run(harness):
        cmd = command(args.bin / harness, harness, args.corpus, args.work, args.seconds, args.check)
        start = time.monotonic()
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                              stdin=subprocess.DEVNULL)
        log = proc.stdout.decode("utf-8", "replace")
        (logs / f"{harness}.log").write_text(log, encoding="utf-8")
        return summary(harness, log, proc.returncode, time.monotonic() - start)

    mode = "seeds only" if args.check else f"{args.seconds} s each, {args.jobs} at a time"
    print(f"fuzzing {len(harnesses)} harnesses ({mode}); logs in {logs}", flush=True)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for harness, (lines, bad) in zip(harnesses, pool.map(run, harnesses)):
            print("\n".join(lines), flush=True)
            if bad:
                failed.append(harness)
    if failed:
        print(f"findings in: {', '.join(failed)}")
        return 1
    print("no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
