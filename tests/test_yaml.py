"""YAML output and input: the block layout, how each text is written so that it
reads back as itself (here and in PyYAML), what the reader accepts, its messages,
anchors and merge keys, and its limits."""
import time

import pytest
import yaml
from hypothesis import given, settings, strategies as st

from lbconf import LTM, LtmPath, MemberFqdn, Pool, PoolMember, Snat, SnatPool, Virtual, partition
from support import plain

VIRTUAL_TEXT = """ltm virtual /Common/vs1 {
    description "web: front"
    destination /Common/10.0.0.1:80
    ip-protocol tcp
    mask 255.255.255.255
    pool /Common/p1
    profiles {
        /Common/http { }
        /Common/tcp {
            context clientside
        }
    }
    policies {
        /Common/pol1 { }
    }
    rules {
        /Common/r1
    }
    source 0.0.0.0/0
    source-address-translation {
        type automap
    }
    translate-address enabled
    translate-port enabled
    vlans {
        /Common/external
    }
    vlans-enabled
}
"""

POOL_TEXT = """ltm pool /Tenant1/web_pool {
    description "the pool"
    load-balancing-mode least-connections-member
    members {
        /Common/10.0.0.1:80 {
            address 10.0.0.1
            ratio 3
            session user-disabled
        }
        /Common/app.example:0 {
            fqdn {
                autopopulate enabled
                name app.example
            }
            priority-group 2
        }
    }
    min-active-members 1
    monitor /Common/http
}
"""


def snat_pool_with(*members):
    pool = SnatPool.new_default()
    pool.name = LtmPath("sp")
    pool.members = list(members)
    return pool


def read_error(cls, text):
    with pytest.raises(RuntimeError) as info:
        cls.from_yaml(text)
    return str(info.value)


# ---------------------------------------------------------------- layout


def test_pool_layout_of_the_example():
    pool = Pool.from_yaml("name: web_pool")
    member = PoolMember.new_default()
    member.name = LtmPath("10.0.0.1:80")
    member.destination = "10.0.0.1:80"
    pool.members = [member]
    pool.monitor = "tcp"
    assert pool.to_yaml() == (
        "name: web_pool\n"
        "members:\n"
        "- name: 10.0.0.1:80\n"
        "  destination: 10.0.0.1:80\n"
        "monitor: tcp\n")


def test_virtual_layout_nested_record_lists_and_pairs():
    v = Virtual(VIRTUAL_TEXT)
    v.policies = [("/Common/pol1", []), ("/Common/pol2", ["a", "b"])]
    assert v.to_yaml() == (
        "name: /Common/vs1\n"
        "destination: /Common/10.0.0.1:80\n"
        "description: '\"web: front\"'\n"
        "ip-protocol: tcp\n"
        "profiles:\n"
        "- name: /Common/http\n"
        "- name: /Common/tcp\n"
        "  context: clientside\n"
        "mask: 255.255.255.255\n"
        "pool: /Common/p1\n"
        "source-address-translation:\n"
        "  type: automap\n"
        "translate_address: enabled\n"
        "translate_port: enabled\n"
        "vlans:\n"
        "- /Common/external\n"
        "vlans_enabled: true\n"
        "source: 0.0.0.0/0\n"
        "rules:\n"
        "- /Common/r1\n"
        "policies:\n"
        "- - /Common/pol1\n"
        "  - []\n"
        "- - /Common/pol2\n"
        "  - - a\n"
        "    - b\n")


@pytest.mark.parametrize("obj, text", [
    (LTM.new_default(), "partitions: []\nvirtual_servers: []\npools: []\nsnat_pools: []\n"),
    (SnatPool.new_default(), "name: ''\nmembers: []\n"),
    (Virtual.new_default(), "name: ''\ndestination: ''\nip-protocol: ''\nmask: ''\n"
                            "translate_address: ''\ntranslate_port: ''\nsource: ''\n"),
    (PoolMember("/Common/10.0.0.1"), "name: /Common/10.0.0.1\n"),
    (MemberFqdn("host"), "autopopulate: disabled\nname: host\n"),
    (Snat(), "type: ''\n"),
], ids=["LTM", "SnatPool", "Virtual", "PoolMember", "MemberFqdn", "Snat"])
def test_empty_values_and_empty_lists(obj, text):
    assert obj.to_yaml() == text


def test_ltm_with_items_nests_records_in_sequences():
    ltm = LTM("auth partition Common { }\n" + POOL_TEXT)
    assert ltm.to_yaml() == (
        "partitions:\n"
        "- name: Common\n"
        "  default-route-domain: 0\n"
        "virtual_servers: []\n"
        "pools:\n"
        "- name: web_pool\n"
        "  members:\n"
        "  - name: 10.0.0.1:80\n"
        "    destination: 10.0.0.1\n"
        "    session: user-disabled\n"
        "    ratio: 3\n"
        "  - name: app.example:0\n"
        "    destination: app.example\n"
        "    priority-group: 2\n"
        "    fqdn:\n"
        "      autopopulate: enabled\n"
        "      name: app.example\n"
        "  monitor: /Common/http\n"
        "  description: '\"the pool\"'\n"
        "  min-active-members: 1\n"
        "  load-balancing-mode: least-connections-member\n"
        "  partition: Tenant1\n"
        "snat_pools: []\n")


# ---------------------------------------------------------------- scalar styles


QUOTED = [
    ("", "''"), (" ", "' '"), ("  x", "'  x'"), ("x ", "'x '"),
    ("~", "'~'"), ("null", "'null'"), ("Null", "'Null'"), ("NULL", "'NULL'"),
    ("true", "'true'"), ("False", "'False'"), ("TRUE", "'TRUE'"),
    ("yes", "'yes'"), ("No", "'No'"), ("on", "'on'"), ("OFF", "'OFF'"),
    ("123", "'123'"), ("+1", "'+1'"), ("-2", "'-2'"), ("0777", "'0777'"), ("08", "'08'"),
    ("0x1F", "'0x1F'"), ("0o17", "'0o17'"), ("0b101", "'0b101'"), ("1_000", "'1_000'"),
    ("1.5", "'1.5'"), (".5", "'.5'"), ("1e3", "'1e3'"), ("1.0e-3", "'1.0e-3'"),
    (".inf", "'.inf'"), ("-.Inf", "'-.Inf'"), (".NaN", "'.NaN'"), ("1:20", "'1:20'"),
    ("2001-12-14", "'2001-12-14'"), ("2001-12-14 21:59:43.10 -5", "'2001-12-14 21:59:43.10 -5'"),
    ("<<", "'<<'"), ("=", "'='"),
    ("- x", "'- x'"), ("a: b", "'a: b'"), ("x #y", "'x #y'"), ("#x", "'#x'"), ("*a", "'*a'"),
    ("&a", "'&a'"), ("!x", "'!x'"), ("[x]", "'[x]'"), ("{x}", "'{x}'"), ("---", "'---'"),
    ("'", "''''"), ('"x"', "'\"x\"'"),
    ("- \U0001f600", "'- \U0001f600'"), ("\U0001f600 ", "'\U0001f600 '"),
]

PLAIN = ["x", "it's", "10.0.0.1:80", "/Common/vs1", "0.0.0.0/0", "a:b", "x#y", "-x", "a b c",
         "yes please", "nulls", "1.2.3", "12:60", "0x", "é ✓ 中", "y", "n",
         # Characters above U+FFFF as themselves, and U+E000 beside them and alone.
         "\U0001f600", "a\U0001f600b \U00010000\U0010fffd", "\ue000\U0001f600\ue000", "\ue000"]

DOUBLE_QUOTED = [
    ("a\tb", '"a\\tb"'), ("\x00", '"\\0"'), ("\x01x", '"\\x01x"'), ("\x7f", '"\\x7F"'),
    ("a\rb", '"a\\rb"'), ("\ufeff", '"\\uFEFF"'), ("a\u2028b", '"a\\Lb"'), ("a\u2029", '"a\\P"'),
    ("x\x85y", '"x\\Ny"'), ("a \nb", '"a \\nb"'), ("a\nb ", '"a\\nb "'), ("a\tb\nc", '"a\\tb\\nc"'),
    ("a\t\U0001f600", '"a\\t\U0001f600"'), ("\U0001f600\u2028\ue000", '"\U0001f600\\L\ue000"'),
]


@pytest.mark.parametrize("text, scalar",
                         QUOTED + [(t, t) for t in PLAIN] + DOUBLE_QUOTED)
def test_scalar_style_reads_back_as_the_same_text(text, scalar):
    pool = snat_pool_with(text)
    out = pool.to_yaml()
    assert out == f"name: sp\nmembers:\n- {scalar}\n"
    assert SnatPool.from_yaml(out).members == [text]
    assert yaml.safe_load(out)["members"] == [text]


LITERAL = [
    ("a\nb", "|-\n  a\n  b\n"),
    ("a\nb\n", "|\n  a\n  b\n"),
    ("a\nb\n\n", "|+\n  a\n  b\n\n"),
    ("\n", "|2+\n\n"),
    (" lead\nx", "|2-\n   lead\n  x\n"),
    ("a\n b", "|-\n  a\n   b\n"),
    ("x: y\n# not a comment", "|-\n  x: y\n  # not a comment\n"),
    ("\U0001f600\n\ue000\n", "|\n  \U0001f600\n  \ue000\n"),
]


@pytest.mark.parametrize("text, block", LITERAL)
def test_texts_with_line_breaks_are_literal_blocks(text, block):
    out = snat_pool_with(text).to_yaml()
    assert out == "name: sp\nmembers:\n- " + block
    assert SnatPool.from_yaml(out).members == [text]
    assert yaml.safe_load(out)["members"] == [text]


def test_kept_final_breaks_at_the_end_of_the_text_need_no_end_marker():
    p = partition("auth partition P1 {\n}")
    p.description = "x\n\n"
    out = p.to_yaml()
    assert out == "name: P1\ndefault-route-domain: 0\ndescription: |+\n  x\n\n"
    assert partition.from_yaml(out).description == "x\n\n"
    assert yaml.safe_load(out)["description"] == "x\n\n"


def test_long_texts_are_never_folded():
    text = " ".join(["word"] * 200)
    out = snat_pool_with(text, "'" + text + "'").to_yaml()
    assert out == f"name: sp\nmembers:\n- {text}\n- '''{text}'''\n"


def test_integers_and_booleans():
    member = PoolMember("m")
    member.ratio, member.priority_group = 65535, 7
    assert member.to_yaml() == "name: m\npriority-group: 7\nratio: 65535\n"
    v = Virtual.new_default()
    v.disabled = True
    assert "\ndisabled: true\n" in v.to_yaml()


ASTRAL_HEAVY = st.text(st.one_of(st.characters(min_codepoint=0x10000), st.sampled_from("\ue000 \n\t:#'-x"),
                                 st.characters(blacklist_categories=("Cs",))), max_size=12)


@settings(max_examples=300, deadline=None)
@given(st.lists(ASTRAL_HEAVY, max_size=5))
def test_characters_above_u_ffff_are_written_as_themselves(members):
    out = snat_pool_with(*members).to_yaml()
    assert [c for c in out if ord(c) > 0xFFFF] == [c for m in members for c in m if ord(c) > 0xFFFF]
    assert SnatPool.from_yaml(out).members == members
    assert yaml.safe_load(out)["members"] == members


# ---------------------------------------------------------------- round trips


def every_class():
    v = Virtual(VIRTUAL_TEXT)
    v.creation_time, v.fw_enforced_policy = "2024-01-01", "null"
    v.policies = [("p", ["a", "true"]), ("q", [])]
    v.security_log_profiles = ["Log all", ""]
    pool = Pool(POOL_TEXT)
    return {
        "LTM": LTM("auth partition Common { }\nauth partition T1 {\n    default-route-domain 5\n"
                   "    description \"x\"\n}\n" + POOL_TEXT + VIRTUAL_TEXT
                   + "ltm snatpool /Common/s1 {\n    members {\n        /Common/10.0.0.9\n    }\n}\n"),
        "partition": partition("auth partition Common {\n    description \"a\\nb\"\n}"),
        "PoolMember": pool.members[1],
        "MemberFqdn": pool.members[1].fqdn,
        "Pool": pool,
        "Virtual": v,
        "Snat": v.snat,
        "SnatPool": snat_pool_with("1", "", "a\nb", "~"),
        "Profile": v.profiles[1],
    }


@pytest.mark.parametrize("name", list(every_class()))
def test_round_trip_and_pyyaml_agree_for_every_class(name):
    obj = every_class()[name]
    out = obj.to_yaml()
    assert type(obj).from_yaml(out).to_dict() == obj.to_dict()
    assert yaml.safe_load(out) == plain(obj.to_dict())


def test_bundled_sample_round_trips(root):
    ltm = LTM((root / "examples" / "sample.conf").read_text())
    out = ltm.to_yaml()
    assert LTM.from_yaml(out).to_dict() == ltm.to_dict()
    assert yaml.safe_load(out) == plain(ltm.to_dict())


@settings(max_examples=300, deadline=None)
@given(st.lists(st.text(), max_size=4), st.text())
def test_any_text_reads_back_here_and_in_pyyaml(members, description):
    pool = snat_pool_with(*members)
    pool.partition = description
    out = pool.to_yaml()
    back = SnatPool.from_yaml(out)
    assert (back.members, back.partition) == (members, description)
    assert yaml.safe_load(out) == plain(pool.to_dict())


# ---------------------------------------------------------------- reading values


def test_text_fields_take_any_scalar_as_written():
    v = Virtual.from_yaml("name: 123\ndestination: true\nip-protocol: ~\nmask: 1.5\n"
                          "description: \"x\\ty\"\nsource: |\n  a\n  b\nvlans: [null, '', 0x1]\n")
    assert (v.name.val(), v.destination.val(), v.ip_protocol, v.mask) == ("123", "true", "~", "1.5")
    assert (v.description, v.source, v.vlans) == ("x\ty", "a\nb\n", ["null", "", "0x1"])


@pytest.mark.parametrize("value, read", [
    ("0", 0), ("65535", 65535), ("+7", 7), ("-0", 0), ("0x1F", 31), ("0o17", 15), ("0b101", 5),
    ("!!int 9", 9), ("!!int '9'", 9), ("!!int +0x1F", 31),
])
def test_u16_forms(value, read):
    assert partition.from_yaml(f"name: P\ndefault-route-domain: {value}").rd == read


@pytest.mark.parametrize("value, message", [
    ("'12'", 'invalid type: string "12", expected u16'),
    ("!!str 12", 'invalid type: string "12", expected u16'),
    ("70000", "invalid value: integer `70000`, expected u16"),
    ("0x10000", "invalid value: integer `65536`, expected u16"),
    ("-1", "invalid value: integer `-1`, expected u16"),
    ("1.5", "invalid type: floating point `1.5`, expected u16"),
    ("1e3", "invalid type: floating point `1000.0`, expected u16"),
    (".inf", "invalid type: floating point `inf`, expected u16"),
    ("true", "invalid type: boolean `true`, expected u16"),
    ("~", "invalid type: unit value, expected u16"),
    ("", "invalid type: unit value, expected u16"),
    ("abc", 'invalid type: string "abc", expected u16'),
    ("010", 'invalid type: string "010", expected u16'),
    ("[1]", "invalid type: sequence, expected u16"),
    ("{a: 1}", "invalid type: map, expected u16"),
    # A core tag decides the kind, whatever the text looks like.
    ("!!float 5", "invalid type: floating point `5.0`, expected u16"),
    ("!!float '-007'", "invalid type: floating point `-7.0`, expected u16"),
    ("!!null 5", "invalid type: unit value, expected u16"),
    ("!!bool TRUE", "invalid type: boolean `true`, expected u16"),
    ("!!int +123456789012345678901", "invalid value: integer `123456789012345678901`, expected u16"),
    ("!!int -18446744073709551616", "invalid value: integer `-18446744073709551616`, expected u16"),
])
def test_u16_refusals(value, message):
    column = 23 if value else 22
    assert read_error(partition, f"name: P\ndefault-route-domain: {value}") == (
        f"{message} at line 2 column {column}")


@pytest.mark.parametrize("value, read", [
    ("true", True), ("True", True), ("TRUE", True), ("false", False), ("False", False), ("FALSE", False),
])
def test_boolean_forms(value, read):
    v = Virtual.from_yaml(f"[n, d, '', '', tcp, ~, ~, [], m, '', [t], '', '', [], {value}]")
    assert v.vlans_enabled is read


@pytest.mark.parametrize("value, found", [
    ("yes", 'string "yes"'), ("'true'", 'string "true"'), ("1", "integer `1`"), ("~", "unit value"),
])
def test_boolean_refusals(value, found):
    text = f"name: n\ndestination: d\nip-protocol: tcp\nmask: m\ndisabled: {value}\n"
    assert read_error(Virtual, text) == f"invalid type: {found}, expected a boolean at line 5 column 11"


@pytest.mark.parametrize("value, context", [
    ("~", None), ("null", None), ("Null", None), ("NULL", None), ("", None),
    ("'null'", "null"), ("''", ""), ("123", "123"), ("false", "false"),
    ("!!null 5", None), ("!!null 'x'", None), ("!!str null", "null"), ("!!float 5", "5"), ("!foo ~", None),
])
def test_optional_text_null_is_absent(value, context):
    v = Virtual.from_yaml(f"name: n\ndestination: d\nip-protocol: tcp\nmask: m\n"
                          f"profiles:\n- name: p\n  context: {value}\n")
    assert v.profiles[0].context == context


@pytest.mark.parametrize("text, message", [
    ("default-route-domain: !!bool 5", "invalid type: integer `5`, expected a boolean at line 2 column 23"),
    ("default-route-domain: !!int true", "invalid type: boolean `true`, expected an integer at line 2 column 23"),
    ("description: !!int 1.5", "invalid type: floating point `1.5`, expected an integer at line 2 column 14"),
    ("description: !!float 0x10", "invalid type: integer `16`, expected a floating point number at line 2 column 14"),
    ("description: !!float '-.nan'", 'invalid type: string "-.nan", expected a floating point number '
                                      "at line 2 column 14"),
    ("description: !!bool 'yes'", 'invalid type: string "yes", expected a boolean at line 2 column 14'),
    ("description: !!int ~", "invalid type: unit value, expected an integer at line 2 column 14"),
    ("description: !!int 010", 'invalid type: string "010", expected an integer at line 2 column 14'),
    # Malformed wherever it stands: under a key that names no field, in an anchored node.
    ("skipped: {a: [1, !!int x]}", 'invalid type: string "x", expected an integer at line 2 column 18'),
    ("skipped: &a [!!bool 0]", "invalid type: integer `0`, expected a boolean at line 2 column 14"),
    ("!!merge x: {}", 'invalid type: string "x", expected the merge key `<<` at line 2 column 1'),
    # A syntax error further on is reported first, as for every other data error.
    ("skipped: !!int x\nz: [", "did not find expected node content at line 4 column 1, "
                               "while parsing a flow node at line 4 column 1"),
])
def test_core_tags_that_do_not_fit_their_text_are_malformed(text, message):
    assert read_error(partition, "name: P\n" + text) == message


def test_policies_are_pairs_of_exactly_two():
    head = "name: n\ndestination: d\nip-protocol: tcp\nmask: m\npolicies:\n"
    assert Virtual.from_yaml(head + "- [p, [a, b]]\n- [q, []]\n").policies == [("p", ["a", "b"]), ("q", [])]
    assert read_error(Virtual, head + "- [p]\n") == (
        "invalid length 1, expected a tuple of size 2 at line 6 column 3")
    assert read_error(Virtual, head + "- [p, [], x]\n") == (
        "invalid length 3, expected a tuple of size 2 at line 6 column 3")
    assert read_error(Virtual, head + "- p\n") == (
        'invalid type: string "p", expected a tuple of size 2 at line 6 column 3')


# ---------------------------------------------------------------- reading records


def test_sequence_form_fills_the_rest():
    pool = Pool.from_yaml("- web\n- - [m1, 10.0.0.1:80]\n- tcp\n")
    assert (pool.name.val(), pool.monitor, pool.to_dict()["members"]) == (
        "web", "tcp", [{"name": "m1", "destination": "10.0.0.1:80"}])
    fqdn = MemberFqdn.from_yaml("[]")
    assert (fqdn.autopopulate, fqdn.name) == ("", "")


@pytest.mark.parametrize("cls, text, message", [
    (Pool, "", "missing field `name` at line 1 column 1"),
    (Pool, "# only a comment\n", "missing field `name` at line 2 column 1"),
    (Pool, "5", "invalid type: integer `5`, expected struct Pool at line 1 column 1"),
    (Pool, "'x'", 'invalid type: string "x", expected struct Pool at line 1 column 1'),
    (Pool, "~", "invalid type: unit value, expected struct Pool at line 1 column 1"),
    (Pool, "[]", "invalid length 0, expected struct Pool with 7 elements at line 1 column 1"),
    (Pool, "[a, [], m, d, 0, rr, C, x]",
     "invalid length 8, expected struct Pool with 7 elements at line 1 column 1"),
    (Virtual, "[n, d, '', '']", "invalid length 4, expected struct Virtual with 21 elements at line 1 column 1"),
    (LTM, "partitions: []", "missing field `virtual_servers` at line 1 column 1"),
    (Pool, "name: a\nname: b", "duplicate field `name` at line 2 column 1"),
    (Pool, "name: a\nmembers:\n- ratio: 3", "missing field `name` at line 3 column 3"),
    (Pool, "name: a\nmembers: [5]", "invalid type: integer `5`, expected struct PoolMember at line 2 column 11"),
    (Pool, "name: a\nmembers: x", 'invalid type: string "x", expected a sequence at line 2 column 10'),
    (Pool, "name: [a]", "invalid type: sequence, expected a string at line 1 column 7"),
    (Pool, "name: {a: b}", "invalid type: map, expected a string at line 1 column 7"),
    (Virtual, "name: n\ndestination: d\nip-protocol: t\nmask: m\nsource-address-translation:",
     "missing field `type` at line 5 column 28"),
])
def test_record_errors(cls, text, message):
    assert read_error(cls, text) == message


def test_empty_plain_values_read_as_empty_collections():
    member = PoolMember.from_yaml("name: m\nfqdn:\n")
    assert (member.fqdn.autopopulate, member.fqdn.name) == ("", "")
    assert SnatPool.from_yaml("name: s\nmembers:\n").members == []


def test_unknown_keys_are_skipped_whatever_they_hold():
    pool = Pool.from_yaml("name: p\nx: {a: [1, {b: c}], d: [[[]]]}\n? [complex, key]\n: v\n"
                          "load-balancing-mode: ratio-member\nlb_mode: ignored\n")
    assert (pool.name.val(), pool.to_dict().get("load-balancing-mode")) == ("p", "ratio-member")
    v = Virtual.from_yaml("name: n\ndestination: d\nip-protocol: t\nmask: m\ntranslate-address: enabled\n")
    assert v.translate_address == ""


def test_document_markers_tags_and_flow_style():
    pool = Pool.from_yaml("%YAML 1.1\n--- !!map\n{name: !!str 5, 'monitor': \"m\"}\n...\n")
    assert (pool.name.val(), pool.monitor) == ("5", "m")


# ---------------------------------------------------------------- syntax and documents


@pytest.mark.parametrize("text, message", [
    ("name: x\n- a", "did not find expected key at line 2 column 1, while parsing a block mapping at line 1 column 1"),
    ("{name: x", "did not find expected ',' or '}' at line 2 column 1, while parsing a flow mapping at line 1 column 1"),
    ("name: 'x", "found unexpected end of stream at line 1 column 9, while scanning a quoted scalar at line 1 column 7"),
    ("name: x\n  bad: indent", "mapping values are not allowed in this context at line 2 column 6"),
    # A syntax error anywhere wins over what the text before it means.
    ("[a, b", "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 1"),
    ("name: x\nmembers: [5]\nz: {", "did not find expected node content at line 4 column 1, "
                                    "while parsing a flow node at line 4 column 1"),
])
def test_syntax_errors(text, message):
    assert read_error(Pool, text) == message


@pytest.mark.parametrize("text", ["name: a\n---\nname: b\n", "a: 1\n---\nb: 2\n", "name: a\n...\n---\n"])
def test_more_than_one_document(text):
    assert read_error(Pool, text) == "deserializing from YAML containing more than one document is not supported"


# ---------------------------------------------------------------- anchors and merge keys


def test_aliases_replay_their_anchored_nodes():
    pool = Pool.from_yaml("name: &n web\nmonitor: *n\nmembers:\n- &m {name: a, ratio: 3}\n- *m\n")
    assert pool.monitor == "web"
    assert pool.to_dict()["members"] == [{"name": "a", "ratio": 3}] * 2
    assert Pool.from_yaml("a: &x one\nb: &x two\nname: *x").name.val() == "two"


def test_merge_keys_own_keys_win_then_earlier_sources():
    pool = Pool.from_yaml(
        "base: &b {monitor: m0, description: d0}\n"
        "name: p\n"
        "<<: [{monitor: m1, min-active-members: 1}, *b]\n"
        "description: own\n")
    assert pool.to_dict() == {"name": "p", "monitor": "m1", "description": "own", "min-active-members": 1}
    member = Pool.from_yaml("name: p\nmembers:\n- &m {name: a, ratio: 3}\n- <<: *m\n  name: b\n").members[1]
    assert (member.name.val(), member.ratio) == ("b", 3)
    nested = Pool.from_yaml("name: p\n<<: {description: d, <<: {monitor: deep, description: no}}\n")
    assert (nested.monitor, nested.to_dict()["description"]) == ("deep", "d")


@pytest.mark.parametrize("key, merged", [
    ("<<", True), ("!!merge <<", True), ("!!merge '<<'", True), ("'<<'", False), ("!!str <<", False),
    ("!local <<", False),
])
def test_a_merge_key_is_the_plain_or_merge_tagged_one(key, merged):
    pool = Pool.from_yaml(f"name: p\n{key}: {{monitor: m}}\n")
    assert pool.monitor == ("m" if merged else "")


def test_keys_tagged_with_another_kind_than_text_name_no_field():
    pool = Pool.from_yaml("name: p\n!!null monitor: a\n!!str description: b\n!x partition: c\n")
    assert (pool.monitor, pool.to_dict()["description"], pool.get_partition()) == ("", "b", "c")


@pytest.mark.parametrize("text, message", [
    ("name: *a", "unknown anchor at line 1 column 7"),
    ("name: x\n<<: 5", "invalid type: integer `5`, expected a map or a sequence of maps to merge at line 2 column 5"),
    ("name: x\n<<: [{monitor: a}, [b]]",
     "invalid type: sequence, expected a map or a sequence of maps to merge at line 2 column 20"),
    ("name: x\n<<: {monitor: a, monitor: b}", "duplicate field `monitor` at line 2 column 18"),
    ("&r {name: x, members: [*r]}", "recursion limit exceeded at line 1 column 24"),
])
def test_anchor_and_merge_errors(text, message):
    assert read_error(Pool, text) == message


# ---------------------------------------------------------------- limits


@pytest.mark.parametrize("text", [
    "[" * 100_000,
    "[" * 100_000 + "]" * 100_000,
    "a: {" * 100_000 + "x" + "}" * 100_000,
    "- " * 100_000 + "x\n",
    "name: x\nskipped: " + "[" * 200 + "]" * 200,
], ids=["open-lists", "closed-lists", "flow-maps", "block-lists", "under-unknown-key"])
def test_deep_nesting_fails_fast(text):
    start = time.perf_counter()
    assert read_error(Pool, text).startswith("recursion limit exceeded at line 1 column ") or \
        read_error(Pool, text).startswith("recursion limit exceeded at line 2 column ")
    assert time.perf_counter() - start < 2


def test_nesting_within_the_limit_is_read():
    assert Pool.from_yaml("name: x\nskipped: " + "[" * 100 + "]" * 100).name.val() == "x"


def laughs(value, key):
    """Nine anchors, each a merge of nine aliases of the one before."""
    text = f"a: &a {{{key}: {value}}}\n"
    for prev, cur in zip("abcdefgh", "bcdefghi"):
        text += f"{cur}: &{cur} {{<<: [" + ", ".join([f"*{prev}"] * 9) + "]}\n"
    return text


@pytest.mark.parametrize("cls, text, position", [
    (Pool, laughs("m", "monitor") + "name: x\n<<: *i\n", "line 11 column 5"),
    (Pool, laughs("m", "monitor") + "name: x\nmembers:\n- name: y\n  <<: *i\n", "line 13 column 7"),
    (SnatPool, "s: &s " + "x" * 1_000_000 + "\nname: x\nmembers: [" + ", ".join(["*s"] * 100) + "]\n",
     "line 3 column 75"),
], ids=["merged-maps", "merged-into-member", "long-text"])
def test_alias_expansion_is_bounded(cls, text, position):
    start = time.perf_counter()
    assert read_error(cls, text) == "repetition limit exceeded at " + position
    assert time.perf_counter() - start < 2


def test_many_aliases_of_a_small_node_are_fine():
    pool = SnatPool.from_yaml("s: &s abc\nname: x\nmembers: [" + ", ".join(["*s"] * 100_000) + "]\n")
    assert pool.members == ["abc"] * 100_000
