"""Configurations from the benchmark generator: the same records whatever their layout,
and one record per block header that gives back the header's path."""
import importlib.util
import json
import pathlib
import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from lbconf import LTM

_spec = importlib.util.spec_from_file_location(
    "gen_config", pathlib.Path(__file__).resolve().parent.parent / "bench" / "gen_config.py")
gen_config = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_config)

SEEDS = st.integers(0, 2**32 - 1)
SIZES = st.sampled_from([0.005, 0.02, 0.05])  # megabytes: one to a few tenants
GENERATED = settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])

QUOTE_OR_ESCAPE = re.compile(r'\\.|"')
HEADER = re.compile(r"^ltm (pool|virtual|snatpool) (\S+) \{", re.M)


def opens_text(line):
    """Whether the line opens a text that spans lines: its last double quote that no
    backslash escapes has no partner on the line and starts a word."""
    quotes = [m.start() for m in QUOTE_OR_ESCAPE.finditer(line) if m.group() == '"']
    return len(quotes) % 2 == 1 and (quotes[-1] == 0 or line[quotes[-1] - 1] in " \t")


def one_line(text):
    """The text with each top-level block printed on one line: its lines, stripped,
    joined by single spaces.

    A block that holds a text spanning lines stays as it is, as joined the text would
    lose its line break.  Rule bodies are joined like any other block: on one line
    their lone quotes may pair up, but the block is still stepped over whole.
    """
    out, block = [], []
    for line in text.split("\n"):
        if block:
            block.append(line)
            if line == "}":
                if any(map(opens_text, block)):
                    out.extend(block)
                else:
                    out.append(" ".join(part.strip() for part in block))
                block = []
        elif line.endswith("{"):
            block.append(line)
        else:
            out.append(line)
    assert not block, "the text ends inside a block"
    return "\n".join(out)


def lf_texts(value):
    """The JSON value with CRLF read as LF inside its texts."""
    if isinstance(value, dict):
        return {k: lf_texts(v) for k, v in value.items()}
    if isinstance(value, list):
        return [lf_texts(v) for v in value]
    if isinstance(value, str):
        return value.replace("\r\n", "\n")
    return value


def assert_layout_and_line_ends_keep_the_records(text):
    written = LTM(text).to_json()

    joined = one_line(text)
    assert joined.count("\n") < text.count("\n")
    assert LTM(joined).to_json() == written

    # A text that spans lines keeps the line ends it was written with; everything
    # else reads the same.
    crlf = LTM(text.replace("\n", "\r\n")).to_json()
    assert lf_texts(json.loads(crlf)) == json.loads(written)


@GENERATED
@given(seed=SEEDS, size=SIZES)
def test_layout_and_line_ends_do_not_change_the_records(seed, size):
    text, counts = gen_config.whole_config(size, seed)
    ltm = LTM(text)
    assert {k: len(getattr(ltm, k)) for k in ("partitions", "virtual_servers", "pools", "snat_pools")} \
        | {"pool_members": sum(len(p.members) for p in ltm.pools)} == counts
    assert_layout_and_line_ends_keep_the_records(text)


def test_the_sample_reads_the_same_on_one_line_and_with_crlf(root):
    assert_layout_and_line_ends_keep_the_records((root / "examples" / "sample.conf").read_text(encoding="utf-8"))


def full_path(path):
    return path if path.startswith("/") else "/Common/" + path


def split_path(path):
    partition, _, name = full_path(path)[1:].partition("/")
    return partition, name


@GENERATED
@given(seed=SEEDS, size=SIZES)
def test_every_header_yields_one_record_that_gives_back_its_path(seed, size):
    text, _ = gen_config.whole_config(size, seed)
    headers = {"pool": [], "virtual": [], "snatpool": []}
    for kind, path in HEADER.findall(text):
        headers[kind].append(path)
    ltm = LTM(text)

    assert [p.get_full_path() for p in ltm.pools] == [full_path(p) for p in headers["pool"]]
    for records, paths in ((ltm.virtual_servers, headers["virtual"]), (ltm.snat_pools, headers["snatpool"])):
        names = [r.name for r in records]
        assert [n.full_path("Common") for n in names] == [full_path(p) for p in paths]
        assert [(n.partition("Common"), n.name()) for n in names] == [split_path(p) for p in paths]


def test_output_depends_only_on_the_seed():
    first = gen_config.whole_config(0.05, 7)
    assert gen_config.whole_config(0.05, 7) == first
    assert gen_config.whole_config(0.05, 8)[0] != first[0]


# Each shape the default mode writes, seen in a configuration of half a megabyte.
@pytest.mark.parametrize("shape, pattern", [
    ("pool in an application folder", r"^ltm pool /[^/ ]+/[^/ ]+/\S+ \{"),
    ("virtual server in an application folder", r"^ltm virtual /[^/ ]+/[^/ ]+/\S+ \{"),
    ("SNAT pool in a folder", r"^ltm snatpool /[^/ ]+/[^/ ]+/\S+ \{"),
    ("IPv6 member", r"^ {8}/[^/ ]+/2001:db8:[0-9a-f:]+\.\d+ \{"),
    ("IPv6 destination", r"^ {4}destination /[^/ ]+/2001:db8:[0-9a-f:]+\.\d+$"),
    ("member named by node and service", r"^ {8}/[^/ ]+/[a-z]+\d+-\d+:https? \{"),
    ("two ports on one address", r"^ {8}(/\S+%\d+):\d+ \{\n(?:.*\n)*? {8}\1:\d+ \{"),
    ("pool on one line", r"^ltm pool \S+ \{ .* \}$"),
    ("virtual server on one line", r"^ltm virtual \S+ \{ .* \}$"),
    ("SNAT pool on one line", r"^ltm snatpool \S+ \{ .* \}$"),
    ("members on one line", r"^ {4}members \{ /\S+:\d+ /.* \}$"),
    ("profiles on one line", r"^ {4}profiles \{ /.* \}$"),
    ("SNAT pool with a description", r"^ltm snatpool \S+ \{\n {4}description \""),
    ("member with an empty body", r"^ {8}/\S+:\d+ \{\n {8}\}$"),
    ("member with an empty one-line body", r"^ {8}/\S+:\d+ \{ \}$"),
    ("trailing blanks on a value line", r"^ {4,}(address|monitor|pool) \S.*[ \t]$"),
    ("quote in braces", r'^ +regsub -all \{"\} '),
    ("lone quote ending a word", r'^ +set label 15"$'),
    ("escaped quote outside a text", r'^ +set note a\\"b$'),
    ("text spanning lines in a rule", r'content "<html><script>\n(?:.*\n)*?.*</html>" noserver$'),
    ("description spanning lines", r'^ {4}description "[^"\n]*\n[^"\n]*"$'),
])
def test_the_generator_writes_each_shape(generated, shape, pattern):
    assert re.search(pattern, generated, re.M), shape


@pytest.fixture(scope="module")
def generated():
    return gen_config.whole_config(0.5, 1)[0]
