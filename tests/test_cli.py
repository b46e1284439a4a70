"""The `lbconf` command, run as a separate process the way users run it."""
import json
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time
import tomllib

import pytest
import yaml

import lbconf

SAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "sample.conf"
BIN = pathlib.Path(sys.executable).parent


def installed_script():
    path = shutil.which("lbconf", path=str(BIN))
    assert path, f"the lbconf script is not installed in {BIN}; rebuild with 'make build'"
    return [path]


@pytest.fixture(params=["module", "script"])
def command(request):
    return [sys.executable, "-m", "lbconf_cli"] if request.param == "module" else installed_script()


def run(*args, stdin=None, cwd=None, command=None):
    command = command or [sys.executable, "-m", "lbconf_cli"]
    result = subprocess.run([*command, *map(str, args)], input=stdin, capture_output=True,
                            cwd=cwd, timeout=120)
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
        "SNAT pools": "4", "bytes": str(SAMPLE.stat().st_size),
    }


@pytest.mark.parametrize("fmt", ["json", "yaml", "toml"])
def test_convert_round_trips(fmt, command):
    out = ok("convert", SAMPLE, "--to", fmt, command=command)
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
                          "headers from structs\n")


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
    (["convert", "-", "--to", "json", "-o", "."], b"", 2, "lbconf: cannot write .: Is a directory\n"),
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
    (["summary"], "lbconf summary: error: the following arguments are required: FILE"),
    ([], "lbconf: error: the following arguments are required: COMMAND"),
])
def test_bad_arguments(args, message):
    result = run(*args)
    assert (result.returncode, result.out) == (2, "")
    assert result.err.startswith("usage: lbconf")
    assert result.err.splitlines()[-1].startswith(message)


def test_interrupt_exits_130_quietly():
    # The signal must arrive once the command waits on standard input; a signal that
    # comes while the interpreter is still starting kills it by the default action,
    # so a slow start is retried with a longer wait.
    for delay in (1.5, 4.0, 10.0):
        proc = subprocess.Popen([sys.executable, "-m", "lbconf_cli", "summary", "-"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(delay)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        if proc.returncode != -signal.SIGINT:
            break
    assert (proc.returncode, out) == (130, b"")
    assert b"Traceback" not in err
