"""Object paths: the parts a path yields, its text forms, and a differential check
of the hand-written matcher against an independent regex engine."""
import pathlib
import socket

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
    ("/Common/2001:db8::1.80", "Common", "2001:db8::1", None, 80, "2001:db8::1",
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


# White space anywhere inside a path leaves it without a match, wherever it falls
# against the eight-byte words the test reads; bytes below "!" and outside ASCII
# that are not White_Space are part of the name.
@pytest.mark.parametrize("char, matches", [
    ("\t", False), ("\x0b", False), (" ", False), ("\x85", False), ("\xa0", False),
    ("\u2028", False), ("\u3000", False),
    ("\x1c", True), ("\x01", True), ("é", True), ("\u200b", True), ("😀", True),
])
def test_white_space_inside_a_path_at_every_offset(char, matches):
    base = "/Common/abcdefghijklmnopqrst"
    for at in range(1, len(base)):
        path = LtmPath(base[:at] + char + base[at:])
        assert (path.partition() is not None) == matches, at
        assert (LtmPath("/Common/pool" + "é" * at + char + "x").partition() == "Common") == matches, at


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


# IPv6 addresses take "." before the port: val, partition(), name(), rd(), port(),
# address(), full_path("Common")
IPV6_TABLE = [
    ("/Common/2001:db8::5.80", "Common", "2001:db8::5", None, 80, "2001:db8::5",
     "/Common/2001:db8::5.80"),
    ("2001:db8::5%2.80", None, "2001:db8::5", 2, 80, "2001:db8::5", "/Common/2001:db8::5%2.80"),
    ("/Tenant/2001:DB8:0:0:0:0:0:10.https", "Tenant", "2001:DB8:0:0:0:0:0:10", None, 443,
     "2001:db8::10", "/Tenant/2001:DB8:0:0:0:0:0:10.https"),
    ("Common//fe80::1%3", "Common", "fe80::1", 3, None, "fe80::1", "/Common//fe80::1%3"),
    ("/Common/2001:db8::5%70000.80", "Common", "2001:db8::5", None, 80, "2001:db8::5",
     "/Common/2001:db8::5%70000.80"),
    ("/Common/2001:db8::5.0080x", "Common", "2001:db8::5", None, 65535, "2001:db8::5",
     "/Common/2001:db8::5.0080x"),
    # a whole address has no port; else the port follows the last "."
    ("::ffff:10.0.0.1", None, "::ffff:10.0.0.1", None, None, "::ffff:10.0.0.1",
     "/Common/::ffff:10.0.0.1"),
    ("::ffff:10.0.0.1.80", None, "::ffff:10.0.0.1", None, 80, "::ffff:10.0.0.1",
     "/Common/::ffff:10.0.0.1.80"),
    ("::ffff:10.0.0.1%1", None, "::ffff:10.0.0.1", 1, None, "::ffff:10.0.0.1",
     "/Common/::ffff:10.0.0.1%1"),
    ("::5.80", None, "::5", None, 80, "::5", "/Common/::5.80"),
    # wildcards: "any" is looked up like any service name (as in 0.0.0.0:any)
    ("/Common/::.0", "Common", "::", None, 0, "::", "/Common/::.0"),
    ("::.any", None, "::", None, 65535, "::", "/Common/::.any"),
    ("::%0.0", None, "::", 0, 0, "::", "/Common/::%0.0"),
    # ":" cannot mark a port here: it makes one more group of the address
    ("/Common/2001:db8::5:80", "Common", "2001:db8::5:80", None, None, "2001:db8::5:80",
     "/Common/2001:db8::5:80"),
    # not the address form: the pattern reads these as before
    ("/Common/2001:db8::5.", "Common", "2001", None, 65535, None, "/Common/2001:db8::5."),
    ("/Common/2001:db8::5%.80", "Common", "2001", None, 65535, None, "/Common/2001:db8::5%.80"),
    ("/Common/2001:db8::5%2.8.0", "Common", "2001", None, 65535, None,
     "/Common/2001:db8::5%2.8.0"),
    ("/Common/2001:db8::g.80", "Common", "2001", None, 65535, None, "/Common/2001:db8::g.80"),
    ("::1:2:3:4:5:6:7:8", None, E, None, None, E, "/Common/::1:2:3:4:5:6:7:8"),
    ("//Common/::1", None, E, None, None, E, "/Common/::1"),
]


@pytest.mark.parametrize("row", IPV6_TABLE, ids=[repr(r[0]) for r in IPV6_TABLE])
def test_ipv6_paths(row):
    val, partition, name, rd, port, address, full = row
    p = LtmPath(val)
    assert (p.partition(), outcome(p.name), p.rd(), p.port(), outcome(p.address)) == (
        partition, name, rd, port, address)
    assert p.full_path("Common") == full
    assert outcome(p.full_path) == (E if partition is None else full)


def test_ipv4_neighbours_of_the_address_form_keep_their_reading():
    # an IPv4 address with "." and digits after it is a name, not an address and port
    p = LtmPath("/Common/10.0.0.1.80")
    assert (p.name(), p.port(), p.address()) == ("10.0.0.1.80", None, None)


# ---- differential test against the regex package ----------------------------

C = r"[^/\\:%\p{White_Space}]"
ORACLE = regex.compile(
    rf"^(?:(?:/?)(?P<partition>{C}+?)/)?(?:(?:/?)(?P<name>{C}+(?:/{C}+)*))"
    r"(?:%(?P<rd>\d+)(?::?))?(?::?(?:(?P<port>\d+)|(?P<svc>[^\p{White_Space}]+)))?$")

# The IPv6 address form, modelled apart from the pattern: after the partition and
# an optional "/", the longest IPv6 address that the rest of the text completes as
# `%rd` and `.port` (or `.service`); the C library's inet_pton decides what an
# address is, as for the module.
SPLIT = regex.compile(rf"(?:/?(?P<partition>{C}+)/)?/?(?P<rest>.*)", flags=regex.DOTALL)
ADDRESS_TAIL = regex.compile(r"(?:%(?P<rd>\d+))?(?:\.(?:(?P<port>\d+)|(?P<svc>[^.%\p{White_Space}]+)))?")
IPV4 = r"(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}"

SERVICES = {name: int(port) for name, port in (
    line.split("\t") for line in
    (pathlib.Path(__file__).parent.parent / "data" / "service-ports.tsv").read_text().splitlines())}
ALPHABET = list("/\\:%ab.sh") + ["ssh", "http", "rdp", "CodeMeter"] + list("0123456789") + [
    "\u0660", "\u0967", "\uff11",            # non-ASCII decimal digits
    " ", "\t", "\n", "\u00a0", "\u2028", "\u3000", "\u0085", "\u200b",  # \u200b is not White_Space
    "\u00e9", "Z",
]
# Pieces that often join into IPv6 address forms, and near misses of them.
ADDRESS_PIECES = ["/", "Common", "::", ":", "2001", "db8", "ffff", "1.2.3.4", ".", "%", "%2", "2",
                  ".80", "80", "http", "any", "\u0662", "g", "\x00"]


def u16(text):
    if text is None or not text.isascii() or not text.isdigit() or int(text) > 65535:
        return None
    return int(text)


def port_value(port, svc):
    if port is not None:
        return u16(port)
    return SERVICES.get(svc, 65535) if svc is not None else None


def ipv6_canonical(text):
    if not regex.fullmatch(r"[0-9A-Fa-f:.]+", text):
        return None
    try:
        return socket.inet_ntop(socket.AF_INET6, socket.inet_pton(socket.AF_INET6, text))
    except OSError:
        return None


def address_form(text):
    split = SPLIT.fullmatch(text)
    rest = split["rest"]
    for end in range(len(rest), 0, -1):
        tail = ADDRESS_TAIL.fullmatch(rest[end:])
        canonical = tail and ipv6_canonical(rest[:end])
        if canonical:
            return (split["partition"], rest[:end], u16(tail["rd"]),
                    port_value(tail["port"], tail["svc"]), canonical)
    return None


def expected(text):
    """partition, name, rd, port, address; name is None when the text does not match."""
    if regex.search(r"\p{White_Space}", text) is None and (parts := address_form(text)):
        return parts
    m = ORACLE.fullmatch(text)  # fullmatch: "$" must not accept a final line feed
    if not m:
        return None, None, None, None, None
    address = m["name"] if regex.fullmatch(IPV4, m["name"], flags=regex.ASCII) else None
    return m["partition"], m["name"], u16(m["rd"]), port_value(m["port"], m["svc"]), address


def check_against_the_model(raw):
    p = LtmPath(raw)
    partition, name, rd, port, address = expected(p.val())
    assert p.partition() == partition
    assert p.rd() == rd
    assert p.port() == port
    if name is None:
        with pytest.raises(RuntimeError):
            p.name()
    else:
        assert p.name() == name
        assert p.address() == address


@settings(max_examples=3000, deadline=None)
@given(st.lists(st.sampled_from(ALPHABET), max_size=12).map("".join))
def test_matches_independent_regex_engine(raw):
    check_against_the_model(raw)


@settings(max_examples=3000, deadline=None)
@given(st.lists(st.sampled_from(ADDRESS_PIECES), max_size=8).map("".join))
def test_address_forms_match_the_model(raw):
    check_against_the_model(raw)
