"""The `lbconf` command: converts LTM configuration files and counts what they hold.

    lbconf convert FILE... --to json|yaml|toml|csv [--select LIST] [-o OUT] [--jobs N]
    lbconf summary FILE... [--jobs N]

`-` as FILE reads standard input. Every file is read and converted first; if any of
them fails, each failure is reported on standard error and nothing is written.
Exit codes: 0 success, 1 a configuration that cannot be read or converted, 2 bad
arguments or a file that cannot be read or is not UTF-8, 130 interrupted.
"""
from __future__ import annotations

import argparse
import concurrent.futures
import csv
import io
import os
import signal
import sys
import time
from typing import Any, Iterable, Sequence

import lbconf

PROG = "lbconf"
LISTS = ("partitions", "virtual_servers", "pools", "snat_pools")
FORMATS = ("json", "yaml", "toml", "csv")
STDIN = "-"


class Failure(Exception):
    """A user-facing failure: the message (without the program name) and the exit code."""

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.message = message
        self.code = code


def display_name(path: str) -> str:
    return "<stdin>" if path == STDIN else path


# ---------------------------------------------------------------------------
# Work on one file. These functions run in worker processes under --jobs, so
# they take and return only plain values (strings, numbers, lists, tuples).

def read_text(path: str, data: bytes | None) -> tuple[str, int]:
    name = display_name(path)
    if data is None:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise Failure(f"cannot read {name}: {e.strerror or e}", 2) from None
    try:
        return data.decode("utf-8"), len(data)
    except UnicodeDecodeError as e:
        raise Failure(f"{name} is not UTF-8 text: {e}", 2) from None


def parse(path: str, text: str) -> lbconf.LTM:
    try:
        return lbconf.LTM(text)
    except RuntimeError as e:
        raise Failure(f"{display_name(path)}: {e}", 1) from None


def selected(ltm: lbconf.LTM, select: str | None) -> lbconf.LTM:
    """The configuration itself, or one holding only the selected list."""
    if select is None:
        return ltm
    only = lbconf.LTM.new_default()
    setattr(only, select, getattr(ltm, select))
    return only


def record_name(record: Any) -> str:
    name = record.name
    return name.val() if isinstance(name, lbconf.LtmPath) else str(name)


def csv_rows(path: str, ltm: lbconf.LTM, select: str) -> list[tuple[list[str], list[str]]]:
    rows = []
    for i, record in enumerate(getattr(ltm, select)):
        try:
            text = record.try_to_csv()
        except ValueError as e:
            raise Failure(f"{display_name(path)}: {select}[{i}] {record_name(record)} "
                          f"cannot be written as CSV: {e}", 1) from None
        header, values = list(csv.reader(io.StringIO(text, newline="")))
        rows.append((header, values))
    return rows


def convert_one(task: tuple[str, bytes | None, str, str | None]) -> Any:
    path, data, fmt, select = task
    text, _ = read_text(path, data)
    ltm = parse(path, text)
    if fmt == "csv":
        assert select is not None
        return csv_rows(path, ltm, select)
    return getattr(selected(ltm, select), "to_" + fmt)()


def summarize_one(task: tuple[str, bytes | None]) -> tuple[str, int, int, int, int, int, int, float]:
    path, data = task
    text, size = read_text(path, data)
    start = time.perf_counter()
    ltm = parse(path, text)
    elapsed = time.perf_counter() - start
    pools = ltm.pools
    return (display_name(path), len(ltm.partitions), len(ltm.virtual_servers), len(pools),
            sum(len(p.members) for p in pools), len(ltm.snat_pools), size, elapsed)


def guarded(func: Any, task: Any) -> tuple[bool, Any]:
    """Runs `func(task)`; failures come back as (False, (message, code))."""
    try:
        return True, func(task)
    except Failure as f:
        return False, (f.message, f.code)


def run_convert(task: Any) -> tuple[bool, Any]:
    return guarded(convert_one, task)


def run_summary(task: Any) -> tuple[bool, Any]:
    return guarded(summarize_one, task)


def ignore_interrupts() -> None:
    # The main process handles Ctrl-C and shuts the pool down.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


# ---------------------------------------------------------------------------
# Running all files, in order, with or without worker processes.

class Progress:
    def __init__(self, total: int) -> None:
        self.total = total
        self.done = 0
        self.shown = total > 0 and sys.stderr.isatty()
        self.width = 0

    def step(self, name: str) -> None:
        self.done += 1
        if self.shown:
            line = f"[{self.done}/{self.total}] {name}"
            sys.stderr.write("\r" + line.ljust(self.width))
            sys.stderr.flush()
            self.width = max(self.width, len(line))

    def finish(self) -> None:
        if self.shown and self.width:
            sys.stderr.write("\r" + " " * self.width + "\r")
            sys.stderr.flush()


def run_all(func: Any, tasks: Sequence[tuple[Any, ...]], jobs: int) -> list[tuple[bool, Any]]:
    progress = Progress(len(tasks))
    results: list[tuple[bool, Any]] = []
    try:
        if jobs <= 1 or len(tasks) <= 1:
            for task in tasks:
                results.append(func(task))
                progress.step(display_name(task[0]))
            return results
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=jobs,
                                                      initializer=ignore_interrupts)
        try:
            futures = [pool.submit(func, task) for task in tasks]
            for task, future in zip(tasks, futures):
                results.append(future.result())
                progress.step(display_name(task[0]))
        finally:
            pool.shutdown(wait=True, cancel_futures=True)
        return results
    finally:
        progress.finish()


def collect(results: Iterable[tuple[bool, Any]]) -> list[Any]:
    """The values of all results, or a Failure reporting every failed file."""
    values: list[Any] = []
    errors: list[tuple[str, int]] = []
    for ok, value in results:
        (values if ok else errors).append(value)
    if errors:
        raise Failure(f"\n{PROG}: ".join(m for m, _ in errors), max(c for _, c in errors))
    return values


# ---------------------------------------------------------------------------
# Composing the output.

def quoted_key(name: str) -> str:
    """A double-quoted key that reads the same in JSON, YAML and TOML."""
    out = ['"']
    for ch in name:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\u{ord(ch):04x}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def indented(text: str, prefix: str) -> str:
    return "".join(prefix + line if line.strip("\n") else line
                   for line in text.splitlines(keepends=True))


def toml_under(key: str, text: str) -> str:
    """Moves a TOML document under the table `key` (the writer puts every table
    header at the start of a line and every value on one line)."""
    out = [f"[{key}]\n"]
    for line in text.splitlines(keepends=True):
        if line.startswith("[["):
            line = f"[[{key}.{line[2:]}"
        elif line.startswith("["):
            line = f"[{key}.{line[1:]}"
        out.append(line)
    return "".join(out)


def compose(fmt: str, names: list[str], docs: list[str]) -> str:
    if len(docs) == 1:
        return docs[0]
    keys = [quoted_key(n) for n in names]
    if fmt == "json":
        return "{" + ",".join(f"{k}:{d}" for k, d in zip(keys, docs)) + "}\n"
    if fmt == "yaml":
        return "".join(f"{k}:\n{indented(d, '  ')}" for k, d in zip(keys, docs))
    return "\n".join(toml_under(k, d) for k, d in zip(keys, docs))


def csv_table(rows: list[tuple[list[str], list[str]]]) -> str:
    """One table: the union of all headers in first-seen order, empty cells where
    a record leaves a field out."""
    columns: dict[str, None] = {}
    for header, _ in rows:
        columns.update(dict.fromkeys(header))
    if not columns:
        return ""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(columns)
    for header, values in rows:
        cells = dict(zip(header, values))
        writer.writerow([cells.get(c, "") for c in columns])
    return out.getvalue()


def summary_table(rows: list[tuple[str, int, int, int, int, int, int, float]]) -> str:
    head = ("file", "partitions", "virtual servers", "pools", "pool members",
            "SNAT pools", "bytes", "time")
    body = [(r[0], *(str(n) for n in r[1:7]), f"{r[7] * 1000:.1f} ms") for r in rows]
    widths = [max(len(row[i]) for row in (head, *body)) for i in range(len(head))]
    lines = []
    for row in (head, *body):
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
        lines.append("  ".join(cells).rstrip())
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# The command line.

def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG, description="Convert LTM configuration files and count what they hold.")
    sub = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def jobs(value: str) -> int:
        try:
            n = int(value)
        except ValueError:
            n = 0
        if n < 1:
            raise argparse.ArgumentTypeError(f"must be a whole number of at least 1: {value!r}")
        return n

    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("files", nargs="+", metavar="FILE",
                        help="configuration file; '-' reads standard input")
    common.add_argument("-j", "--jobs", type=jobs, default=1, metavar="N",
                        help="read N files at a time in worker processes (default 1)")

    convert = sub.add_parser(
        "convert", parents=[common], help="write configurations as JSON, YAML, TOML or CSV",
        description="Write each configuration as JSON, YAML or TOML, or the records of one "
                    "list as a CSV table. With --select, the document holds only that list "
                    "(the other lists are empty). With several files, the document maps each "
                    "file name to its configuration; a CSV table holds the records of all files.")
    convert.add_argument("--to", required=True, choices=FORMATS, dest="fmt", help="output format")
    convert.add_argument("--select", choices=LISTS, help="write only this list")
    convert.add_argument("-o", "--output", metavar="FILE", help="write here instead of standard output")

    summary = sub.add_parser("summary", parents=[common], help="count the records of each file",
                   description="Print, per file, the number of partitions, virtual servers, "
                               "pools, pool members and SNAT pools, the size in bytes and the "
                               "time taken to read it.")
    parser.set_defaults(subparsers={"convert": convert, "summary": summary})
    return parser


def check_arguments(args: argparse.Namespace) -> None:
    parser = args.subparsers[args.command]
    if args.command == "convert" and args.fmt == "csv" and args.select is None:
        parser.error("--to csv needs --select (a whole configuration is not one table)")
    seen = set()
    for path in args.files:
        if path in seen:
            parser.error(f"{display_name(path)} is given more than once")
        seen.add(path)


def write_output(text: str, output: str | None) -> None:
    if output is None:
        sys.stdout.buffer.write(text.encode("utf-8"))
        sys.stdout.buffer.flush()
        return
    try:
        with open(output, "w", encoding="utf-8", newline="") as f:
            f.write(text)
    except OSError as e:
        raise Failure(f"cannot write {output}: {e.strerror or e}", 2) from None


def execute(args: argparse.Namespace) -> None:
    stdin = sys.stdin.buffer.read() if STDIN in args.files else None
    inputs = [(path, stdin if path == STDIN else None) for path in args.files]
    if args.command == "summary":
        rows = collect(run_all(run_summary, inputs, args.jobs))
        write_output(summary_table(rows), None)
        return
    tasks = [(path, data, args.fmt, args.select) for path, data in inputs]
    values = collect(run_all(run_convert, tasks, args.jobs))
    if args.fmt == "csv":
        text = csv_table([row for rows in values for row in rows])
    else:
        text = compose(args.fmt, [display_name(p) for p in args.files], values)
    write_output(text, args.output)


def main(argv: Sequence[str] | None = None) -> int:
    parser = build_parser()
    try:
        args = parser.parse_args(argv)
        check_arguments(args)
        execute(args)
        return 0
    except Failure as f:
        sys.stderr.write(f"{PROG}: {f.message}\n")
        return f.code
    except KeyboardInterrupt:
        sys.stderr.write("\n")
        return 130
    except BrokenPipeError:
        # The reader went away (`lbconf ... | head`); say nothing more.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1


if __name__ == "__main__":
    sys.exit(main())
