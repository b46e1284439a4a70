"""JSON text of every record class: the exact compact output, the reader's results and
messages (tests/data/json-vectors.tsv), and round trips through both."""
import json
from pathlib import Path

import pytest
from hypothesis import given, strategies as st

import lbconf
from lbconf import LTM, MemberFqdn, Pool, PoolMember, Snat, SnatPool, Virtual
from support import plain

VECTORS = Path(__file__).resolve().parent / "data" / "json-vectors.tsv"

MINIMAL_VIRTUAL = {"name": "v", "destination": "d", "ip-protocol": "tcp", "mask": "m"}

# Profile has no constructor of its own; its class is reached through a virtual server.
Profile = type(Virtual.from_json(json.dumps({**MINIMAL_VIRTUAL, "profiles": [{"name": "p"}]})).profiles[0])

CLASSES = {
    "LTM": LTM, "partition": lbconf.partition, "Pool": Pool, "PoolMember": PoolMember,
    "MemberFqdn": MemberFqdn, "Virtual": Virtual, "Profile": Profile, "Snat": Snat,
    "SnatPool": SnatPool,
}


def compact(value):
    """The standard library's compact JSON, which escapes exactly as to_json must."""
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def load_vectors():
    rows = []
    for number, line in enumerate(VECTORS.read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        cls, literal, outcome, expected = line.split("\t")
        rows.append(pytest.param(cls, json.loads(literal), outcome, expected, id=f"{number}-{cls}"))
    return rows


@pytest.mark.parametrize("cls, text, outcome, expected", load_vectors())
def test_reader_vectors(cls, text, outcome, expected):
    if outcome == "OK":
        assert CLASSES[cls].from_json(text).to_json() == expected
    else:
        with pytest.raises(RuntimeError) as info:
            CLASSES[cls].from_json(text)
        assert str(info.value) == expected


# ---- writing ----

def test_documented_examples():
    assert lbconf.partition("auth partition P1 { }").to_json() == '{"name":"P1","default-route-domain":0}'
    pool = Pool("ltm pool web_pool { }")
    pool.monitor = "tcp"
    member = PoolMember("10.0.0.1:80")
    member.destination = "10.0.0.1:80"
    pool.members = [member]
    assert pool.to_json() == ('{"name":"web_pool","members":[{"name":"10.0.0.1:80",'
                              '"destination":"10.0.0.1:80"}],"monitor":"tcp"}')


# Every key of Virtual in declared order, each with a value that is written.
FULL_VIRTUAL = {
    "name": "/Common/vs1", "destination": "/Common/10.0.0.1:443", "description": "d",
    "partition": "Common", "ip-protocol": "tcp", "creation-time": "2024-01-01:00:00:00",
    "last-modified-time": "2024-02-01:00:00:00",
    "profiles": [{"name": "/Common/http"}, {"name": "/Common/tcp", "context": "clientside"}],
    "mask": "255.255.255.255", "pool": "/Common/p1",
    "source-address-translation": {"type": "snat", "pool": "/Common/sp"},
    "translate_address": "enabled", "translate_port": "disabled",
    "vlans": ["/Common/external", "/Common/internal"], "vlans_enabled": True,
    "source": "0.0.0.0/0", "disabled": True, "rules": ["/Common/r1"],
    "policies": [["/Common/pol", ["a", "b"]], ["/Common/empty", []]],
    "fw_enforced_policy": "/Common/fw", "security_log_profiles": ["/Common/Log all"],
}


def test_keys_come_out_in_declared_order_whatever_the_input_order():
    shuffled = dict(reversed(list(FULL_VIRTUAL.items())))
    assert Virtual.from_json(json.dumps(shuffled)).to_json() == compact(FULL_VIRTUAL)


@pytest.mark.parametrize("cls, given, written", [
    ("PoolMember", {"name": "m", "ratio": 1, "priority-group": 0, "monitor": " DEFAULT ",
                    "fqdn": {"autopopulate": "Disabled", "name": "h"}, "session": " "},
     {"name": "m"}),
    ("PoolMember", {"name": "m", "ratio": 0, "monitor": "", "fqdn": {"autopopulate": "enabled"}},
     {"name": "m", "fqdn": {"autopopulate": "enabled", "name": ""}, "ratio": 0}),
    ("Pool", {"name": "p", "load-balancing-mode": " ROUND-ROBIN ", "members": [],
              "min-active-members": 0, "description": "\t"},
     {"name": "p"}),
    ("SnatPool", {"name": "s", "partition": ""}, {"name": "s", "members": []}),
    ("Virtual", {**MINIMAL_VIRTUAL, "pool": "  ", "vlans_enabled": False, "disabled": False,
                 "source-address-translation": {"type": " ", "pool": ""}, "creation-time": None},
     {**MINIMAL_VIRTUAL, "translate_address": "", "translate_port": "", "source": ""}),
    ("LTM", {"partitions": [], "virtual_servers": [], "pools": [], "snat_pools": []},
     {"partitions": [], "virtual_servers": [], "pools": [], "snat_pools": []}),
])
def test_neutral_values_are_left_out(cls, given, written):
    assert CLASSES[cls].from_json(json.dumps(given)).to_json() == compact(written)


@pytest.mark.parametrize("text, escaped", [
    ('q"b\\s/', r'"q\"b\\s/"'),
    ("\b\t\n\f\r", r'"\b\t\n\f\r"'),
    ("\x00\x01\x0b\x1f", r'"\u0000\u0001\u000b\u001f"'),
    ("\x7f é \u2028 \U0001f600", '"\x7f é \u2028 \U0001f600"'),
    ("a" * 7 + '"' + "b" * 9, '"' + "a" * 7 + '\\"' + "b" * 9 + '"'),
    ("a" * 16 + "\n", '"' + "a" * 16 + '\\n"'),
])
def test_string_escapes(text, escaped):
    snat = Snat()
    snat.type_ = text
    assert snat.to_json() == '{"type":' + escaped + "}"
    assert Snat.from_json(snat.to_json()).type_ == text


@given(st.text())
def test_any_text_is_escaped_as_the_standard_library_does_and_reads_back(text):
    snat = Snat()
    snat.type_ = text
    assert snat.to_json() == '{"type":' + compact(text) + "}"
    assert Snat.from_json(snat.to_json()).type_ == text


# ---- reading ----

@pytest.mark.parametrize("text, type_", [
    (r'{"type":"\ud83d\ude00 \u00e9\/\"\\\b\f\n\r\t"}', "\U0001f600 é/\"\\\b\f\n\r\t"),
    (r'{"t\u0079pe":"x"}', "x"),                       # an escaped key still names the field
    (' \t\r\n{ "pool" : "p" , "type" : "a" } \n', "a"),  # white space between tokens and after
    ('["a","p"]', "a"),
    ('{"x":{"a":[1,-2.5e3,true,false,null,"s",{},[]]},"type":"t","x":0}', "t"),
])
def test_reader_accepts(text, type_):
    assert Snat.from_json(text).type_ == type_


@pytest.mark.parametrize("cls, text, message", [
    (Snat, '{"type":"\\ud800\\u0041"}', "lone leading surrogate in hex escape at line 1 column 21"),
    (Snat, '{"type":"a",', "EOF while parsing a value at line 1 column 12"),
    (Snat, '{"type":"a"', "EOF while parsing an object at line 1 column 11"),
    (Snat, '{"type":\n', "EOF while parsing a value at line 2 column 0"),
    (Snat, '["a","b" "c"]', "trailing characters at line 1 column 10"),
    (Snat, '["a" "b"]', "expected `,` or `]` at line 1 column 6"),
    (Snat, '{"x":[1 2],"type":"a"}', "expected `,` or `]` at line 1 column 9"),
    (Snat, '{"x":{1:2},"type":"a"}', "key must be a string at line 1 column 7"),
    (Snat, '{"pool":"p","type":"a","pool":"q"}', "duplicate field `pool` at line 1 column 29"),
    (Virtual, compact({**MINIMAL_VIRTUAL, "disabled": "yes"}),
     'invalid type: string "yes", expected a boolean at line 1 column 77'),
    (Virtual, compact({**MINIMAL_VIRTUAL, "policies": [[]]}),
     "invalid length 0, expected a tuple of size 2 at line 1 column 75"),
    (Virtual, compact({**MINIMAL_VIRTUAL, "policies": [{}]}),
     "invalid type: map, expected a tuple of size 2 at line 1 column 73"),
    (lbconf.partition, '{"name":"a","default-route-domain":"x\\n"}',
     'invalid type: string "x\\n", expected u16 at line 1 column 40'),
    (lbconf.partition, '{"name":"a","default-route-domain":1e2}',
     "invalid type: floating point `100.0`, expected u16 at line 1 column 38"),
    (lbconf.partition, '{"name":"a","default-route-domain":false}',
     "invalid type: boolean `false`, expected u16 at line 1 column 40"),
])
def test_reader_messages(cls, text, message):
    with pytest.raises(RuntimeError) as info:
        cls.from_json(text)
    assert str(info.value) == message


def test_values_under_unknown_keys_are_skipped_at_any_depth():
    depth = 100_000
    text = '{"type":"t","x":' + "[{\"k\":" * depth + "1" + "}]" * depth + "}"
    assert Snat.from_json(text).to_json() == '{"type":"t"}'
    with pytest.raises(RuntimeError) as info:
        Snat.from_json('{"x":' + "[" * depth)
    assert str(info.value) == f"EOF while parsing a list at line 1 column {depth + 5}"


# ---- round trips ----


def bundled_sample(root):
    return LTM((root / "examples" / "sample.conf").read_text(encoding="utf-8"))


def test_bundled_sample_round_trips(root):
    ltm = bundled_sample(root)
    text = ltm.to_json()
    assert text == compact(json.loads(text))  # no white space between tokens
    assert LTM.from_json(text).to_json() == text
    records = ltm.partitions + ltm.virtual_servers + ltm.pools + ltm.snat_pools
    records += [p for v in ltm.virtual_servers for p in v.profiles]
    records += [m for p in ltm.pools for m in p.members]
    for record in records:
        written = record.to_json()
        assert type(record).from_json(written).to_json() == written
        assert json.loads(written) == plain(record.to_dict())
    assert json.loads(text) == plain(ltm.to_dict())
