"""TOML text of every record class: the exact layout, reading it back, agreement
with the standard library's reader, the forms the reader accepts, and the framed
messages of data and syntax errors."""
import tomllib

import pytest

from lbconf import LTM, LtmPath, MemberFqdn, Pool, PoolMember, Snat, SnatPool, Virtual, partition
from support import plain

VIRTUAL = """ltm virtual /Common/vs1 {
    destination /Common/10.0.0.1:80
    ip-protocol tcp
    mask 255.255.255.255
    profiles {
        /Common/http { }
        /Common/tcp {
            context clientside
        }
    }
    source 0.0.0.0/0
    source-address-translation {
        type automap
    }
    translate-address enabled
    translate-port enabled
}
"""

VIRTUAL_TOML = """name = "/Common/vs1"
destination = "/Common/10.0.0.1:80"
ip-protocol = "tcp"
mask = "255.255.255.255"
translate_address = "enabled"
translate_port = "enabled"
source = "0.0.0.0/0"

[[profiles]]
name = "/Common/http"

[[profiles]]
name = "/Common/tcp"
context = "clientside"

[source-address-translation]
type = "automap"
"""

TENANT = """auth partition Tenant1 {
    default-route-domain 2
}
ltm pool /Tenant1/p1 {
    members {
        /Tenant1/host.example:80 {
            fqdn {
                autopopulate enabled
                name host.example
            }
            ratio 3
        }
    }
    monitor http
}
ltm snatpool /Tenant1/sp1 {
    members {
        /Tenant1/10.0.0.9
    }
}
"""

# A pool member's FQDN table follows the member's own values (ratio comes after
# fqdn in declared order but is a plain value), and sits under [[pools.members]].
TENANT_TOML = """virtual_servers = []

[[partitions]]
name = "Tenant1"
default-route-domain = 2

[[partitions]]
name = "Common"
default-route-domain = 0

[[pools]]
name = "p1"
monitor = "http"
partition = "Tenant1"

[[pools.members]]
name = "host.example:80"
destination = "host.example"
ratio = 3

[pools.members.fqdn]
autopopulate = "enabled"
name = "host.example"

[[snat_pools]]
name = "/Tenant1/sp1"
members = ["/Tenant1/10.0.0.9"]
"""


def web_pool():
    pool = Pool("ltm pool web_pool {\n    monitor tcp\n}\n")
    member = PoolMember("10.0.0.1:80")
    member.destination = "10.0.0.1:80"
    pool.members = [member]
    return pool


def samples():
    """One object per class, with nested records and lists filled in."""
    virtual = Virtual(VIRTUAL)
    virtual.vlans = ["/Common/external", 'quote " and \\ backslash']
    virtual.policies = [("/Common/pol1", ["a", "b"]), ("/Common/pol2", [])]
    virtual.rules = ["/Common/r1"]
    virtual.creation_time = "2024-01-01:00:00:00"
    virtual.disabled = True
    member = PoolMember("/Common/10.0.0.2:443")
    member.fqdn = MemberFqdn("db.example")
    member.fqdn.autopopulate = "enabled"
    member.ratio = 5
    ltm = LTM(TENANT + VIRTUAL)
    return {
        "LTM": ltm,
        "partition": ltm.partitions[0],
        "SnatPool": ltm.snat_pools[0],
        "Pool": ltm.pools[0],
        "PoolMember": member,
        "MemberFqdn": MemberFqdn(" spaced name "),
        "Virtual": virtual,
        "Profile": virtual.profiles[1],
        "Snat": virtual.snat,
    }


# ---- writing ----

def test_pool_with_one_member():
    assert web_pool().to_toml() == (
        'name = "web_pool"\nmonitor = "tcp"\n\n'
        '[[members]]\nname = "10.0.0.1:80"\ndestination = "10.0.0.1:80"\n')


@pytest.mark.parametrize("make, text", [
    (LTM.new_default, "partitions = []\nvirtual_servers = []\npools = []\nsnat_pools = []\n"),
    (lambda: LTM(""),
     'virtual_servers = []\npools = []\nsnat_pools = []\n\n'
     '[[partitions]]\nname = "Common"\ndefault-route-domain = 0\n'),
    (lambda: LTM(TENANT), TENANT_TOML),
], ids=["no-items", "only-common", "nested-tables"])
def test_ltm_layout(make, text):
    assert make().to_toml() == text


def test_virtual_writes_values_then_profiles_then_snat():
    assert Virtual(VIRTUAL).to_toml() == VIRTUAL_TOML


def test_tables_inside_array_elements_name_the_whole_key_chain():
    nested = (VIRTUAL_TOML.replace("[[profiles]]", "[[virtual_servers.profiles]]")
              .replace("[source-address-translation]", "[virtual_servers.source-address-translation]"))
    assert LTM(VIRTUAL).to_toml() == (
        'pools = []\nsnat_pools = []\n\n[[partitions]]\nname = "Common"\ndefault-route-domain = 0\n\n'
        "[[virtual_servers]]\n" + nested)


def test_first_line_is_a_header_when_every_list_has_items():
    text = LTM(TENANT + VIRTUAL).to_toml()
    assert text.startswith('[[partitions]]\nname = "Tenant1"\n')


def test_texts_are_basic_strings_with_escapes():
    p = partition("auth partition P1 {\n}\n")
    p.description = '"\\\b\t\n\f\r\x00\x01\x1f\x7f é😀'
    line = p.to_toml().splitlines()[2]
    assert line == r'description = "\"\\\b\t\n\f\r\u0000\u0001\u001f\u007f é😀"'
    assert tomllib.loads(p.to_toml())["description"] == p.description
    assert partition.from_toml(p.to_toml()).description == p.description


@pytest.mark.parametrize("cls", sorted(samples()))
def test_output_reads_as_the_dictionary_in_the_standard_reader(cls):
    obj = samples()[cls]
    text = obj.to_toml()
    assert text.endswith("\n")
    assert tomllib.loads(text) == plain(obj.to_dict())


def test_sample_configuration_reads_as_its_dictionary(root):
    ltm = LTM((root / "examples" / "sample.conf").read_text())
    assert tomllib.loads(ltm.to_toml()) == plain(ltm.to_dict())


# ---- reading ----

@pytest.mark.parametrize("cls", sorted(samples()))
def test_round_trip(cls):
    obj = samples()[cls]
    back = type(obj).from_toml(obj.to_toml())
    assert type(back) is type(obj)
    assert back.to_dict() == obj.to_dict()
    assert back.to_toml() == obj.to_toml()


def test_missing_keys_take_their_missing_values():
    pool = Pool.from_toml('name = "p"\n')
    assert (pool.members, pool.monitor, pool.description, pool.min_active_members, pool.lb_mode) == (
        [], "", "", 0, "round-robin")
    member = PoolMember.from_toml('name = " m "\n')
    assert (member.name.val(), member.monitor, member.ratio) == (" m ", "", 1)
    assert (member.fqdn.autopopulate, member.fqdn.name) == ("disabled", "none")


@pytest.mark.parametrize("cls, text, expected", [
    # nested records as inline tables, and in sequence form (short ones fill in)
    (Pool, 'name = "p"\nmembers = [{name = "m1"}, ["m2", "d2", 4]]\n',
     {"name": "p", "members": [{"name": "m1"}, {"name": "m2", "destination": "d2", "priority-group": 4}]}),
    (PoolMember, 'name = "m"\nfqdn = ["enabled"]\n',
     {"name": "m", "fqdn": {"autopopulate": "enabled", "name": ""}}),
    (LTM, 'partitions = [["P1", 3, "d"]]\nvirtual_servers = []\npools = []\nsnat_pools = []\n',
     {"partitions": [{"name": "P1", "default-route-domain": 3, "description": "d"}],
      "virtual_servers": [], "pools": [], "snat_pools": []}),
    # a sub-table by dotted keys; literal strings, comments, CRLF
    (Snat, "type = 'snat' # comment\r\npool = 'p'\r\n", {"type": "snat", "pool": "p"}),
    (Virtual, 'name = "v"\ndestination = "d"\nip-protocol = "tcp"\nmask = "m"\n'
              'source-address-translation.type = "snat"\npolicies = [["p", ["x"]]]\n',
     {"name": "v", "destination": "d", "ip-protocol": "tcp", "mask": "m",
      "source-address-translation": {"type": "snat"}, "translate_address": "",
      "translate_port": "", "source": "", "policies": [("p", ["x"])]}),
    # keys that name no field are skipped whatever they hold
    (partition, 'name = "P"\nx = 1.5\ny = 1979-05-27T07:32:00Z\nz = [[1, {a = [true]}]]\n'
                '"default-route-domain" = 0x10\n[other.deep]\nq = """\nmulti\n"""\n[[list]]\n',
     {"name": "P", "default-route-domain": 16}),
    # a line-ending backslash trims up to the next character, here a non-ASCII one
    (partition, 'name = "P"\ndescription = """a \\\n    éb"""\n',
     {"name": "P", "default-route-domain": 0, "description": "a éb"}),
    (SnatPool, 'members = ["a",\n  "b", # c\n]\nname = "s"\npartition = "Common"\nextra = {a.b = 1}\n',
     {"name": "s", "members": ["a", "b"], "partition": "Common"}),
])
def test_accepted_forms(cls, text, expected):
    assert cls.from_toml(text).to_dict() == expected


def test_paths_keep_their_text_exactly():
    v = Virtual.from_toml('name = " /Common/v "\ndestination = "d"\nip-protocol = ""\nmask = ""\n')
    assert (v.name.val(), v.partition) == (" /Common/v ", "")


# ---- errors ----

def frame(line, column, source, carets, message):
    width = len(str(line))
    pad = " " * width
    return (f"TOML parse error at line {line}, column {column}\n{pad} |\n{line} | {source}\n"
            f"{pad} | {' ' * (column - 1)}{carets}\n{message}\n")


@pytest.mark.parametrize("cls, text, expected", [
    (Pool, "", frame(1, 1, "", "^", "missing field `name`")),
    (Pool, 'name = "p"\n\n[[members]]\nname = "m"\nratio = 70000\n',
     frame(5, 9, "ratio = 70000", "^^^^^", "invalid value: integer `70000`, expected u16")),
    (Pool, 'name = "p"\n[[members]]\nratio = 2\n',
     frame(2, 1, "[[members]]", "^" * 11, "missing field `name`")),
    (Pool, 'name = "p"\nmembers = [[]]\n',
     frame(2, 12, "members = [[]]", "^^", "invalid length 0, expected struct PoolMember with 8 elements")),
    (Virtual, 'name = "v"\npolicies = [["a"]]\n',
     frame(2, 13, 'policies = [["a"]]', "^^^^^", "invalid length 1, expected a tuple of size 2")),
    (Virtual, 'name = "é"\nsource-address-translation = 5\n',
     frame(2, 30, "source-address-translation = 5", "^", "invalid type: integer `5`, expected struct Snat")),
    (LTM, "partitions = []\nvirtual_servers = []\npools = []\n",
     frame(1, 1, "partitions = []", "^", "missing field `snat_pools`")),
    (MemberFqdn, 'name = "x"\nautopopulate = ["a",\n  "b"]\n',
     frame(2, 16, 'autopopulate = ["a",', "^^^^^", "invalid type: sequence, expected a string")),
    (Pool, "\n" * 9 + "name = 5\n",
     frame(10, 8, "name = 5", "^", "invalid type: integer `5`, expected a string")),
    # the column counts characters of the text as written, after an escaped one too
    (LTM, 'partitions = [{name = """\\\né""", default-route-domain = -1}]\n',
     frame(2, 30, 'é""", default-route-domain = -1}]', "^^", "invalid value: integer `-1`, expected u16")),
])
def test_data_error_frames(cls, text, expected):
    with pytest.raises(RuntimeError) as info:
        cls.from_toml(text)
    assert str(info.value) == expected


@pytest.mark.parametrize("value, message", [
    ("1.5", "invalid type: floating point `1.5`, expected u16"),
    ("-inf", "invalid type: floating point `-inf`, expected u16"),
    ("true", "invalid type: boolean `true`, expected u16"),
    ('"1"', 'invalid type: string "1", expected u16'),
    ("1979-05-27", "invalid type: datetime `1979-05-27`, expected u16"),
    ("07:32:00", "invalid type: datetime `07:32:00`, expected u16"),
    ("[1]", "invalid type: sequence, expected u16"),
    ("{a = 1}", "invalid type: map, expected u16"),
    ("-1", "invalid value: integer `-1`, expected u16"),
    ("65536", "invalid value: integer `65536`, expected u16"),
])
def test_found_texts(value, message):
    with pytest.raises(RuntimeError) as info:
        partition.from_toml(f'name = "P"\ndefault-route-domain = {value}\n')
    assert str(info.value).endswith("\n" + message + "\n")


@pytest.mark.parametrize("text, line, column, source", [
    ('name = "p"\nname = "q"\n', 2, None, 'name = "q"'),             # a key given twice
    ('name = "é" x\n', 1, 12, 'name = "é" x'),                       # columns count characters
    ('name = "p"\n[members\n', 2, None, "[members"),
    ('name = "p\n', 1, None, 'name = "p'),
])
def test_syntax_error_frames(text, line, column, source):
    with pytest.raises(RuntimeError) as info:
        Pool.from_toml(text)
    lines = str(info.value).split("\n")
    assert lines[0].startswith(f"TOML parse error at line {line}, column ")
    if column is not None:
        assert lines[0] == f"TOML parse error at line {line}, column {column}"
    assert lines[1:3] == ["  |", f"{line} | {source}"]
    assert lines[3].startswith("  | ") and lines[3].strip(" |").startswith("^")
    assert lines[4] and lines[-1] == ""


@pytest.mark.parametrize("text, column, message", [
    ("é = 1", 1, "unexpected character 'é'"),
    ("x = 1é", 6, "unexpected character 'é'"),
    ('x = "p" Ж', 9, "unexpected character 'Ж'"),
    ('x = """\\é"""', 9, "Error while parsing string: unknown escape sequence '\\é'"),
])
def test_non_ascii_characters_outside_strings_are_syntax_errors(text, column, message):
    with pytest.raises(RuntimeError) as info:
        partition.from_toml('name = "P"\n' + text + "\n")
    assert str(info.value) == frame(2, column, text, "^", message)


DEEP = 100_000


@pytest.mark.parametrize("text", [
    "x = " + "[" * DEEP + "]" * DEEP,
    "x = " + "{a = " * DEEP + "1" + "}" * DEEP,
    "x" + ".x" * DEEP + " = 1\n",
    "[x" + ".x" * DEEP + "]\n",
    "[[x" + ".x" * DEEP + "]]\n",
    "x = {a" + ".a" * DEEP + " = 1}\n",
], ids=["arrays", "inline-tables", "dotted-key", "header", "array-header", "inline-dotted-key"])
def test_deep_nesting_is_refused(text):
    with pytest.raises(RuntimeError) as info:
        partition.from_toml('name = "P"\n' + text)
    assert str(info.value).endswith("\nrecursion limit exceeded\n")


def test_moderate_nesting_under_unknown_keys_is_read():
    text = 'name = "P"\nx = ' + "[" * 100 + "]" * 100 + "\n[" + ".".join(["t"] * 100) + "]\n"
    assert partition.from_toml(text).to_dict() == {"name": "P", "default-route-domain": 0}
