"""Object paths: the parts a path yields, its text forms, and a differential check
of the hand-written matcher against an independent regex engine."""
import pathlib

import pytest
import regex
from hypothesis import given, settings, strategies as st

from lbconf import LtmPath

E = RuntimeError  # name()/address() on a text the pattern does not accept
SAME = object()   # full_path("Common") equals full_path()

# val, partition(), name(), rd(), port(), address(), full_path(), full_path("Common")
TABLE = [
    ("/Common/vs1", "Common", "vs1", None, None, None, "/Common/vs1", "/Common/vs1"),
    ("Common/vs1", "Common", "vs1", None, None, None, "/Common/vs1", "/Common/vs1"),
    ("vs1", None, "vs1", None, None, None, E, "/Common/vs1"),
    ("/Common/vs1:80", "Common", "vs1", None, 80, None, "/Common/vs1:80", SAME),
    ("/Common/vs1:ssh", "Common", "vs1", None, 22, None, "/Common/vs1:ssh", SAME),
    ("/Common/vs1:SSH", "Common", "vs1", None, 65535, None, "/Common/vs1:SSH", SAME),
    ("/Common/10.1.1.1%2:443", "Common", "10.1.1.1", 2, 443, "10.1.1.1",
     "/Common/10.1.1.1%2:443", SAME),
    ("10.1.1.1:80", None, "10.1.1.1", None, 80, "10.1.1.1", E, "/Common/10.1.1.1:80"),
    ("/Common/2001:db8::1.80", "Common", "2001", None, 65535, None,
     "/Common/2001:db8::1.80", SAME),
    ("/Common/vs1%70000", "Common", "vs1", None, None, None, "/Common/vs1%70000", SAME),
    ("/Common/vs1:0080", "Common", "vs1", None, 80, None, "/Common/vs1:0080", SAME),
    ("vs1:", None, "vs1", None, 65535, None, E, "/Common/vs1:"),
    ("/Common/app/vs1", "Common", "app/vs1", None, None, None, "/Common/app/vs1", SAME),
    ("Common/Common/vs1", "Common", "Common/vs1", None, None, None, "/Common/vs1", "/Common/vs1"),
    ("/Tenant/vs1", "Tenant", "vs1", None, None, None, "/Tenant/vs1", "/Tenant/vs1"),
    # folders belong to the name; a doubled or trailing "/" ends it
    ("/T/App/web", "T", "App/web", None, None, None, "/T/App/web", SAME),
    ("/T/App/web:80", "T", "App/web", None, 80, None, "/T/App/web:80", SAME),
    ("T/App/sub/web%3:https", "T", "App/sub/web", 3, 443, None, "/T/App/sub/web%3:https", SAME),
    ("/T/App/web/", "T", "App/web", None, 65535, None, "/T/App/web/", SAME),
    ("/T/App//web", "T", "App", None, 65535, None, "/T/App//web", SAME),
    ("/Common//vs1", "Common", "vs1", None, None, None, "/Common//vs1", SAME),
    ("//Common//vs1", None, E, None, None, E, E, "/Common//vs1"),
    ("/Common/vs1%abc", "Common", "vs1", None, 65535, None, "/Common/vs1%abc", SAME),
    ("/Common/01.2.3.4", "Common", "01.2.3.4", None, None, None, "/Common/01.2.3.4", SAME),
    ("", None, E, None, None, E, E, "/Common/"),
    ("a b", None, E, None, None, E, E, "/Common/a b"),
]


def outcome(fn):
    try:
        return fn()
    except RuntimeError:
        return E


@pytest.mark.parametrize("row", TABLE, ids=[repr(r[0]) for r in TABLE])
def test_sample_paths(row):
    val, partition, name, rd, port, address, full, full_common = row
    p = LtmPath(val)
    assert p.val() == val
    assert p.partition() == partition
    assert outcome(p.name) == name
    assert p.rd() == rd
    assert p.port() == port
    assert outcome(p.address) == address
    assert outcome(p.full_path) == full
    assert p.full_path("Common") == (full if full_common is SAME else full_common)


def test_failure_messages_name_the_text():
    with pytest.raises(RuntimeError, match='^object path "a b" has no name part$'):
        LtmPath("a b").name()
    with pytest.raises(RuntimeError, match='^object path "" has no name part$'):
        LtmPath("").address()
    with pytest.raises(RuntimeError, match=r"^Invalid partition name!$"):
        LtmPath("vs1").full_path()


@pytest.mark.parametrize("text, val", [
    ("  /Common/vs1 \n", "/Common/vs1"),
    ("   ", ""),
    ("\u00a0\u3000x\u2029", "x"),
    ("\u200bx", "\u200bx"),  # ZERO WIDTH SPACE is not White_Space
])
def test_constructor_trims_white_space(text, val):
    assert LtmPath(text).val() == val


def test_text_forms_length_and_truth():
    p = LtmPath("/Common/vs1")
    assert repr(p) == str(p) == "/Common/vs1"
    assert len(LtmPath("/Common/\u00e9")) == 10
    empty = LtmPath("   ")
    assert len(empty) == 0 and not empty and bool(p)


@pytest.mark.parametrize("val, args, kwargs, expected", [
    ("/x/y", ("Common",), {}, "x"),
    ("y", (), {}, None),
    ("y", (), {"default_partition": "P"}, "P"),
    ("y", (None,), {}, None),
    ("y", ("",), {}, ""),
])
def test_partition_default(val, args, kwargs, expected):
    assert LtmPath(val).partition(*args, **kwargs) == expected


@pytest.mark.parametrize("val, default, expected", [
    ("web_pool", "Tenant1", "/Tenant1/web_pool"),
    ("/Common/Common/p1", None, "/Common/p1"),
    ("//Common/vs1", "Common", "/Common/vs1"),
    ("p1", "", "//p1"),
    ("Common/Common/", "Common", "/Common/"),
])
def test_full_path_strips_repeated_partitions(val, default, expected):
    assert LtmPath(val).full_path(default) == expected


@pytest.mark.parametrize("val, rd, port", [
    ("vs1%2", 2, None),
    ("vs1%2:", 2, None),
    ("vs1%2::80", 2, 80),
    ("vs1%2:::80", 2, 65535),
    ("vs1%0065535:65535", 65535, 65535),
    ("vs1:65536", None, None),
    ("vs1%\u0662", None, None),          # ARABIC-INDIC DIGIT TWO: a digit, but no value
    ("vs1:\u0968\u0966", None, None),   # Devanagari digits form a port group without value
    ("vs1:+80", None, 65535),
    ("vs1:%80", None, 65535),
])
def test_route_domain_and_port_values(val, rd, port):
    p = LtmPath(val)
    assert (p.rd(), p.port()) == (rd, port)


@pytest.mark.parametrize("val, address", [
    ("0.0.0.0", "0.0.0.0"),
    ("255.255.255.255:80", "255.255.255.255"),
    ("256.1.1.1", None),
    ("1.2.3", None),
    ("1.2.3.4.5", None),
    ("1.2.3.04", None),
    ("+1.2.3.4", None),
    ("1.2.3.\u0664", None),
])
def test_address_is_strict_dotted_decimal(val, address):
    assert LtmPath(val).address() == address


# ---- differential test against the regex package ----------------------------

C = r"[^/\\:%\p{White_Space}]"
ORACLE = regex.compile(
    rf"^(?:(?:/?)(?P<partition>{C}+?)/)?(?:(?:/?)(?P<name>{C}+(?:/{C}+)*))"
    r"(?:%(?P<rd>\d+)(?::?))?(?::?(?:(?P<port>\d+)|(?P<svc>[^\p{White_Space}]+)))?$")

SERVICES = {name: int(port) for name, port in (
    line.split("\t") for line in
    (pathlib.Path(__file__).parent.parent / "data" / "service-ports.tsv").read_text().splitlines())}
ALPHABET = list("/\\:%ab.sh") + ["ssh", "http", "rdp", "CodeMeter"] + list("0123456789") + [
    "\u0660", "\u0967", "\uff11",            # non-ASCII decimal digits
    " ", "\t", "\n", "\u00a0", "\u2028", "\u3000", "\u0085", "\u200b",  # \u200b is not White_Space
    "\u00e9", "Z",
]


def u16(text):
    if text is None or not text.isascii() or not text.isdigit() or int(text) > 65535:
        return None
    return int(text)


def expected(text):
    m = ORACLE.fullmatch(text)  # fullmatch: "$" must not accept a final line feed
    if not m:
        return None, None, None, None, None
    port = u16(m["port"]) if m["port"] is not None else (
        SERVICES.get(m["svc"], 65535) if m["svc"] is not None else None)
    return m["partition"], m["name"], u16(m["rd"]), port, m


@settings(max_examples=3000, deadline=None)
@given(st.lists(st.sampled_from(ALPHABET), max_size=12).map("".join))
def test_matches_independent_regex_engine(raw):
    p = LtmPath(raw)
    text = p.val()
    partition, name, rd, port, m = expected(text)
    assert p.partition() == partition
    assert p.rd() == rd
    assert p.port() == port
    if m is None:
        with pytest.raises(RuntimeError):
            p.name()
    else:
        assert p.name() == name
        addr = name if regex.fullmatch(r"(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}", name, flags=regex.ASCII) else None
        assert p.address() == addr
