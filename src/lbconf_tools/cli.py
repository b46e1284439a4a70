"""The `lbconf` command: checks, converts, counts and tabulates configuration files.

    lbconf check FILE... [--json] [-o OUT] [--jobs N]
    lbconf convert FILE... --to json|yaml|toml|csv|conf [--from conf|json|yaml|toml]
                   [--select LIST] [--indent N] [--strict] [-o OUT] [--jobs N]
    lbconf diff OLD NEW [--json] [--from ...] [--strict] [-o OUT]
    lbconf summary FILE... [--json] [--from ...] [--strict] [-o OUT] [--jobs N]
    lbconf table KIND FILE... [--to csv|json|jsonl] [--from ...] [--strict] [-o OUT] [--jobs N]
    lbconf --version

`-` as FILE reads standard input.  Every file is read first; if any of them fails,
each failure is reported on standard error and nothing is written.  `-o FILE` replaces
FILE only once the whole output is written (a temporary file beside it, then a
rename), so a failure or an interruption leaves the old file as it was.

Exit codes: 0 success; 1 a configuration that cannot be read or converted, findings
of `check`, or blocks not read under --strict; 2 bad arguments, a file that cannot be
read or is not UTF-8, output that cannot be written; 130 interrupted (SIGINT); 143
terminated (SIGTERM); 141 the reader of standard output went away.  `diff` exits as
diff(1) does: 0 the same, 1 different, 2 any failure.
"""
from __future__ import annotations

import argparse
import concurrent.futures
import csv
import io
import json
import os
import signal
import stat
import sys
import tempfile
import time
from typing import Any, Callable, Iterable, Sequence

import lbconf

from .check import Report, check
from .conf import ALL_LISTS, ltm_conf
from .diff import diff, wants_color
from .tables import COLUMNS, TABLES, tables

PROG = "lbconf"
LISTS = ("partitions", "virtual_servers", "pools", "snat_pools")
FORMATS = ("json", "yaml", "toml", "csv", "conf")
SOURCES = ("conf", "json", "yaml", "toml")
TABLE_FORMATS = ("csv", "json", "jsonl")
STDIN = "-"
CHUNK = 1 << 20  # bytes per write, so that a signal is handled between writes


class Failure(Exception):
    """A user-facing failure: the message (without the program name) and the exit code."""

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.message = message
        self.code = code


class Terminated(BaseException):
    """Raised by the SIGTERM handler, so that clean-up runs as for Ctrl-C."""


def safe_text(text: str) -> str:
    """`text` fit for a one-line message: undecodable bytes of a file name (held as
    surrogates) shown as \\xNN, control characters escaped."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        text = os.fsencode(text).decode("utf-8", "backslashreplace")
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in text):
        text = "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)
    return text


def display_name(path: str) -> str:
    return "<stdin>" if path == STDIN else safe_text(path)


def one_line(text: str) -> str:
    return " ".join(text.split("\n"))


# ---------------------------------------------------------------------------
# Work on one file.  These functions run in worker processes under --jobs, so they
# take and return only plain values (strings, numbers, lists, dicts, reports).

def read_text(path: str, data: bytes | None) -> tuple[str, int]:
    name = display_name(path)
    if data is None:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise Failure(f"cannot read {name}: {e.strerror or e}", 2) from None
    try:
        # A byte-order mark at the start is not part of the text.
        return data.decode("utf-8-sig"), len(data)
    except UnicodeDecodeError as e:
        raise Failure(f"{name} is not UTF-8 text: {e}", 2) from None


def load(path: str, text: str, source: str) -> Any:
    """The configuration in `text`, read as configuration text or as lbconf's own JSON,
    YAML or TOML."""
    reader: Callable[[str], Any] = lbconf.LTM if source == "conf" else getattr(
        lbconf.LTM, "from_" + source)
    try:
        return reader(text)
    except RuntimeError as e:
        raise Failure(f"{display_name(path)}: {one_line(str(e))}", 1) from None


def dropped_warning(path: str, report: Report) -> str | None:
    """One line naming the blocks of a file that gave no record, or None."""
    dropped = report.dropped
    if not dropped:
        return None
    first = dropped[0]
    if first.kind == "no_blocks":
        return f"{display_name(path)}: {one_line(first.message)}"
    count = f"{len(dropped)} block{'s' if len(dropped) > 1 else ''} not read"
    reason = one_line(first.message).removeprefix("not read: ")
    more = "; `lbconf check` lists them all" if len(dropped) > 1 else ""
    return (f"{display_name(path)}: {count} (line {first.line}, {safe_text(first.header)}: "
            f"{reason}){more}")


class Task:
    """One file to work on and what to do with it."""

    def __init__(self, path: str, data: bytes | None, source: str = "conf", strict: bool = False,
                 **options: Any) -> None:
        self.path = path
        self.data = data
        self.source = source
        self.strict = strict
        self.options = options


class Prepared:
    """One file read and parsed: its size, configuration, the number of blocks that
    gave no record and the warning about them (configuration text only), and the time
    the parse took."""

    def __init__(self, task: Task) -> None:
        text, self.size = read_text(task.path, task.data)
        start = time.perf_counter()
        self.ltm = load(task.path, text, task.source)
        self.seconds = time.perf_counter() - start
        self.not_read = 0
        self.warning = None
        if task.source == "conf":
            report = check(text, display_name(task.path), self.ltm)
            self.not_read = len(report.dropped)
            self.warning = dropped_warning(task.path, report)
            if self.warning and task.strict:
                raise Failure(self.warning, 1)


def selected(ltm: Any, select: str | None) -> Any:
    """The configuration itself, or one holding only the selected list."""
    if select is None:
        return ltm
    only = lbconf.LTM.new_default()
    setattr(only, select, getattr(ltm, select))
    return only


def record_name(record: Any) -> str:
    name = record.name
    return name.val() if isinstance(name, lbconf.LtmPath) else str(name)


def csv_rows(path: str, ltm: Any, select: str) -> list[tuple[list[str], list[str]]]:
    rows = []
    for i, record in enumerate(getattr(ltm, select)):
        try:
            text = record.try_to_csv()
        except ValueError as e:
            raise Failure(f"{display_name(path)}: {select}[{i}] {record_name(record)} "
                          f"cannot be written as CSV: {e} (`lbconf table {select}` writes "
                          f"flat rows)", 1) from None
        header, values = list(csv.reader(io.StringIO(text, newline="")))
        rows.append((header, values))
    return rows


def convert_one(task: Task) -> tuple[Any, str | None]:
    done = Prepared(task)
    fmt, select = task.options["fmt"], task.options["select"]
    if fmt == "csv":
        return csv_rows(task.path, done.ltm, select), done.warning
    if fmt == "conf":
        try:
            return ltm_conf(done.ltm, (select,) if select else ALL_LISTS), done.warning
        except ValueError as e:
            raise Failure(f"{display_name(task.path)}: {one_line(str(e))}", 1) from None
    return getattr(selected(done.ltm, select), "to_" + fmt)(), done.warning


def summarize_one(task: Task) -> tuple[dict[str, Any], str | None]:
    done = Prepared(task)
    ltm = done.ltm
    pools = ltm.pools
    return {"file": display_name(task.path), "partitions": len(ltm.partitions),
            "virtual_servers": len(ltm.virtual_servers), "pools": len(pools),
            "pool_members": sum(len(p.members) for p in pools),
            "snat_pools": len(ltm.snat_pools), "not_read": done.not_read,
            "bytes": done.size, "seconds": round(done.seconds, 6)}, done.warning


def check_one(task: Task) -> tuple[Report, None]:
    text, _ = read_text(task.path, task.data)
    return check(text, display_name(task.path)), None


def table_one(task: Task) -> tuple[list[dict[str, Any]], str | None]:
    done = Prepared(task)
    return tables(done.ltm, source=display_name(task.path))[task.options["kind"]], done.warning


def guarded(func: Callable[[Task], Any], task: Task) -> tuple[bool, Any]:
    """Runs `func(task)`; failures come back as (False, (message, code))."""
    try:
        return True, func(task)
    except Failure as f:
        return False, (f.message, f.code)


def run_convert(task: Task) -> tuple[bool, Any]:
    return guarded(convert_one, task)


def run_summary(task: Task) -> tuple[bool, Any]:
    return guarded(summarize_one, task)


def run_check(task: Task) -> tuple[bool, Any]:
    return guarded(check_one, task)


def run_table(task: Task) -> tuple[bool, Any]:
    return guarded(table_one, task)


def read_one(task: Task) -> tuple[Any, str | None]:
    done = Prepared(task)
    return done.ltm, done.warning


def run_read(task: Task) -> tuple[bool, Any]:
    return guarded(read_one, task)


def ignore_interrupts() -> None:
    # The main process handles Ctrl-C and SIGTERM and shuts the pool down.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


# ---------------------------------------------------------------------------
# Running all files, in order, with or without worker processes.

class Progress:
    def __init__(self, total: int) -> None:
        self.total = total
        self.done = 0
        self.shown = total > 0 and sys.stderr is not None and sys.stderr.isatty()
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


def run_all(func: Callable[[Task], tuple[bool, Any]], tasks: Sequence[Task], jobs: int
            ) -> list[tuple[bool, Any]]:
    progress = Progress(len(tasks))
    results: list[tuple[bool, Any]] = []
    try:
        if jobs <= 1 or len(tasks) <= 1:
            for task in tasks:
                results.append(func(task))
                progress.step(display_name(task.path))
            return results
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=jobs,
                                                      initializer=ignore_interrupts)
        try:
            futures = [pool.submit(func, task) for task in tasks]
            for task, future in zip(tasks, futures):
                results.append(future.result())
                progress.step(display_name(task.path))
        finally:
            pool.shutdown(wait=True, cancel_futures=True)
        return results
    finally:
        progress.finish()


def collect(results: Iterable[tuple[bool, Any]]) -> list[Any]:
    """The values of all results (their warnings printed), or a Failure reporting
    every failed file."""
    values: list[Any] = []
    errors: list[tuple[str, int]] = []
    warnings: list[str] = []
    for ok, value in results:
        if ok:
            result, warning = value
            values.append(result)
            if warning:
                warnings.append(warning)
        else:
            errors.append(value)
    if errors:
        raise Failure(f"\n{PROG}: ".join(m for m, _ in errors), max(c for _, c in errors))
    for warning in warnings:
        say(f"warning: {warning}")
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


def to_json(value: Any, indent: int | None) -> str:
    return json.dumps(value, ensure_ascii=False, indent=indent,
                      separators=None if indent is not None else (",", ":"))


def compose(fmt: str, names: list[str], docs: list[str], indent: int | None) -> str:
    if fmt == "json" and indent is not None:
        if len(docs) == 1:
            return to_json(json.loads(docs[0]), indent)
        return to_json({n: json.loads(d) for n, d in zip(names, docs)}, indent)
    if len(docs) == 1:
        return docs[0]
    keys = [quoted_key(n) for n in names]
    if fmt == "json":
        return "{" + ",".join(f"{k}:{d}" for k, d in zip(keys, docs)) + "}"
    if fmt == "yaml":
        return "".join(f"{k}:\n{indented(with_newline(d), '  ')}" for k, d in zip(keys, docs))
    return "\n".join(toml_under(k, with_newline(d)) for k, d in zip(keys, docs))


def with_newline(text: str) -> str:
    return text if not text or text.endswith("\n") else text + "\n"


def csv_table(rows: list[tuple[list[str], list[str]]]) -> str:
    """One table: the union of all headers in first-seen order, empty cells where
    a record leaves a field out."""
    header: dict[str, None] = {}
    for names, _ in rows:
        header.update(dict.fromkeys(names))
    if not header:
        return ""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    for names, values in rows:
        cells = dict(zip(names, values))
        writer.writerow([cells.get(c, "") for c in header])
    return out.getvalue()


SUMMARY_HEAD = (("file", "file"), ("partitions", "partitions"),
                ("virtual_servers", "virtual servers"), ("pools", "pools"),
                ("pool_members", "pool members"), ("snat_pools", "SNAT pools"),
                ("not_read", "not read"), ("bytes", "bytes"))


def summary_table(rows: list[dict[str, Any]]) -> str:
    head = tuple(title for _, title in SUMMARY_HEAD) + ("time",)
    body = [tuple(str(r[key]) for key, _ in SUMMARY_HEAD) + (f"{r['seconds'] * 1000:.1f} ms",)
            for r in rows]
    widths = [max(len(row[i]) for row in (head, *body)) for i in range(len(head))]
    lines = []
    for row in (head, *body):
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
        lines.append("  ".join(cells).rstrip())
    return "\n".join(lines) + "\n"


def table_text(kind: str, rows: list[dict[str, Any]], fmt: str, indent: int | None) -> str:
    if fmt == "json":
        return to_json(rows, indent)
    if fmt == "jsonl":
        return "".join(to_json(row, None) + "\n" for row in rows)
    out = io.StringIO()
    writer = csv.DictWriter(out, COLUMNS[kind], lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)
    return out.getvalue()


# ---------------------------------------------------------------------------
# Writing the output.

def write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        written = os.write(fd, view[:CHUNK])
        view = view[written:]


# Whether standard output was closed when the command started (see guard_descriptors).
STDOUT_CLOSED = False


def guard_descriptors() -> None:
    """Puts /dev/null on standard input, output or error where they are closed, so that
    no file the command opens later gets their number (output meant for the terminal
    would land in it); a closed standard output is remembered and reported on write."""
    global STDOUT_CLOSED
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            if fd == 1:
                STDOUT_CLOSED = True
            try:
                null = os.open(os.devnull, os.O_RDONLY if fd == 0 else os.O_WRONLY)
                if null != fd:
                    os.dup2(null, fd)
                    os.close(null)
            except OSError:
                continue
    # The interpreter leaves the streams of closed descriptors as None; argparse and
    # the messages expect objects.
    if sys.stdout is None:
        sys.stdout = open(1, "w", closefd=False)
    if sys.stderr is None:
        sys.stderr = open(2, "w", closefd=False)


def write_stdout(data: bytes) -> None:
    if STDOUT_CLOSED:
        raise Failure("cannot write to standard output: it is closed", 2)
    try:
        write_all(1, data)
    except BrokenPipeError:
        raise
    except OSError as e:
        raise Failure(f"cannot write to standard output: {e.strerror or e}", 2) from None


def current_umask() -> int:
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_file(path: str, data: bytes) -> None:
    """Writes `data` to `path` so that the path holds either its old content or all of
    `data`: a temporary file in the same directory, then a rename over the target.
    A target that is no regular file (a device, a pipe) is written in place."""
    name = safe_text(path)
    target = os.path.realpath(path)  # a symbolic link keeps pointing at the file
    try:
        st: os.stat_result | None = os.stat(target)
    except FileNotFoundError:
        st = None
    except OSError as e:
        raise Failure(f"cannot write {name}: {e.strerror or e}", 2) from None
    if st is not None and not stat.S_ISREG(st.st_mode):
        try:
            with open(target, "wb") as f:
                f.write(data)
        except OSError as e:
            raise Failure(f"cannot write {name}: {e.strerror or e}", 2) from None
        return
    directory, base = os.path.split(target)
    try:
        fd, temporary = tempfile.mkstemp(prefix=f".{base}.", suffix=".tmp", dir=directory)
    except OSError as e:
        raise Failure(f"cannot write {name}: {e.strerror or e}", 2) from None
    try:
        try:
            write_all(fd, data)
            os.fchmod(fd, stat.S_IMODE(st.st_mode) if st else 0o666 & ~current_umask())
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(temporary, target)
    except BaseException as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise Failure(f"cannot write {name}: {e.strerror or e}", 2) from None
        raise


def emit(text: str, output: str | None) -> None:
    data = with_newline(text).encode("utf-8")
    if output is None:
        write_stdout(data)
    else:
        write_file(output, data)


def say(message: str) -> None:
    """One line on standard error, if there is one."""
    try:
        if sys.stderr is not None:
            sys.stderr.write(f"{PROG}: {message}\n")
            sys.stderr.flush()
    except (OSError, ValueError):
        pass


# ---------------------------------------------------------------------------
# The command line.

class Parser(argparse.ArgumentParser):
    """argparse writes --help and --version to standard output and ignores a failure
    to do so; here such a failure is reported like any other."""

    def _print_message(self, message: str, file: Any = None) -> None:
        if not message:
            return
        if file is sys.stdout:
            write_stdout(message.encode("utf-8"))
        elif file is not None:
            try:
                file.write(message)
                file.flush()
            except (OSError, ValueError):
                pass


def build_parser() -> argparse.ArgumentParser:
    parser = Parser(
        prog=PROG, description="Check, convert, count and tabulate LTM configuration files.")
    parser.add_argument("--version", action="version",
                        version=f"{PROG} {package_version()}")
    sub = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def jobs(value: str) -> int:
        try:
            n = int(value)
        except ValueError:
            n = 0
        if n < 1:
            raise argparse.ArgumentTypeError(f"must be a whole number of at least 1: {value!r}")
        return n

    def indent(value: str) -> int:
        try:
            n = int(value)
        except ValueError:
            n = -1
        if not 0 <= n <= 16:
            raise argparse.ArgumentTypeError(f"must be a whole number from 0 to 16: {value!r}")
        return n

    def add_files(command: argparse.ArgumentParser) -> argparse.ArgumentParser:
        command.add_argument("files", nargs="+", metavar="FILE",
                             help="configuration file; '-' reads standard input")
        command.add_argument("-j", "--jobs", type=jobs, default=1, metavar="N",
                             help="read N files at a time in worker processes (default 1)")
        command.add_argument("-o", "--output", metavar="FILE",
                             help="write here instead of standard output (replaced only once "
                                  "complete)")
        return command
    reading = Parser(add_help=False)
    reading.add_argument("--from", dest="source", choices=SOURCES, default="conf",
                         help="what the files hold: configuration text (default) or lbconf's "
                              "own JSON, YAML or TOML")
    reading.add_argument("--strict", action="store_true",
                         help="fail (exit 1, nothing written) when a file has blocks that were "
                              "not read, instead of warning")
    indenting = Parser(add_help=False)
    indenting.add_argument("--indent", type=indent, metavar="N",
                           help="indent JSON by N spaces (default: compact)")
    as_json = Parser(add_help=False)
    as_json.add_argument("--json", action="store_true", help="write JSON for programs")

    check_cmd = sub.add_parser(
        "check", parents=[as_json, indenting],
        help="report what was not read, dangling references and duplicates",
        description="Report, per file, every auth partition, ltm pool, ltm virtual and ltm "
                    "snatpool block that gave no record (with its constructor's error), a "
                    "text that ends inside a block or holds no block, references from "
                    "virtual servers to pools, SNAT pools and profiles that are not in the "
                    "configuration, and objects defined twice. Exit 1 when anything is "
                    "reported.")
    add_files(check_cmd)
    convert = add_files(sub.add_parser(
        "convert", parents=[reading, indenting],
        help="write configurations as JSON, YAML, TOML or CSV",
        description="Write each configuration as JSON, YAML or TOML, or the records of one "
                    "list as a CSV table. With --select, the document holds only that list "
                    "(the other lists are empty). With several files, the document maps each "
                    "file name to its configuration; a CSV table holds the records of all files."))
    convert.add_argument("--to", required=True, choices=FORMATS, dest="fmt",
                         help="output format; conf writes configuration text (one file only)")
    convert.add_argument("--select", choices=LISTS, help="write only this list")
    summary = add_files(sub.add_parser(
        "summary", parents=[reading, as_json, indenting],
        help="count the records of each file",
        description="Print, per file, the number of partitions, virtual servers, pools, pool "
                    "members and SNAT pools, of blocks not read, the size in bytes and the "
                    "time taken to read it."))
    table = sub.add_parser(
        "table", parents=[reading, indenting],
        help="flat rows of one kind of record, every column present",
        description="Write one row per record of KIND from all files, with the file name in "
                    "the first column (source); every row has every column.")
    table.add_argument("kind", choices=TABLES, metavar="KIND",
                       help="one of: " + ", ".join(TABLES))
    add_files(table)
    table.add_argument("--to", choices=TABLE_FORMATS, default="csv", dest="fmt",
                       help="csv (default), json (one array) or jsonl (one object a line)")
    diff_cmd = sub.add_parser(
        "diff", parents=[reading, as_json, indenting],
        help="the objects added, removed and changed from OLD to NEW",
        description="Compare two configurations object by object (matched by kind and full "
                    "path) and print what was added (+), removed (-) and changed (~, with the "
                    "fields that changed). Colour on a terminal unless NO_COLOR is set and "
                    "not empty. Exit 0 when they are the same, 1 when they differ, 2 on any "
                    "failure.")
    diff_cmd.add_argument("files", nargs=2, metavar="FILE",
                          help="OLD and NEW configuration; '-' reads standard input")
    diff_cmd.add_argument("-o", "--output", metavar="FILE",
                          help="write here instead of standard output (replaced only once "
                               "complete)")
    diff_cmd.set_defaults(jobs=1)
    parser.set_defaults(subparsers={"check": check_cmd, "convert": convert, "summary": summary,
                                    "table": table, "diff": diff_cmd})
    return parser


def package_version() -> str:
    from . import __version__
    return __version__


def check_arguments(args: argparse.Namespace) -> None:
    parser = args.subparsers[args.command]
    if args.command == "convert" and args.fmt == "csv" and args.select is None:
        parser.error("--to csv needs --select (a whole configuration is not one table)")
    if args.command == "convert" and args.fmt == "conf" and len(args.files) > 1:
        parser.error("--to conf takes one file (configuration text has no place for file "
                     "names)")
    seen = set()
    for path in args.files:
        # diff may compare a file with itself; standard input is read once only.
        if path in seen and (args.command != "diff" or path == STDIN):
            parser.error(f"{display_name(path)} is given more than once")
        seen.add(path)


def read_stdin() -> bytes:
    if sys.stdin is None:
        raise Failure("cannot read <stdin>: standard input is closed", 2)
    try:
        return sys.stdin.buffer.read()
    except OSError as e:
        raise Failure(f"cannot read <stdin>: {e.strerror or e}", 2) from None


def execute(args: argparse.Namespace) -> int:
    stdin = read_stdin() if STDIN in args.files else None
    source = getattr(args, "source", "conf")
    strict = getattr(args, "strict", False)

    def tasks(**options: Any) -> list[Task]:
        return [Task(path, stdin if path == STDIN else None, source, strict, **options)
                for path in args.files]

    if args.command == "check":
        reports: list[Report] = collect(run_all(run_check, tasks(), args.jobs))
        if args.json:
            emit(to_json([r.to_dict() for r in reports], args.indent), args.output)
        else:
            emit("".join(r.to_text() for r in reports), args.output)
        return 0 if all(r.ok for r in reports) else 1
    if args.command == "summary":
        rows = collect(run_all(run_summary, tasks(), args.jobs))
        emit(to_json(rows, args.indent) if args.json else summary_table(rows), args.output)
        return 0
    if args.command == "diff":
        return execute_diff(args, tasks())
    if args.command == "table":
        values = collect(run_all(run_table, tasks(kind=args.kind), args.jobs))
        rows = [row for file_rows in values for row in file_rows]
        emit(table_text(args.kind, rows, args.fmt, args.indent), args.output)
        return 0
    values = collect(run_all(run_convert, tasks(fmt=args.fmt, select=args.select), args.jobs))
    if args.fmt == "csv":
        text = csv_table([row for rows in values for row in rows])
    else:
        text = compose(args.fmt, [display_name(p) for p in args.files], values,
                       args.indent if args.fmt == "json" else None)
    emit(text, args.output)
    return 0


def execute_diff(args: argparse.Namespace, tasks: list[Task]) -> int:
    """`diff` fails with exit 2 whatever the failure, as diff(1) does."""
    try:
        old, new = collect(run_all(run_read, tasks, 1))
        found = diff(old, new)
    except Failure as f:
        raise Failure(f.message, 2) from None
    except MemoryError:
        raise Failure("out of memory", 2) from None
    if args.json:
        emit(found.to_json(args.indent), args.output)
    else:
        color = args.output is None and not STDOUT_CLOSED and wants_color()
        old_name, new_name = (display_name(p) for p in args.files)
        text = found.to_text(old_name, new_name, color=color)
        if text or args.output is not None:
            emit(text, args.output)
    return 1 if found else 0


def on_terminate(signum: int, frame: Any) -> None:
    raise Terminated()


def main(argv: Sequence[str] | None = None) -> int:
    # A file-size limit makes writes fail with EFBIG instead of killing the process.
    if hasattr(signal, "SIGXFSZ"):
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, on_terminate)
    guard_descriptors()
    code = run(argv)
    if code:
        # Nothing that is left in sys.stdout's buffer may be flushed at exit (all
        # output goes to the descriptor directly; this is a safeguard).
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
        except OSError:
            pass
    return code


def run(argv: Sequence[str] | None) -> int:
    parser = build_parser()
    try:
        args = parser.parse_args(argv)
        check_arguments(args)
        return execute(args)
    except Failure as f:
        say(f.message)
        return f.code
    except KeyboardInterrupt:
        say("interrupted")
        return 130
    except Terminated:
        say("terminated")
        return 143
    except BrokenPipeError:
        # The reader went away (`lbconf ... | head`): say nothing more.
        return 141
    except MemoryError:
        say("out of memory")
        return 1
    except SystemExit as e:  # argparse: usage errors, --help, --version
        if e.code in (0, None):
            return 0
        return e.code if isinstance(e.code, int) else 2


if __name__ == "__main__":
    sys.exit(main())
