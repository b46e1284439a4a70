"""The fast TOML parser against the full one (toml++), on the same inputs.

from_toml reads most texts with the fast parser, which keeps no positions, and hands
everything it does not know, and every failure, to the full parser.  So whenever the
fast parser takes a text it must build the very document the full parser builds,
and the record read from it must be the full reader's record.  The driver
tests/cpp/toml_differential.cpp runs both on each input, each on its own; it is
built once per session in the module's build directory (same compiler flags and
include paths as the module, sanitizers included under make test-asan)."""
import functools
import json
import os
import re
import select
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from hypothesis import HealthCheck, event, given, note, settings, strategies as st

import lbconf
from conftest import ROOT

TARGET = "toml_differential"


def _cache_value(build: Path, name: str):
    m = re.search(rf"^{name}:[A-Z]+=(.*)$", (build / "CMakeCache.txt").read_text(), re.M)
    return m.group(1) if m else None


def _ours(build: Path) -> bool:
    return ((build / "CMakeCache.txt").is_file()
            and Path(_cache_value(build, "CMAKE_HOME_DIRECTORY") or "/").resolve() == ROOT)


def _build_dir(cmake: str, env) -> Path:
    """The CMake build directory the imported module came from: its own directory
    (make test-asan), else the one `pip install` left under build/ for this
    interpreter; configured afresh under build/ only when there is none."""
    module_dir = Path(lbconf.__file__).resolve().parent
    if _ours(module_dir):
        return module_dir
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}-"
    found = [p for p in (ROOT / "build").glob(tag + "*") if _ours(p)]
    if found:
        return max(found, key=lambda p: (p / "CMakeCache.txt").stat().st_mtime)
    build = ROOT / "build" / "differential"
    args = [cmake, "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}"]
    ninja = shutil.which("ninja", path=str(Path(sys.executable).parent)) or shutil.which("ninja")
    if ninja:
        args += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"]
    done = subprocess.run(args, capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    return build


class Driver:
    def __init__(self, exe: Path, stderr_path: Path):
        self.stderr_path = stderr_path
        self.stderr = open(stderr_path, "wb")
        self.proc = subprocess.Popen([str(exe)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr)
        self.pending = b""

    def __call__(self, record_type: str, text) -> dict:
        data = text.encode() if isinstance(text, str) else text
        self.proc.stdin.write(f"{record_type} {len(data)}\n".encode() + data)
        self.proc.stdin.flush()
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            ready, _, _ = select.select([fd], [], [], 20)
            chunk = os.read(fd, 1 << 16) if ready else b""
            if not chunk:
                self.stderr.flush()
                died = self.proc.poll() is not None
                raise AssertionError(
                    f"driver {'died' if died else 'gave no answer in 20 s'} on {data!r}:\n"
                    + self.stderr_path.read_text(errors="replace")[-4000:])
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return json.loads(line.decode("utf-8", "surrogateescape"))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.stderr.close()


@pytest.fixture(scope="session")
def driver(tmp_path_factory):
    # Building runs without the sanitizer runtime that make test-asan preloads
    # into the interpreter; the driver itself runs with it.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    cmake = shutil.which("cmake", path=str(Path(sys.executable).parent)) or shutil.which("cmake")
    assert cmake, "cmake is needed to build the TOML test driver"
    build = _build_dir(cmake, env)
    done = subprocess.run([cmake, "--build", str(build), "--target", TARGET],
                          capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stdout[-4000:] + done.stderr[-4000:]
    d = Driver(build / TARGET, tmp_path_factory.mktemp("toml-driver") / "stderr")
    yield d
    d.close()
    assert d.proc.returncode == 0, d.stderr_path.read_text(errors="replace")[-4000:]


def canonical(node):
    """A document with each table's keys sorted.  The full parser orders a table's
    keys by where they stand in the text, and a table first named as the prefix of
    a header ([a.b]) stands where [a] defines it; the fast parser keeps the order of
    first mention.  Keys are unique within a table, and the record reader looks
    them up by name, so the order carries no meaning."""
    kind, *rest = node
    if kind == "table":
        return ["table", sorted([k, canonical(v)] for k, v in rest[0])]
    if kind == "array":
        return ["array", [canonical(v) for v in rest[0]]]
    return node


def compare(driver, record_type, text):
    """Both readers on `text`; fails where the fast one departs from the full one.
    Gives the driver's account."""
    r = driver(record_type, text)
    # what the module gives is what the full reader gives
    assert r["public"] == r["full"]
    if r["fast"] != "declined":
        assert "full_doc" in r, f"only the fast parser reads it: {r['full']}"
        assert canonical(r["fast_doc"]) == canonical(r["full_doc"])
    if r["fast"] == "record":
        assert r["full"] == {"record": r["fast_record"]}
    elif r["fast"] == "data":
        assert "error" in r["full"]
    return r


MEMBER = 'name = "/Common/10.0.0.1:80"\n'
DEEP = 129  # one more level than the parsers take

# (record type, TOML text, what the fast parser does with it: "record", "data" for a
# document the record reader refuses, "declined" for a text it leaves to the full
# parser).  Every branch of the fast parser is taken by some row, all but the limit
# on the number of nodes (2^32) and allocation failures.
CASES = [
    # each value kind of each record
    ("Partition", 'name = "Tenant1"\ndefault-route-domain = 7\ndescription = "first tenant"\n', "record"),
    ("Partition", "name = 'Tenant1'\n", "record"),
    ("MemberFqdn", 'autopopulate = "enabled"\nname = "www.example.test"\n', "record"),
    ("PoolMember", 'name = "/Common/10.0.0.1:80"\ndestination = "10.0.0.1:80"\npriority-group = 2\n'
                   'session = "monitor-enabled"\nstate = "up"\nmonitor = "/Common/http"\nratio = 65535\n'
                   '[fqdn]\nautopopulate = "enabled"\nname = "a.example.test"\n', "record"),
    ("PoolMember", MEMBER + 'fqdn = { autopopulate = "enabled", name = "b.example.test" }\n', "record"),
    ("PoolMember", MEMBER + 'fqdn = ["enabled", "c.example.test"]\n', "record"),
    ("PoolMember", MEMBER + 'fqdn = ["enabled"]\n', "record"),
    ("PoolMember", MEMBER + 'fqdn = ["enabled", "c.example.test", "extra"]\n', "data"),
    ("PoolMember", MEMBER + "fqdn = []\n", "record"),
    ("Pool", 'name = "/Tenant1/web"\nmonitor = "/Common/http and /Common/tcp"\ndescription = "web tier"\n'
             'min-active-members = 1\nload-balancing-mode = "least-connections-member"\npartition = "Tenant1"\n'
             '\n[[members]]\nname = "/Tenant1/10.1.0.1:80"\nratio = 3\n'
             '\n[[members]]\nname = "/Tenant1/10.1.0.2:80"\n[members.fqdn]\nautopopulate = "disabled"\n',
     "record"),
    ("Pool", 'name = "p"\nmembers = [{ name = "a:80" }, { name = "b:80", ratio = 2 }]\n', "record"),
    ("Pool", 'name = "p"\nmembers = [\n  ["a:80", "10.0.0.1:80"],  # sequence form\n  ["b:80"],\n]\n', "record"),
    ("SnatPool", 'name = "/Common/snat1"\nmembers = ["/Common/10.0.0.9", "/Common/10.0.0.10"]\n'
                 'partition = "Common"\n', "record"),
    ("SnatPool", 'name = "/Common/snat1"\nmembers = []\n', "record"),
    ("Profile", 'name = "/Common/tcp"\ncontext = "clientside"\n', "record"),
    ("Profile", 'name = "/Common/tcp"\n', "record"),
    ("Snat", 'type = "snat"\npool = "/Common/snat1"\n', "record"),
    ("Virtual", 'name = "/Tenant1/vs1"\ndestination = "/Tenant1/10.2.0.1:443"\ndescription = "front"\n'
                'partition = "Tenant1"\nip-protocol = "tcp"\ncreation-time = "2021-03-04:05:06:07"\n'
                'last-modified-time = "2022-01-02:03:04:05"\nmask = "255.255.255.255"\n'
                'pool = "/Tenant1/web"\ntranslate_address = "enabled"\ntranslate_port = "enabled"\n'
                'vlans = ["/Common/external", "/Common/dmz"]\nvlans_enabled = true\nsource = "0.0.0.0/0"\n'
                'disabled = false\nrules = ["/Common/redirect"]\n'
                'policies = [["/Common/asm_policy", ["a", "b"]], ["/Common/p2", []]]\n'
                'fw_enforced_policy = "/Common/fw"\nsecurity_log_profiles = ["/Common/Log all"]\n'
                '\n[[profiles]]\nname = "/Common/http"\n\n[[profiles]]\nname = "/Common/clientssl"\n'
                'context = "clientside"\n\n[source-address-translation]\ntype = "automap"\n', "record"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\n'
                'source-address-translation = ["snat", "/Common/snat1"]\nprofiles = [["/Common/tcp"]]\n',
     "record"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\n'
                'policies = [["/Common/p1"]]\n', "data"),
    ("LTM", "partitions = []\nvirtual_servers = []\npools = []\nsnat_pools = []\n", "record"),
    ("LTM", 'virtual_servers = []\nsnat_pools = []\n\n[[partitions]]\nname = "Common"\n\n'
            '[[pools]]\nname = "p1"\n\n[[pools.members]]\nname = "a:80"\n\n[pools.members.fqdn]\n'
            'autopopulate = "enabled"\n\n[[pools.members]]\nname = "b:80"\n\n[[pools]]\nname = "p2"\n', "record"),
    # data errors: the fast path reads the document, the record reader refuses it
    ("Partition", 'name = 5\n', "data"),
    ("Partition", 'name = "a"\ndefault-route-domain = 65536\n', "data"),
    ("Partition", 'name = "a"\ndefault-route-domain = -1\n', "data"),
    ("Partition", 'name = "a"\ndefault-route-domain = "7"\n', "data"),
    ("Partition", 'default-route-domain = 7\n', "data"),
    ("Partition", "", "data"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\nvlans_enabled = 1\n', "data"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\nvlans = "x"\n', "data"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\nvlans = [1]\n', "data"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\npolicies = ["p"]\n', "data"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\n'
                'creation-time = true\n', "data"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\n', "data"),
    ("Pool", 'name = "p"\nmembers = [5]\n', "data"),
    ("Pool", 'name = "p"\nmembers = [{ ratio = 2 }]\n', "data"),
    ("Pool", 'name = "p"\n[[members]]\nname = "a:80"\nratio = 70000\n', "data"),
    ("LTM", "partitions = []\nvirtual_servers = []\npools = []\n", "data"),
    ("LTM", 'partitions = {}\nvirtual_servers = []\npools = []\nsnat_pools = []\n', "data"),
    # strings: escapes, unicode, control characters, forms the fast parser leaves
    ("Partition", r'name = "tab\there\nline\r\b\f\"q\" back\\slash"' + "\n", "record"),
    ("Partition", r'name = "\u00e9\u4e2d\U0001F600\u0000\U0010FFFF"' + "\n", "record"),
    ("Partition", r'name = "\u0041\U00000042 C"' + "\n", "record"),
    ("Partition", 'name = "caf\u00e9 \u4e2d\u6587 \U0001f600 \u200b \ufeff \ufffd \ufffe"\n', "record"),
    ("Partition", "name = 'literal \\n stays \"as is\" caf\u00e9'\n", "record"),
    ("Partition", 'name = "raw\ttab"\ndescription = \'raw\ttab\'\n', "record"),
    ("Partition", 'name = ""\ndescription = \'\'\n', "record"),
    ("Partition", r'name = "\ud800"' + "\n", "declined"),
    ("Partition", r'name = "\U00110000"' + "\n", "declined"),
    ("Partition", r'name = "\u00g1"' + "\n", "declined"),
    ("Partition", r'name = "\u00e"' + "\n", "declined"),
    ("Partition", 'name = "\\u00', "declined"),
    ("Partition", r'name = "\x41"' + "\n", "declined"),
    ("Partition", r'name = "\e"' + "\n", "declined"),
    ("Partition", 'name = "a\\', "declined"),
    ("Partition", 'name = "a\x01b"\n', "declined"),
    ("Partition", 'name = "a\x7fb"\n', "declined"),
    ("Partition", "name = 'a\x01b'\n", "declined"),
    ("Partition", "name = 'a\x7fb'\n", "declined"),
    ("Partition", 'name = "a\nb"\n', "declined"),
    ("Partition", "name = 'a\nb'\n", "declined"),
    ("Partition", 'name = "open', "declined"),
    ("Partition", 'name = "', "declined"),
    ("Partition", "name = 'x", "declined"),
    ("Partition", "name = 'open", "declined"),
    ("Partition", 'name = """multi\nline"""\n', "declined"),
    ("Partition", "name = '''multi\nline'''\n", "declined"),
    ("Partition", 'name = """one line"""\n', "declined"),
    ("Partition", b'name = "caf\xc3"\n', "declined"),
    ("Partition", b'name = "\xc0\xaf"\n', "declined"),
    ("Partition", b'name = "\xed\xa0\x80"\n', "declined"),
    ("Partition", b'name = "\xf4\x90\x80\x80"\n', "declined"),
    ("Partition", b"name = '\xff'\n", "declined"),
    ("Partition", 'name = "a" "b"\n', "declined"),
    # integers
    ("Partition", 'name = "a"\ndefault-route-domain = +7\n', "record"),
    ("Partition", 'name = "a"\ndefault-route-domain = 0\n', "record"),
    ("Partition", 'name = "a"\ndefault-route-domain = -0\n', "record"),
    ("Partition", 'name = "a"\ndefault-route-domain = +0\n', "record"),
    ("Partition", 'name = "a"\ndefault-route-domain = 999999999999999999\n', "data"),
    ("Partition", 'name = "a"\ndefault-route-domain = -999999999999999999\n', "data"),
    ("Partition", 'name = "a"\ndefault-route-domain = 9223372036854775807\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 9223372036854775808\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = -9223372036854775808\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 0000000000000000001\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 007\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 1_000\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 0x1F\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 0o17\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 0b101\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 7.0\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 1e3\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = inf\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = nan\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 1979-05-27\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 07:32:00\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = +\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = -\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 7x\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain = 7#no space before the comment\n', "record"),
    ("Partition", 'name = "a"\ndefault-route-domain = 7\t# a tab before the comment\n', "record"),
    ("Partition", 'name = "a"\ndefault-route-domain = 7', "record"),
    ("Partition", 'name = "a"\ndefault-route-domain = 7 8\n', "declined"),
    ("Partition", 'name = "a"\ndefault-route-domain =\n', "declined"),
    # booleans and other words
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\n'
                'vlans_enabled = true\ndisabled = true#c\n', "record"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\ndisabled = truee\n',
     "declined"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\ndisabled = fals\n',
     "declined"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\ndisabled = tru', "declined"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\ndisabled = True\n',
     "declined"),
    ("Virtual", 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "any"\ndisabled = yes\n',
     "declined"),
    # comments, blank lines, line ends, blanks
    ("Partition", '# a comment\n\n  # indented, caf\u00e9 \U0001f600\n\tname = "a"   # after a value\n\n', "record"),
    ("Partition", 'name = "a"\r\n# crlf\r\n\r\ndefault-route-domain = 3\r\n', "record"),
    ("Partition", 'name = "a"', "record"),
    ("Partition", 'name = "a"\n#', "record"),
    ("Partition", 'name = "a"\n# a\ttab in a comment\n', "record"),
    ("Partition", '# \x01\nname = "a"\n', "declined"),
    ("Partition", 'name\t=\t"a"\t\n', "record"),
    ("Partition", 'name="a"\n', "record"),
    ("Partition", 'name = "a"\rdefault-route-domain = 3\n', "declined"),
    ("Partition", 'name = "a"\n\r', "declined"),
    ("Partition", 'name = "a" # bell \x07\n', "declined"),
    ("Partition", 'name = "a" # del \x7f\n', "declined"),
    ("Partition", 'name = "a" # \x00\n', "declined"),
    ("Partition", 'name = "a" # cr\rinside\n', "declined"),
    ("Partition", b'name = "a" # \xe2\x82\n', "declined"),
    ("Partition", 'name = "a" x\n', "declined"),
    ("Partition", '\ufeffname = "a"\n', "declined"),
    ("Partition", '\x00', "declined"),
    # keys
    ("Partition", '"name" = "quoted"\n', "record"),
    ("Partition", "'name' = 'literal'\n", "record"),
    ("Partition", r'"na\u006de" = "escaped"' + "\n", "record"),
    ("Partition", 'name = "a"\n"" = "empty key"\n', "record"),
    ("Partition", 'name = "a"\n"" = "empty key"\n\'\' = 1\n', "declined"),
    ("Partition", 'name = "a"\n"caf\u00e9 key" = 1\n-_09AZaz = 2\n1234 = 3\n', "record"),
    ("Partition", 'name = "a"\nname = "b"\n', "declined"),
    ("Partition", 'name = "a"\n"name" = "b"\n', "declined"),
    ("Partition", 'name = "a"\n"na\\u006de" = "b"\n', "declined"),
    ("Partition", 'name = "a"\nother.key = 1\n', "declined"),
    ("Partition", 'name = "a"\nother . key = 1\n', "declined"),
    ("Partition", 'name = "a"\ncaf\u00e9 = 1\n', "declined"),
    ("Partition", '= "a"\n', "declined"),
    ("Partition", 'name "a"\n', "declined"),
    ("Partition", 'name = "a"\nkey', "declined"),
    ("Partition", 'name = "a"\n"multi\nline" = 1\n', "declined"),
    # arrays
    ("SnatPool", 'name = "s"\nmembers = [ "a" , "b" , ]\n', "record"),
    ("SnatPool", 'name = "s"\nmembers = [\n  "a",  # first\n\n  "b"\r\n  # last\n]\n', "record"),
    ("SnatPool", 'name = "s"\nmembers = [\n]\n', "record"),
    ("SnatPool", 'name = "s"\nmembers = ["a", \'b\', "c\\u00e9"]\n', "record"),
    ("SnatPool", 'name = "s"\nmembers = ["a", 1]\n', "data"),
    ("SnatPool", 'name = "s"\nother = [1, "mixed", [true, []], { k = [2] }]\n', "record"),
    ("SnatPool", 'name = "s"\nmembers = [,]\n', "declined"),
    ("SnatPool", 'name = "s"\nmembers = ["a",,"b"]\n', "declined"),
    ("SnatPool", 'name = "s"\nmembers = ["a" "b"]\n', "declined"),
    ("SnatPool", 'name = "s"\nmembers = ["a"\n', "declined"),
    ("SnatPool", 'name = "s"\nmembers = ["a"}\n', "declined"),
    ("SnatPool", 'name = "s"\nmembers = ["a"\r]\n', "declined"),
    ("SnatPool", 'name = "s"\nmembers = ["a", # \x01\n]\n', "declined"),
    ("SnatPool", 'name = "s"\nmembers = [ # \x01\n"a"]\n', "declined"),
    ("SnatPool", 'name = "s"\nmembers = ["a"] ]\n', "declined"),
    ("SnatPool", 'name = "s"\nx = ' + "[" * (DEEP - 1) + "]" * (DEEP - 1) + "\n", "record"),
    ("SnatPool", 'name = "s"\nx = ' + "[" * DEEP + "]" * DEEP + "\n", "declined"),
    ("SnatPool", 'name = "s"\n[t]\nx = ' + "[" * (DEEP - 2) + "]" * (DEEP - 2) + "\n", "record"),
    ("SnatPool", 'name = "s"\n[t]\nx = ' + "[" * (DEEP - 1) + "]" * (DEEP - 1) + "\n", "declined"),
    # inline tables
    ("Snat", 'type = "automap"\nx = {}\ny = { }\nz = {a=1,b={c=[{}]}}\n', "record"),
    ("Snat", 'type = "automap"\nx = { a = 1, }\n', "declined"),
    ("Snat", 'type = "automap"\nx = { a = 1\n}\n', "declined"),
    ("Snat", 'type = "automap"\nx = {\na = 1 }\n', "declined"),
    ("Snat", 'type = "automap"\nx = { a = 1, a = 2 }\n', "declined"),
    ("Snat", 'type = "automap"\nx = { a.b = 1 }\n', "declined"),
    ("Snat", 'type = "automap"\nx = { a = 1 b = 2 }\n', "declined"),
    ("Snat", 'type = "automap"\nx = { a 1 }\n', "declined"),
    ("Snat", 'type = "automap"\nx = { = 1 }\n', "declined"),
    ("Snat", 'type = "automap"\nx = { a = 1 ]\n', "declined"),
    ("Snat", 'type = "automap"\nx = { a = 007 }\n', "declined"),
    ("Snat", 'type = "automap"\nx = ' + "{a=" * (DEEP - 1) + "{}" + "}" * (DEEP - 1) + "\n", "declined"),
    ("Snat", 'type = "automap"\nx = ' + "{a=" * (DEEP - 2) + "{}" + "}" * (DEEP - 2) + "\n", "record"),
    ("Snat", 'type = "automap"\n' + "".join(f"k{i} = {i}\n" for i in range(63)), "record"),
    ("Snat", 'type = "automap"\n' + "".join(f"k{i} = {i}\n" for i in range(64)), "declined"),
    ("Snat", 'type = "automap"\nx = {' + ", ".join(f"k{i} = {i}" for i in range(65)) + "}\n", "declined"),
    # headers: tables, arrays of tables, implicit tables, redefinitions
    ("Snat", 'type = "a"\n[ t ]\n[t . u]\n["q.r"]\n[\'lit\'.x]\n[t.v]#c\n', "record"),
    ("Snat", 'type = "a"\n[a.b.c]\n[a]\nx = 1\n[a.b]\ny = 2\n', "record"),
    ("Snat", 'type = "a"\n[x.y]\n[a.b]\n[a]\n[x]\n', "record"),
    ("Snat", 'type = "a"\n[[arr]]\nk = 1\n[arr.sub]\nk = 2\n[[arr]]\n[arr.sub]\n[[arr.deep]]\n', "record"),
    ("Snat", 'type = "a"\n[[a.b]]\n[a]\nx = 1\n[[a.b]]\n', "record"),
    ("Snat", 'type = "a"\n[[ spaced ]]\n', "record"),
    ("Snat", 'type = "a"\n  [t]\n\t[[u]]\n[""]\n["".x]\n', "record"),
    ("Snat", 'type = "a"\n[t] k = 1\n', "declined"),
    ("Snat", 'type = "a"\n[t]\n[t]\n', "declined"),
    ("Snat", 'type = "a"\n[t.u]\n[t]\n[t]\n', "declined"),
    ("Snat", 'type = "a"\n[t.u]\n[t.u]\n', "declined"),
    ("Snat", 'type = "a"\nt = 1\n[t]\n', "declined"),
    ("Snat", 'type = "a"\nt = 1\n[t.u]\n', "declined"),
    ("Snat", 'type = "a"\nt = {}\n[t]\n', "declined"),
    ("Snat", 'type = "a"\nt = { u = {} }\n[t.u]\n', "declined"),
    ("Snat", 'type = "a"\nt = []\n[[t]]\n', "declined"),
    ("Snat", 'type = "a"\nt = [{}]\n[t.u]\n', "declined"),
    ("Snat", 'type = "a"\n[[t]]\n[t]\n', "declined"),
    ("Snat", 'type = "a"\n[t]\n[[t]]\n', "declined"),
    ("Snat", 'type = "a"\n[t.u]\n[[t]]\n', "declined"),
    ("Snat", 'type = "a"\n[t]\nu = 1\n[t.u.v]\n', "declined"),
    ("Snat", 'type = "a"\n[t.u.v]\n[t]\nu = 1\n', "declined"),
    ("Snat", 'type = "a"\n[]\n', "declined"),
    ("Snat", 'type = "a"\n[t\n', "declined"),
    ("Snat", 'type = "a"\n[t.]\n', "declined"),
    ("Snat", 'type = "a"\n[[t]\n', "declined"),
    ("Snat", 'type = "a"\n[[t] ]\n', "declined"),
    ("Snat", 'type = "a"\n[ [t]]\n', "declined"),
    ("Snat", 'type = "a"\n[t] x\n', "declined"),
    ("Snat", 'type = "a"\n[t] = 1\n', "declined"),
    ("Snat", 'type = "a"\n[' + ".".join(["t"] * (DEEP - 1)) + "]\n", "record"),
    ("Snat", 'type = "a"\n[' + ".".join(["t"] * DEEP) + "]\n", "declined"),
    ("Snat", 'type = "a"\n[[' + ".".join(["t"] * DEEP) + "]]\n", "declined"),
    ("Snat", "[source]\ntype = 'under a header, not at the root'\n", "data"),
]


@pytest.mark.parametrize("record_type, text, fast", CASES)
def test_fast_reader_agrees_with_full_reader(driver, record_type, text, fast):
    assert compare(driver, record_type, text)["fast"] == fast


def test_writer_output_takes_the_fast_path(driver, root):
    # The fast parser exists for what the writer puts out: all of it must take
    # the fast path, and read back as the full reader reads it.
    ltm = lbconf.LTM((root / "examples" / "sample.conf").read_text())
    records = [("LTM", ltm)]
    records += [("Partition", p) for p in ltm.partitions]
    records += [("SnatPool", s) for s in ltm.snat_pools]
    records += [("Pool", p) for p in ltm.pools]
    records += [("PoolMember", m) for p in ltm.pools for m in p.members]
    records += [("MemberFqdn", m.fqdn) for p in ltm.pools for m in p.members]
    records += [("Virtual", v) for v in ltm.virtual_servers]
    records += [("Profile", p) for v in ltm.virtual_servers for p in v.profiles]
    records += [("Snat", v.snat) for v in ltm.virtual_servers]
    for record_type, record in records:
        r = compare(driver, record_type, record.to_toml())
        assert r["fast"] == "record", (record_type, r["full"])


# ---- generated documents ----

# Field kinds of every record, keyed by the record type's name: "text", "u16",
# "bool", "texts", "pairs" (policies), a record type, or (record type,) for a list.
# Required fields are listed in REQUIRED.
FIELDS = {
    "Partition": {"name": "text", "default-route-domain": "u16", "description": "text"},
    "MemberFqdn": {"autopopulate": "text", "name": "text"},
    "PoolMember": {"name": "text", "destination": "text", "priority-group": "u16", "session": "text",
                   "state": "text", "fqdn": "MemberFqdn", "monitor": "text", "ratio": "u16"},
    "Pool": {"name": "text", "members": ("PoolMember",), "monitor": "text", "description": "text",
             "min-active-members": "u16", "load-balancing-mode": "text", "partition": "text"},
    "SnatPool": {"name": "text", "members": "texts", "partition": "text"},
    "Profile": {"name": "text", "context": "text"},
    "Snat": {"type": "text", "pool": "text"},
    "Virtual": {"name": "text", "destination": "text", "description": "text", "partition": "text",
                "ip-protocol": "text", "creation-time": "text", "last-modified-time": "text",
                "profiles": ("Profile",), "mask": "text", "pool": "text", "source-address-translation": "Snat",
                "translate_address": "text", "translate_port": "text", "vlans": "texts",
                "vlans_enabled": "bool", "source": "text", "disabled": "bool", "rules": "texts",
                "policies": "pairs", "fw_enforced_policy": "text", "security_log_profiles": "texts"},
    "LTM": {"partitions": ("Partition",), "virtual_servers": ("Virtual",), "pools": ("Pool",),
            "snat_pools": ("SnatPool",)},
}
REQUIRED = {"Partition": {"name"}, "PoolMember": {"name"}, "Pool": {"name"}, "SnatPool": {"name"},
            "Profile": {"name"}, "Snat": {"type"}, "Virtual": {"name", "destination", "ip-protocol", "mask"},
            "LTM": {"partitions", "virtual_servers", "pools", "snat_pools"}, "MemberFqdn": set()}

# A value: ("str", s), ("int", n), ("bool", b), ("raw", TOML text), ("array", [values])
# or ("table", [(key, value), ...]).
CHARS = ("ab Z09:/%.-_#=[]{},'\"\\\t\n\r\0\b\f\x01\x1f\x7f\x85\u00e9\u00a0\u2028\u4e2d\ufeff\ufffd\ufffe"
         "\U0001f600\U0010ffff")
TEXT = st.text(CHARS, max_size=5)
KEY = st.one_of(st.sampled_from(["x", "key-1", "_", "9", "name", "type", "members", "fqdn"]), TEXT)
U16 = st.integers(0, 65535)
ODD_INT = st.sampled_from([65536, -1, 10 ** 18 - 1, -(10 ** 18) + 1, 2 ** 63 - 1, -(2 ** 63)])
RAW = st.sampled_from(["1.5", "-0.0", "1e3", "inf", "nan", "1979-05-27", "07:32:00",
                       "1979-05-27T07:32:00Z", "0o17", "0b1", "1_000"])
SCALAR = st.one_of(TEXT.map(lambda s: ("str", s)), st.one_of(U16, ODD_INT).map(lambda n: ("int", n)),
                   st.booleans().map(lambda b: ("bool", b)), RAW.map(lambda r: ("raw", r)))
ANY = st.recursive(SCALAR, lambda inner: st.one_of(
    st.lists(inner, max_size=2).map(lambda v: ("array", v)),
    st.lists(st.tuples(KEY, inner), max_size=2).map(lambda v: ("table", v))), max_leaves=4)


@functools.lru_cache(maxsize=None)
def _kind_value(kind, faulty):
    """A value of the kind; when `faulty`, now and then one of another kind."""
    if kind == "text":
        right = TEXT.map(lambda s: ("str", s))
    elif kind == "u16":
        right = U16.map(lambda n: ("int", n))
        if faulty:
            right = st.one_of(right, ODD_INT.map(lambda n: ("int", n)))
    elif kind == "bool":
        right = st.booleans().map(lambda b: ("bool", b))
    elif kind == "texts":
        right = st.lists(_kind_value("text", faulty), max_size=2).map(lambda v: ("array", v))
    elif kind == "pairs":
        pair = st.tuples(_kind_value("text", faulty), _kind_value("texts", faulty)).map(
            lambda p: ("array", list(p)))
        right = st.lists(pair, max_size=2).map(lambda v: ("array", v))
    elif isinstance(kind, tuple):
        right = st.lists(st.deferred(lambda: record_value(kind[0], faulty)), max_size=2).map(
            lambda v: ("array", v))
    else:
        right = st.deferred(lambda: record_value(kind, faulty))
    return st.one_of(right, right, right, right, right, SCALAR) if faulty else right


@functools.lru_cache(maxsize=None)
def record_value(record_type, faulty, root=False):
    """A record as a table of its fields (optional ones left out at random, and
    now and then an unknown key) or, below the root, also in sequence form: its
    values in declared order, perhaps fewer.  A `faulty` record may lack a
    required field and hold values of the wrong kind."""
    fields = FIELDS[record_type]
    required = set() if faulty else REQUIRED[record_type]
    present = st.fixed_dictionaries(
        {k: _kind_value(kind, faulty) for k, kind in fields.items() if k in required},
        optional={k: _kind_value(kind, faulty) for k, kind in fields.items() if k not in required})
    extra = st.lists(st.tuples(KEY, ANY), max_size=1)

    def as_table(parts):
        values, unknown = parts
        return ("table", [(k, values[k]) for k in fields if k in values]
                + [(k, v) for k, v in unknown if k not in values])

    table = st.tuples(present, extra).map(as_table)
    if root:
        return table
    kinds = list(fields.values())
    sequence = st.integers(len(required), len(kinds)).flatmap(
        lambda n: st.tuples(*[_kind_value(kind, faulty) for kind in kinds[:n]])).map(
        lambda v: ("array", list(v)))
    return st.one_of(table, table, table, sequence)


# ---- writing a generated document in the many ways TOML allows ----

BARE = re.compile(r"[A-Za-z0-9_-]+\Z")
SHORT_ESCAPES = {"\b": r"\b", "\t": r"\t", "\n": r"\n", "\f": r"\f", "\r": r"\r"}


def _is_control(c):
    return (c < " " and c != "\t") or c == "\x7f"


class Writer:
    """Writes a document as TOML, each choice of form (string and key quoting,
    escapes, integer forms, inline or section tables, dotted keys, array layout,
    comments, blank lines, spacing, line ends) taken from `rnd`."""

    def __init__(self, rnd):
        self.rnd = rnd

    def string(self, s, key=False):
        rnd = self.rnd
        form = rnd.choice(["basic", "basic", "literal"] + ([] if key else ["multi"]))
        if form == "literal" and "'" not in s and not any(map(_is_control, s)):
            return f"'{s}'"
        short, escape_all = rnd.random() < 0.5, rnd.random() < 0.3
        out = []
        for c in s:
            if c in '"\\':
                out.append("\\" + c)
            elif form == "multi" and c == "\n":
                out.append(c)
            elif _is_control(c) or (escape_all and c > "\x7f"):
                out.append(SHORT_ESCAPES[c] if short and c in SHORT_ESCAPES else
                           f"\\u{ord(c):04X}" if ord(c) <= 0xFFFF else f"\\U{ord(c):08x}")
            else:
                out.append(c)
        quote = '"""' if form == "multi" else '"'
        return quote + "".join(out) + quote

    def key(self, k):
        form = self.rnd.choice(["bare", "bare", "bare", "basic", "literal"])
        if form != "basic" and BARE.match(k):
            return k if form == "bare" else f"'{k}'"
        return self.string(k, key=True)

    def value(self, v):
        rnd = self.rnd
        kind, x = v
        if kind == "str":
            return self.string(x)
        if kind == "int":
            form = rnd.choice(["dec", "dec", "dec", "plus", "hex"]) if x >= 0 else "dec"
            return {"dec": str(x), "plus": f"+{x}", "hex": f"0x{x:X}"}[form]
        if kind == "bool":
            return "true" if x else "false"
        if kind == "raw":
            return x
        if kind == "array":
            items = [self.value(e) for e in x]
            if rnd.random() < 0.6:
                return "[" + rnd.choice([", ", ","]).join(items) + "]"
            lines = "".join(f"\n  {item},{rnd.choice(['', ' # element'])}" for item in items)
            return "[" + lines + rnd.choice(["\n", "\n\n# last\n"]) + "]"
        if not x:
            return rnd.choice(["{}", "{ }"])
        return "{ " + ", ".join(f"{self.key(k)} = {self.value(e)}" for k, e in x) + " }"

    def dotted(self, prefix, table, lines):
        for k, e in table[1]:
            key = f"{prefix}.{self.key(k)}"
            if e[0] == "table" and e[1]:
                self.dotted(key, e, lines)
            else:
                lines.append(f"{key} = {self.value(e)}")

    def table(self, path, items, lines):
        """Appends the lines of a table's body, then its sub-tables' sections."""
        rnd = self.rnd
        if rnd.random() < 0.3:
            items = rnd.sample(items, len(items))
        eq = rnd.choice([" = ", " = ", "=", "\t=  "])
        sections = []
        for k, v in items:
            key = self.key(k)
            form = "plain"
            if v[0] == "table":
                form = rnd.choice(["inline", "section", "section", "dotted"])
            elif v[0] == "array" and v[1] and all(e[0] == "table" for e in v[1]):
                form = rnd.choice(["inline", "sections", "sections"])
            if form in ("section", "sections"):
                sections.append((key, v, form))
            elif form == "dotted" and v[1]:
                self.dotted(key, v, lines)
            else:
                lines.append(f"{key}{eq}{self.value(v)}{rnd.choice(['', '', ' # note', '#é'])}")
            if rnd.random() < 0.15:
                lines.append(rnd.choice(["", "# a comment line", "  "]))
        for key, v, form in sections:
            header = ".".join(path + [key])
            if form == "section":
                lines.append(f"[{header}]")
                self.table(path + [key], v[1], lines)
            else:
                for element in v[1]:
                    lines.append(f"[[{header}]]")
                    self.table(path + [key], element[1], lines)

    def document(self, root):
        lines = []
        self.table([], root[1], lines)
        text = "\n".join(lines) + self.rnd.choice(["\n", ""])
        return text.replace("\n", "\r\n") if self.rnd.random() < 0.2 else text


BREAKS = [b'"', b"'", b"=", b"[", b"]", b"{", b"}", b",", b"#", b".", b" ", b"\n", b"\r", b"\\",
          b"\x00", b"\xff", b"\xc3", b"\xe2\x80\xa8", b'"""', b"0", b"-", b"a"]


def slightly_broken(data, rnd):
    """The text with one small fault: a byte dropped or added, a line repeated or
    dropped, or the end cut off."""
    at = rnd.randrange(len(data) + 1)
    op = rnd.choice(["drop", "insert", "insert", "repeat-line", "drop-line", "cut"])
    if op == "drop":
        return data[:at] + data[at + 1:]
    if op == "insert":
        return data[:at] + rnd.choice(BREAKS) + data[at:]
    if op == "cut":
        return data[:at]
    lines = data.split(b"\n")
    i = rnd.randrange(len(lines))
    lines[i:i + 1] = [lines[i], lines[i]] if op == "repeat-line" else []
    return b"\n".join(lines)


DOCUMENTS = st.sampled_from(sorted(FIELDS)).flatmap(lambda record_type: st.tuples(
    st.just(record_type), st.booleans().flatmap(lambda faulty: record_value(record_type, faulty, root=True))))


# TOML_DIFF_EXAMPLES=N runs more examples (20,000 took three minutes).
@settings(max_examples=int(os.environ.get("TOML_DIFF_EXAMPLES", "300")), deadline=None,
          suppress_health_check=[HealthCheck.too_slow])
@given(document=DOCUMENTS, rnd=st.randoms(use_true_random=False), broken=st.booleans())
def test_generated_documents(driver, document, rnd, broken):
    """Records of every type, valid or faulty, written in TOML's many forms, and
    half of them then slightly broken: both readers agree on each."""
    record_type, root = document
    text = Writer(rnd).document(root).encode()
    if broken:
        text = slightly_broken(text, rnd)
    note(text)
    r = compare(driver, record_type, text)
    event(f"fast parser: {r['fast']}")
