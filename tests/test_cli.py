"""The `lbconf` command, run as a separate process the way users run it."""
import importlib.metadata
import json
import os
import pathlib
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import time
import tomllib

import pytest
import yaml

import lbconf
from lbconf_tools import check

SAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "sample.conf"
BIN = pathlib.Path(sys.executable).parent


def installed_script():
    path = shutil.which("lbconf", path=str(BIN))
    assert path, f"the lbconf script is not installed in {BIN}; rebuild with 'make build'"
    return [path]


COMMAND = [sys.executable, "-m", "lbconf_tools"]


@pytest.fixture(params=["package", "module", "script"])
def command(request):
    if request.param == "script":
        return installed_script()
    return [sys.executable, "-m", "lbconf_tools" if request.param == "package" else "lbconf_cli"]


def run(*args, stdin=None, cwd=None, command=None, **kw):
    command = command or COMMAND
    result = subprocess.run([*command, *map(os.fsdecode, args)], input=stdin, capture_output=True,
                            cwd=cwd, timeout=120, **kw)
    result.out = result.stdout.decode("utf-8")
    result.err = result.stderr.decode("utf-8")
    assert "Traceback" not in result.err
    return result


def ok(*args, **kw):
    result = run(*args, **kw)
    assert (result.returncode, result.err) == (0, "")
    return result.out


def sample_ltm():
    return lbconf.LTM(SAMPLE.read_text(encoding="utf-8"))


def summary_rows(out):
    lines = out.splitlines()
    head = re.split(r"\s{2,}", lines[0])
    return [dict(zip(head, re.split(r"\s{2,}", line))) for line in lines[1:]]


# Pools that can be flattened, each leaving out different fields.
FLAT_POOLS = """\
ltm pool /Common/p1 {
    monitor tcp
}
ltm pool /Common/p2 {
    load-balancing-mode least-connections-member
    description "two, three"
}
ltm pool /Common/p3 { }
"""

POOL_WITH_MEMBER = """\
ltm pool /Common/flat { }
ltm pool /Common/web {
    members {
        /Common/10.0.0.1:80 {
            address 10.0.0.1
        }
    }
}
"""


def test_summary_of_the_sample(command):
    ltm = sample_ltm()
    [row] = summary_rows(ok("summary", SAMPLE, command=command))
    assert re.fullmatch(r"\d+\.\d ms", row.pop("time"))
    assert row == {
        "file": str(SAMPLE), "partitions": "3", "virtual servers": "13", "pools": "12",
        "pool members": str(sum(len(p.members) for p in ltm.pools)),
        "SNAT pools": "4", "not read": "0", "bytes": str(SAMPLE.stat().st_size),
    }


@pytest.mark.parametrize("fmt", ["json", "yaml", "toml"])
def test_convert_round_trips(fmt):
    out = ok("convert", SAMPLE, "--to", fmt)
    reader = getattr(lbconf.LTM, "from_" + fmt)
    assert reader(out).to_json() == sample_ltm().to_json()


@pytest.mark.parametrize("fmt", ["json", "yaml", "toml"])
@pytest.mark.parametrize("select", ["partitions", "virtual_servers", "pools", "snat_pools"])
def test_select_writes_only_that_list(fmt, select):
    out = ok("convert", SAMPLE, "--to", fmt, "--select", select)
    back = getattr(lbconf.LTM, "from_" + fmt)(out)
    original = sample_ltm()
    for name in ("partitions", "virtual_servers", "pools", "snat_pools"):
        expected = getattr(original, name) if name == select else []
        assert [r.to_json() for r in getattr(back, name)] == [r.to_json() for r in expected]


@pytest.mark.parametrize("fmt, load", [
    ("json", json.loads),
    ("yaml", yaml.safe_load),
    ("toml", tomllib.loads),
])
def test_several_files_map_each_name_to_its_configuration(tmp_path, fmt, load):
    # names that need quoting in every format
    names = ['a "quoted" name.conf', "b\\c.conf", "c.d.conf"]
    texts = [SAMPLE.read_text(encoding="utf-8"), FLAT_POOLS, "ltm snatpool /Common/s { }\n"]
    for name, text in zip(names, texts):
        (tmp_path / name).write_text(text, encoding="utf-8")
    out = ok("convert", *names, "--to", fmt, cwd=tmp_path)
    got = load(out)
    assert list(got) == names
    for name, text in zip(names, texts):
        assert lbconf.LTM.from_json(json.dumps(got[name])).to_json() == lbconf.LTM(text).to_json()


def test_stdin_and_output_file(tmp_path):
    text = SAMPLE.read_bytes()
    from_file = ok("convert", SAMPLE, "--to", "yaml")
    assert ok("convert", "-", "--to", "yaml", stdin=text) == from_file
    target = tmp_path / "out.yaml"
    assert ok("convert", "-", "--to", "yaml", "-o", target, stdin=text) == ""
    assert target.read_text(encoding="utf-8") == from_file
    [row] = summary_rows(ok("summary", "-", stdin=text))
    assert (row["file"], row["pools"]) == ("<stdin>", "12")


def test_csv_table_is_the_union_of_headers(tmp_path):
    (tmp_path / "pools.conf").write_text(FLAT_POOLS, encoding="utf-8")
    # a pool outside Common adds a partition column
    (tmp_path / "more.conf").write_text("ltm pool /T/p4 {\n    monitor http\n}\n", encoding="utf-8")
    out = ok("convert", "pools.conf", "more.conf", "--to", "csv", "--select", "pools", cwd=tmp_path)
    assert out == (
        "name,monitor,description,load-balancing-mode,partition\n"
        "p1,tcp,,,\n"
        'p2,,"""two, three""",least-connections-member,\n'
        "p3,,,,\n"
        "p4,http,,,T\n"
    )


def test_csv_of_partitions_reads_back_with_the_csv_module():
    import csv
    rows = list(csv.DictReader(ok("convert", SAMPLE, "--to", "csv", "--select", "partitions")
                               .splitlines()))
    assert [(r["name"], r["default-route-domain"]) for r in rows] == [
        ("Common", "0"), ("acme-widgets", "10"), ("orbit-payments", "20")]
    assert rows[2]["description"] == '"Payments tenant, card data in scope"'


def test_record_that_cannot_be_flattened(tmp_path):
    (tmp_path / "m.conf").write_text(POOL_WITH_MEMBER, encoding="utf-8")
    result = run("convert", "m.conf", "--to", "csv", "--select", "pools", cwd=tmp_path)
    assert (result.returncode, result.out) == (1, "")
    assert result.err == ("lbconf: m.conf: pools[1] web cannot be written as CSV: CSV write error: "
                          "cannot serialize sequence container inside struct when writing "
                          "headers from structs (`lbconf table pools` writes flat rows)\n")


def test_jobs_give_the_same_output_in_order(tmp_path):
    names = []
    for i, text in enumerate([SAMPLE.read_text(encoding="utf-8"), FLAT_POOLS] * 2):
        names.append(f"f{i}.conf")
        (tmp_path / names[-1]).write_text(text, encoding="utf-8")
    serial = ok("convert", *names, "--to", "json", cwd=tmp_path)
    assert ok("convert", *names, "--to", "json", "--jobs", "2", cwd=tmp_path) == serial
    rows = summary_rows(ok("summary", *names, "--jobs", "2", cwd=tmp_path))
    assert [(r["file"], r["pools"]) for r in rows] == [
        ("f0.conf", "12"), ("f1.conf", "3"), ("f2.conf", "12"), ("f3.conf", "3")]


def test_jobs_report_every_failure(tmp_path):
    (tmp_path / "good.conf").write_text(FLAT_POOLS, encoding="utf-8")
    (tmp_path / "bad.conf").write_text("ltm pool //p { }\n", encoding="utf-8")
    result = run("summary", "bad.conf", "good.conf", "missing.conf", "--jobs", "2", cwd=tmp_path)
    assert (result.returncode, result.out) == (2, "")
    assert result.err == ('lbconf: bad.conf: pool path "//p" has no name part\n'
                          "lbconf: cannot read missing.conf: No such file or directory\n")


@pytest.mark.parametrize("args, stdin, code, message", [
    (["summary", "missing.conf"], None, 2,
     "lbconf: cannot read missing.conf: No such file or directory\n"),
    (["convert", ".", "--to", "json"], None, 2, "lbconf: cannot read .: Is a directory\n"),
    (["summary", "-"], b"ltm pool p { }\n\xff\n", 2,
     "lbconf: <stdin> is not UTF-8 text: 'utf-8' codec can't decode byte 0xff in position 15: "
     "invalid start byte\n"),
    (["convert", "-", "--to", "toml"], b"auth partition T {\n default-route-domain abc\n}\n", 1,
     'lbconf: <stdin>: invalid default-route-domain value "abc": invalid digit found in string\n'),
    (["convert", "-", "--to", "json", "-o", "."], b"ltm pool p { }\n", 2,
     "lbconf: cannot write .: Is a directory\n"),
    (["convert", "-", "--to", "json", "-o", "no/such/dir/out.json"], b"ltm pool p { }\n", 2,
     "lbconf: cannot write no/such/dir/out.json: No such file or directory\n"),
])
def test_user_errors(tmp_path, args, stdin, code, message):
    result = run(*args, stdin=stdin, cwd=tmp_path)
    assert (result.returncode, result.out, result.err) == (code, "", message)


@pytest.mark.parametrize("args, message", [
    (["convert", "x.conf", "--to", "csv"],
     "lbconf convert: error: --to csv needs --select (a whole configuration is not one table)"),
    (["convert", "x.conf", "--to", "xml"], "lbconf convert: error: argument --to: invalid choice: 'xml'"),
    (["convert", "x.conf", "--to", "json", "--select", "nodes"],
     "lbconf convert: error: argument --select: invalid choice: 'nodes'"),
    (["summary", "x.conf", "--jobs", "0"],
     "lbconf summary: error: argument -j/--jobs: must be a whole number of at least 1: '0'"),
    (["summary", "x.conf", "x.conf"], "lbconf summary: error: x.conf is given more than once"),
    (["convert", "x.conf", "y.conf", "--to", "conf"],
     "lbconf convert: error: --to conf takes one file (configuration text has no place for "
     "file names)"),
    (["diff", "x.conf"], "lbconf diff: error: the following arguments are required: FILE"),
    (["diff", "-", "-"], "lbconf diff: error: <stdin> is given more than once"),
    (["summary"], "lbconf summary: error: the following arguments are required: FILE"),
    ([], "lbconf: error: the following arguments are required: COMMAND"),
])
def test_bad_arguments(args, message):
    result = run(*args)
    assert (result.returncode, result.out) == (2, "")
    assert result.err.startswith("usage: lbconf")
    assert result.err.splitlines()[-1].startswith(message)


def interruptible():
    """Runs in the child before it starts: Ctrl-C is delivered even when this suite was
    started with SIGINT ignored (a background job of a non-interactive shell), which
    the child would inherit and Python would then keep."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def test_interrupt_while_waiting_for_input():
    sig, code, message = signal.SIGINT, 130, b"lbconf: interrupted\n"
    # The signal must arrive once the command waits on standard input; a signal that
    # comes while the interpreter is still starting kills it by the default action,
    # so a slow start is retried with a longer wait.
    for delay in (1.5, 4.0, 10.0):
        proc = subprocess.Popen([*COMMAND, "summary", "-"], preexec_fn=interruptible,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(delay)
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=30)
        if proc.returncode != -sig:
            break
    assert (proc.returncode, out, err) == (code, b"", message)


# ---------------------------------------------------------------------------
# Version, JSON for programs, and the formats read back.

def test_version():
    assert ok("--version") == f"lbconf {importlib.metadata.version('lbconf')}\n"


def test_summary_as_json(tmp_path):
    (tmp_path / "bad.conf").write_text(FLAT_POOLS + "ltm pool /Common/x junk {\n}\n", encoding="utf-8")
    result = run("summary", SAMPLE, "bad.conf", "--json", cwd=tmp_path)
    assert result.returncode == 0
    rows = json.loads(result.out)
    assert all(isinstance(r.pop("seconds"), float) for r in rows)
    assert rows == [
        {"file": str(SAMPLE), "partitions": 3, "virtual_servers": 13, "pools": 12,
         "pool_members": 28, "snat_pools": 4, "not_read": 0, "bytes": SAMPLE.stat().st_size},
        {"file": "bad.conf", "partitions": 1, "virtual_servers": 0, "pools": 3, "pool_members": 0,
         "snat_pools": 0, "not_read": 1, "bytes": (tmp_path / "bad.conf").stat().st_size}]


@pytest.mark.parametrize("fmt", ["json", "yaml", "toml"])
def test_convert_reads_its_own_formats_back(tmp_path, fmt):
    serialised = tmp_path / f"sample.{fmt}"
    serialised.write_text(ok("convert", SAMPLE, "--to", fmt), encoding="utf-8")
    assert ok("convert", serialised, "--from", fmt, "--to", "json") == sample_ltm().to_json() + "\n"
    [row] = json.loads(ok("summary", serialised, "--from", fmt, "--json"))
    assert (row["pools"], row["not_read"]) == (12, 0)
    result = run("convert", serialised, "--to", "json")  # read as configuration text
    assert result.returncode == 0
    assert result.err == (f"lbconf: warning: {serialised}: no configuration block found: the text is "
                          f"lbconf's own {fmt.upper()} (read it with LTM.from_{fmt}, or `lbconf "
                          f"convert --from {fmt}`)\n")


def test_convert_from_json_reports_a_reader_error(tmp_path):
    (tmp_path / "x.json").write_text('{"pools": 3}', encoding="utf-8")
    result = run("convert", "x.json", "--from", "json", "--to", "yaml", cwd=tmp_path)
    assert (result.returncode, result.out) == (1, "")
    assert result.err.startswith("lbconf: x.json: ") and result.err.count("\n") == 1


def test_indent(tmp_path):
    (tmp_path / "b.conf").write_text(FLAT_POOLS, encoding="utf-8")
    for files in ([SAMPLE], [SAMPLE, tmp_path / "b.conf"]):
        compact = ok("convert", *files, "--to", "json")
        pretty = ok("convert", *files, "--to", "json", "--indent", "3")
        assert json.loads(pretty) == json.loads(compact)
        assert pretty.splitlines()[1].startswith('   "') and pretty.endswith("}\n")
    assert ok("summary", SAMPLE, "--json", "--indent", "2").startswith('[\n  {\n    "file"')
    result = run("convert", SAMPLE, "--to", "json", "--indent", "-1")
    assert result.returncode == 2 and "must be a whole number from 0 to 16: '-1'" in result.err


@pytest.mark.parametrize("args", [
    ["convert", "{f}", "--to", "json"], ["convert", "{f}", "{g}", "--to", "json"],
    ["convert", "{f}", "--to", "yaml"], ["convert", "{f}", "{g}", "--to", "yaml"],
    ["convert", "{f}", "--to", "toml"], ["convert", "{f}", "{g}", "--to", "toml"],
    ["convert", "{f}", "--to", "csv", "--select", "partitions"], ["summary", "{f}"],
    ["summary", "{f}", "--json"], ["table", "pools", "{f}"], ["table", "pools", "{f}", "--to", "json"],
    ["table", "pools", "{f}", "--to", "jsonl"], ["check", "{f}", "--json"],
    ["convert", "{f}", "--to", "conf"], ["convert", "{f}", "--to", "conf", "--select", "pools"],
])
def test_every_text_output_ends_with_a_line_break(tmp_path, args):
    (tmp_path / "g.conf").write_text(FLAT_POOLS, encoding="utf-8")
    out = ok(*[a.format(f=SAMPLE, g=tmp_path / "g.conf") for a in args])
    assert out.endswith("\n") and not out.endswith("\n\n")


# ---------------------------------------------------------------------------
# check and table

BROKEN = """\
ltm pool /Common/web {
    monitor tcp
}
ltm pool /Common/p junk {
}
ltm virtual /Common/vs {
    destination /Common/10.0.0.9:80
    pool /Common/nope
}
"""


def test_check(tmp_path):
    (tmp_path / "broken.conf").write_text(BROKEN, encoding="utf-8")
    (tmp_path / "fine.conf").write_text(FLAT_POOLS, encoding="utf-8")
    assert ok("check", "fine.conf", cwd=tmp_path) == ""
    result = run("check", "fine.conf", "broken.conf", cwd=tmp_path)
    assert (result.returncode, result.err) == (1, "")
    assert result.out == (
        'broken.conf:4: ltm pool /Common/p junk: not read: Parsing Error: Error { input: "junk {\\n}\\n", code: Tag }\n'
        "broken.conf:6: ltm virtual /Common/vs: pool /Common/nope is not in the configuration\n")
    result = run("check", "fine.conf", "broken.conf", "--json", "--jobs", "2", cwd=tmp_path)
    assert result.returncode == 1
    fine, broken = json.loads(result.out)
    assert (fine["source"], fine["ok"], fine["findings"]) == ("fine.conf", True, [])
    assert [(f["kind"], f["line"]) for f in broken["findings"]] == [("not_read", 4), ("dangling", 6)]


@pytest.mark.parametrize("kind", ["partitions", "virtual_servers", "pools", "pool_members", "snat_pools"])
def test_table_kinds_and_formats(tmp_path, kind):
    from lbconf_tools import COLUMNS, tables
    (tmp_path / "b.conf").write_text(FLAT_POOLS, encoding="utf-8")
    expected = (tables(sample_ltm(), source=str(SAMPLE))[kind]
                + tables(lbconf.LTM(FLAT_POOLS), source="b.conf")[kind])
    assert json.loads(ok("table", kind, SAMPLE, "b.conf", "--to", "json", cwd=tmp_path)) == expected
    lines = ok("table", kind, SAMPLE, "b.conf", "--to", "jsonl", "--jobs", "2", cwd=tmp_path).splitlines()
    assert [json.loads(line) for line in lines] == expected
    import csv
    text = ok("table", kind, SAMPLE, "b.conf", cwd=tmp_path)
    assert text.splitlines()[0] == ",".join(COLUMNS[kind])
    assert list(csv.DictReader(text.splitlines())) == [
        {k: str(v) for k, v in row.items()} for row in expected]


# ---------------------------------------------------------------------------
# Blocks that were not read: a warning per file, or a failure under --strict.

def test_warnings_for_blocks_not_read(tmp_path):
    (tmp_path / "broken.conf").write_text(BROKEN + "auth partition {\n}\n", encoding="utf-8")
    (tmp_path / "empty.conf").write_text("", encoding="utf-8")
    (tmp_path / "fine.conf").write_text(FLAT_POOLS, encoding="utf-8")
    files = ["broken.conf", "fine.conf", "empty.conf"]
    warnings = (
        'lbconf: warning: broken.conf: 2 blocks not read (line 4, ltm pool /Common/p junk: Parsing Error: '
        'Error { input: "junk {\\n}\\n", code: Tag }); `lbconf check` lists them all\n'
        "lbconf: warning: empty.conf: the text is empty: no configuration was read\n")
    for args in (["convert", *files, "--to", "json"], ["summary", *files],
                 ["table", "pools", *files], ["convert", *files, "--to", "yaml", "--jobs", "2"]):
        result = run(*args, cwd=tmp_path)
        assert (result.returncode, result.err) == (0, warnings), args
        assert result.out
        strict = run(*args, "--strict", "-o", "out", cwd=tmp_path)
        assert (strict.returncode, strict.out) == (1, "")
        assert strict.err == warnings.replace("warning: ", "")
        assert not (tmp_path / "out").exists()


def test_byte_order_mark_and_undecodable_file_names(tmp_path):
    bom = tmp_path / "bom.conf"
    bom.write_bytes(b"\xef\xbb\xbfauth partition First {\n}\n" + FLAT_POOLS.encode())
    [row] = json.loads(ok("summary", bom, "--json"))
    assert (row["partitions"], row["pools"], row["not_read"]) == (2, 3, 0)
    assert json.loads(ok("convert", bom, "--to", "json"))["partitions"][0]["name"] == "First"

    name = os.fsencode(tmp_path) + b"/caf\xe9\n.conf"
    with open(name, "wb") as f:
        f.write(b"ltm pool /Common/p junk {\n}\n")
    shown = f"{tmp_path}/caf\\xe9\\x0a.conf"
    result = run("convert", name, SAMPLE, "--to", "json")
    assert result.returncode == 0
    assert result.err.startswith(f"lbconf: warning: {shown}: 1 block not read (line 1,")
    assert list(json.loads(result.out)) == [shown, str(SAMPLE)]
    missing = run("summary", os.fsencode(tmp_path) + b"/gone\xff.conf")
    assert (missing.returncode, missing.err) == (2, f"lbconf: cannot read {tmp_path}/gone\\xff.conf: "
                                                    "No such file or directory\n")


# ---------------------------------------------------------------------------
# Output that cannot be written.

def shell(script, *args, **kw):
    result = subprocess.run(["sh", "-c", script, "sh", *COMMAND, *map(str, args)],
                            capture_output=True, timeout=120, **kw)
    assert b"Traceback" not in result.stderr
    return result


def limit_file_size(nbytes):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (nbytes, nbytes))


def generated(tmp_path_factory, size_mb):
    import importlib.util
    spec = importlib.util.spec_from_file_location("gen_config", SAMPLE.parent.parent / "bench" / "gen_config.py")
    gen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen)
    path = tmp_path_factory.mktemp("generated") / f"config-{size_mb}mb.conf"
    path.write_text(gen.whole_config(size_mb, 3)[0], encoding="utf-8")
    return path


@pytest.fixture(scope="module")
def large_config(tmp_path_factory):
    """About 1 MB of generated configuration: its JSON is larger than a pipe's buffer
    and than the small file system below."""
    return generated(tmp_path_factory, 1.0)


@pytest.fixture(scope="module")
def huge_config(tmp_path_factory):
    """20 MB of generated configuration: reading a few copies takes seconds."""
    return generated(tmp_path_factory, 20.0)


def test_failed_writes_to_standard_output(tmp_path, large_config):
    full = shell('"$@" > /dev/full', "convert", SAMPLE, "--to", "json")
    assert (full.returncode, full.stderr) == (2, b"lbconf: cannot write to standard output: "
                                                 b"No space left on device\n")
    closed = shell('"$@" >&-', "summary", SAMPLE)
    assert (closed.returncode, closed.stderr) == (2, b"lbconf: cannot write to standard output: "
                                                     b"it is closed\n")
    # With standard output and error closed, no file opened later takes their place:
    # the output file holds the output only.
    target = tmp_path / "out.json"
    quiet = shell('"$@" >&- 2>&-', "convert", SAMPLE, "--to", "json", "-o", target, "--jobs", "2")
    assert quiet.returncode == 0 and json.loads(target.read_text()) == json.loads(sample_ltm().to_json())
    out = tmp_path / "limited.json"
    with open(out, "wb") as f:
        limited = subprocess.run([*COMMAND, "convert", str(large_config), "--to", "json"], stdout=f,
                                 stderr=subprocess.PIPE, preexec_fn=limit_file_size(64 * 1024),
                                 timeout=120)
    assert (limited.returncode, limited.stderr) == (2, b"lbconf: cannot write to standard output: "
                                                       b"File too large\n")
    version = shell('"$@" > /dev/full', "--version")
    assert (version.returncode, version.stderr) == (2, b"lbconf: cannot write to standard output: "
                                                       b"No space left on device\n")


def test_closed_pipe_ends_quietly(large_config):
    # The exit code is the one of a process ended by SIGPIPE; nothing is said.
    piped = subprocess.run(["bash", "-c", '"$@" | head -c 10 > /dev/null; echo "${PIPESTATUS[0]}"',
                            "bash", *COMMAND, "convert", str(large_config), "--to", "json"],
                           capture_output=True, timeout=120)
    assert (piped.stdout, piped.stderr) == (b"141\n", b"")


def test_memory_error_is_one_message(tmp_path):
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer runtime reserves more address space than the limit")
    big = tmp_path / "big.conf"
    with open(big, "wb") as f:
        f.truncate(0)
        block = b"ltm pool /Common/p { }\n" * 4096
        for _ in range(160 * 2**20 // len(block)):
            f.write(block)
    limit = 120 * 2**20
    result = subprocess.run([*COMMAND, "summary", str(big)], capture_output=True, timeout=120,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    assert (result.returncode, result.stdout, result.stderr) == (1, b"", b"lbconf: out of memory\n")


# ---------------------------------------------------------------------------
# -o FILE is replaced whole or not at all.

OLD = "the old content\n"


def leftovers(directory, keep):
    return sorted(p.name for p in directory.iterdir() if p.name not in keep)


def test_output_file_is_kept_when_the_input_fails(tmp_path):
    target = tmp_path / "out.json"
    target.write_text(OLD)
    target.chmod(0o640)
    (tmp_path / "bad.conf").write_text("ltm pool //p { }\n", encoding="utf-8")
    result = run("convert", "bad.conf", "--to", "json", "-o", target, cwd=tmp_path)
    assert result.returncode == 1 and target.read_text() == OLD
    result = run("convert", SAMPLE, "--to", "csv", "--select", "pools", "-o", target)
    assert result.returncode == 1 and target.read_text() == OLD
    # A complete write replaces it, keeping its permissions, through a symbolic link too.
    link = tmp_path / "link.json"
    link.symlink_to(target)
    assert ok("convert", SAMPLE, "--to", "json", "-o", link) == ""
    assert json.loads(target.read_text()) == json.loads(sample_ltm().to_json())
    assert link.is_symlink() and stat.S_IMODE(target.stat().st_mode) == 0o640
    assert leftovers(tmp_path, {"out.json", "bad.conf", "link.json"}) == []


@pytest.fixture
def small_file_system(tmp_path):
    """A directory on a 256 kB tmpfs, or None where this process may not mount one."""
    mount = tmp_path / "small"
    mount.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(mount)],
                          capture_output=True)
    if done.returncode != 0:
        yield None
        return
    try:
        yield mount
    finally:
        subprocess.run(["umount", str(mount)], check=True)


def test_output_file_on_a_full_file_system(small_file_system, large_config):
    if small_file_system is None:
        pytest.skip("cannot mount a tmpfs here; the file-size limit test covers the path")
    target = small_file_system / "out.json"
    target.write_text(OLD)
    result = run("convert", large_config, "--to", "json", "-o", target)
    assert (result.returncode, result.out) == (2, "")
    assert result.err == f"lbconf: cannot write {target}: No space left on device\n"
    assert target.read_text() == OLD and leftovers(small_file_system, {"out.json"}) == []


def test_output_file_over_the_file_size_limit(tmp_path, large_config):
    target = tmp_path / "out.json"
    target.write_text(OLD)
    result = run("convert", large_config, "--to", "json", "-o", target,
                 preexec_fn=limit_file_size(64 * 1024))
    assert (result.returncode, result.err) == (2, f"lbconf: cannot write {target}: File too large\n")
    assert target.read_text() == OLD and leftovers(tmp_path, {"out.json"}) == []


def test_output_that_is_no_regular_file_is_written_in_place(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    reader = subprocess.Popen(["cat", str(fifo)], stdout=subprocess.PIPE)
    assert ok("convert", SAMPLE, "--to", "yaml", "-o", fifo) == ""
    assert reader.communicate(timeout=60)[0].decode() == sample_ltm().to_yaml()
    assert stat.S_ISFIFO(fifo.stat().st_mode)


def test_interruption_during_a_write_leaves_no_partial_file(tmp_path, monkeypatch):
    # In-process: the write is stopped halfway by Ctrl-C.
    from lbconf_tools import cli
    target = tmp_path / "out.json"
    target.write_text(OLD)
    real_write = os.write
    calls = []

    def write(fd, data):
        calls.append(len(data))
        if len(calls) == 2:
            raise KeyboardInterrupt
        return real_write(fd, data)

    monkeypatch.setattr(cli, "CHUNK", 1000)
    monkeypatch.setattr(cli.os, "write", write)
    with pytest.raises(KeyboardInterrupt):
        cli.write_file(str(target), b"x" * 5000)
    assert target.read_text() == OLD and leftovers(tmp_path, {"out.json"}) == []


@pytest.mark.parametrize("sig, code, message", [
    (signal.SIGINT, 130, b"lbconf: interrupted\n"),
    (signal.SIGTERM, 143, b"lbconf: terminated\n"),
])
def test_a_long_run_stops_soon_after_the_current_file(tmp_path, huge_config, sig, code, message):
    # Twenty names of one 20 MB configuration: the run takes several seconds.
    names = []
    for i in range(20):
        names.append(tmp_path / f"copy{i}.conf")
        os.link(huge_config, names[-1])
    target = tmp_path / "out.txt"
    target.write_text(OLD)
    text = huge_config.read_text(encoding="utf-8")
    start = time.perf_counter()
    check(text)  # what the command does per file, besides reading it
    one_file = time.perf_counter() - start
    proc = subprocess.Popen([*COMMAND, "summary", *map(str, names), "-o", str(target)],
                            preexec_fn=interruptible, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1.0)
    sent = time.perf_counter()
    proc.send_signal(sig)
    out, err = proc.communicate(timeout=60)
    waited = time.perf_counter() - sent
    if proc.returncode == -sig:
        pytest.skip("the interpreter had not started yet")
    assert (proc.returncode, out, err) == (code, b"", message)
    assert waited < one_file + 1.0
    assert target.read_text() == OLD and leftovers(tmp_path, {"out.txt", *(n.name for n in names)}) == []


# ---------------------------------------------------------------------------
# convert --to conf and diff


@pytest.mark.parametrize("fmt", ["conf", "json", "yaml", "toml"])
def test_convert_to_conf_reads_back(tmp_path, fmt):
    source = SAMPLE
    if fmt != "conf":
        source = tmp_path / f"sample.{fmt}"
        ok("convert", SAMPLE, "--to", fmt, "-o", source)
    out = ok("convert", source, "--from", fmt, "--to", "conf")
    assert lbconf.LTM(out).to_json() == sample_ltm().to_json()


@pytest.mark.parametrize("select", ["partitions", "virtual_servers", "pools", "snat_pools"])
def test_convert_to_conf_select_writes_only_those_blocks(select):
    out = ok("convert", SAMPLE, "--to", "conf", "--select", select)
    back = lbconf.LTM(out)
    assert [r.to_json() for r in getattr(back, select)] == \
        [r.to_json() for r in getattr(sample_ltm(), select)]
    words = {"partitions": "auth partition ", "virtual_servers": "ltm virtual ",
             "pools": "ltm pool ", "snat_pools": "ltm snatpool "}[select]
    assert all(line.startswith(words) for line in out.splitlines() if not line.startswith(" ")
               and line != "}")


def test_convert_to_conf_refuses_what_no_text_carries_back(tmp_path):
    data = {"partitions": [{"name": "Common"}], "virtual_servers": [], "snat_pools": [],
            "pools": [{"name": "p", "description": "two\nlines"}]}
    (tmp_path / "c.json").write_text(json.dumps(data), encoding="utf-8")
    (tmp_path / "out.conf").write_text("old\n", encoding="utf-8")
    result = run("convert", "c.json", "--from", "json", "--to", "conf", "-o", "out.conf",
                 cwd=tmp_path)
    assert (result.returncode, result.out, result.err) == (
        1, "", "lbconf: c.json: Pool '/Common/p': field 'description' = 'two\\nlines' cannot be "
               "written as configuration text: it holds a line break, which ends the line it is "
               "written on\n")
    assert (tmp_path / "out.conf").read_text(encoding="utf-8") == "old\n"


DIFF_OLD = "ltm pool /T/web {\n    monitor http\n}\nltm pool /T/gone { }\n"
DIFF_NEW = "ltm pool /T/web {\n    monitor tcp\n}\nltm pool /T/new { }\n"


def test_diff_exit_codes_and_text(tmp_path, command):
    (tmp_path / "a.conf").write_text(DIFF_OLD, encoding="utf-8")
    (tmp_path / "b.conf").write_text(DIFF_NEW, encoding="utf-8")
    assert ok("diff", "a.conf", "a.conf", cwd=tmp_path, command=command) == ""
    result = run("diff", "a.conf", "b.conf", cwd=tmp_path, command=command)
    assert (result.returncode, result.err) == (1, "")
    assert result.out == ("--- a.conf\n+++ b.conf\n- ltm pool /T/gone\n+ ltm pool /T/new\n"
                          "~ ltm pool /T/web\n    monitor: \"http\" -> \"tcp\"\n")
    result = run("diff", "a.conf", "missing.conf", cwd=tmp_path, command=command)
    assert (result.returncode, result.out, result.err) == (
        2, "", "lbconf: cannot read missing.conf: No such file or directory\n")


def test_diff_json_from_other_formats_and_failures(tmp_path):
    (tmp_path / "a.conf").write_text(DIFF_OLD, encoding="utf-8")
    ok("convert", "a.conf", "--to", "yaml", "-o", "a.yaml", cwd=tmp_path)
    (tmp_path / "b.conf").write_text(DIFF_NEW, encoding="utf-8")
    ok("convert", "b.conf", "--to", "yaml", "-o", "b.yaml", cwd=tmp_path)
    result = run("diff", "a.yaml", "-", "--from", "yaml", "--json",
                 stdin=(tmp_path / "b.yaml").read_bytes(), cwd=tmp_path)
    assert result.returncode == 1
    report = json.loads(result.out)
    assert (report["same"], report["added"], report["removed"], report["changed"]) == (False, 1, 1, 1)
    assert [(c["change"], c["path"]) for c in report["changes"]] == [
        ("removed", "/T/gone"), ("added", "/T/new"), ("changed", "/T/web")]
    # Configurations that cannot be read, and blocks not read under --strict: exit 2.
    result = run("diff", "a.yaml", "a.conf", "--from", "yaml", cwd=tmp_path)
    assert (result.returncode, result.out) == (2, "")
    assert result.err.startswith("lbconf: a.conf: ")
    (tmp_path / "bad.conf").write_text(DIFF_OLD + "ltm pool /T/x junk {\n}\n", encoding="utf-8")
    result = run("diff", "a.conf", "bad.conf", "--strict", cwd=tmp_path)
    assert (result.returncode, result.out) == (2, "")
    assert result.err == ('lbconf: bad.conf: 1 block not read (line 5, ltm pool /T/x junk: Parsing '
                          'Error: Error { input: "junk {\\n}\\n", code: Tag })\n')


@pytest.mark.parametrize("no_color, coloured", [(None, True), ("1", False), ("", True)])
def test_diff_colours_only_on_a_terminal_without_no_color(tmp_path, no_color, coloured):
    import pty
    (tmp_path / "a.conf").write_text(DIFF_OLD, encoding="utf-8")
    (tmp_path / "b.conf").write_text(DIFF_NEW, encoding="utf-8")
    env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    if no_color is not None:
        env["NO_COLOR"] = no_color
    primary, secondary = pty.openpty()
    try:
        done = subprocess.run([*COMMAND, "diff", "a.conf", "b.conf"], cwd=tmp_path, env=env,
                              stdout=secondary, stderr=subprocess.DEVNULL, timeout=120)
        os.close(secondary)
        secondary = -1
        got = b""
        while True:
            try:
                chunk = os.read(primary, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
    finally:
        os.close(primary)
        if secondary != -1:
            os.close(secondary)
    assert done.returncode == 1
    assert (b"\x1b[32m+ ltm pool /T/new\x1b[0m" in got) == coloured
    assert (b"\x1b[" in got) == coloured
    # Piped, never.
    assert "\x1b[" not in run("diff", "a.conf", "b.conf", cwd=tmp_path).out
