"""to_conf: configuration text out again.  The law: whatever to_conf writes reads back
to the same records; what no text carries back is refused with a ValueError naming
the record and the field."""
import importlib.util
import json
import pathlib
import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import lbconf
from lbconf import LTM, Pool, SnatPool, Virtual, partition
from lbconf_tools import to_conf

_spec = importlib.util.spec_from_file_location(
    "gen_config", pathlib.Path(__file__).resolve().parent.parent / "bench" / "gen_config.py")
gen_config = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_config)

READERS = {"LTM": LTM, "Pool": Pool, "Virtual": Virtual, "SnatPool": SnatPool,
           "partition": partition}

# A configuration in the writer's own layout, using every field the records hold:
# to_conf gives it back byte for byte.
CANONICAL = """\
auth partition Common {
    description "Shared objects"
}
auth partition Tenant1 {
    default-route-domain 7
}
auth partition empty { }
ltm pool /Common/web_pool {
    description "Primary web tier"
    load-balancing-mode least-connections-member
    members {
        /Common/10.1.1.5:80 {
            address 10.1.1.5
        }
        /Common/10.1.1.6:80 {
            address 10.1.1.6
            monitor /Common/tcp_half_open
            priority-group 10
            ratio 3
            session user-disabled
            state user-down
        }
        /Common/app.example.com:443 {
            fqdn {
                autopopulate enabled
                name app.example.com
            }
        }
        /Common/2001:db8::5.80 {
            address 2001:db8::5
        }
    }
    min-active-members 2
    monitor min 1 of { /Common/http /Common/tcp }
}
ltm pool /Tenant1/app/api_pool {
    members {
        /Tenant1/10.2.0.1%7:8080 {
            address 10.2.0.1%7
            ratio 0
        }
    }
    monitor /Common/http and /Common/icmp
}
ltm pool /Tenant1/bare { }
ltm snatpool /Common/outbound {
    members {
        /Common/10.1.20.50
        /Common/10.1.20.51
    }
}
ltm snatpool /Tenant1/app/snat {
    members {
        /Tenant1/10.2.0.50%7
    }
    partition Tenant1
}
ltm virtual /Common/vs_web {
    creation-time 2024-01-02:03:04:05
    description "Storefront { HTTPS }"
    destination /Common/10.1.1.100:443
    disabled
    fw-enforced-policy /Common/fw_in
    ip-protocol tcp
    last-modified-time 2024-02-03:04:05:06
    mask 255.255.255.255
    partition Common
    policies {
        /Common/headers { }
    }
    pool /Common/web_pool
    profiles {
        /Common/http { }
        /Common/clientssl {
            context clientside
        }
    }
    rules {
        /Common/redirect
        "/Common/rule with blanks"
    }
    security-log-profiles {
        /Common/log_all
    }
    source 0.0.0.0/0
    source-address-translation {
        pool /Common/outbound
        type snat
    }
    translate-address enabled
    translate-port enabled
    vlans {
        /Common/external
        /Common/internal
    }
    vlans-enabled
}
ltm virtual /Tenant1/app/vs_api {
    description "two lines
of text"
    destination /Tenant1/2001:db8::10.443
    source-address-translation {
        type automap
    }
}
"""


def reads_back(obj, text):
    cls = READERS[type(obj).__name__]
    assert cls(text).to_json() == obj.to_json()


def test_the_writer_layout_is_given_back_byte_for_byte():
    ltm = LTM(CANONICAL)
    assert to_conf(ltm) == CANONICAL
    reads_back(ltm, CANONICAL)


@pytest.mark.parametrize("cls, text", [
    (partition, "auth partition P { }\n"),
    (partition, "auth partition P {\n    default-route-domain 3\n    description two words\n}\n"),
    (Pool, "ltm pool /Common/p { }\n"),
    (Pool, "ltm pool /T/p {\n    members {\n        /T/a:80 {\n            address none\n        }\n"
           "    }\n}\n"),
    (SnatPool, "ltm snatpool s { }\n"),
    (Virtual, "ltm virtual vs {\n    destination 10.0.0.1:80\n}\n"),
])
def test_single_blocks(cls, text):
    record = cls(text)
    assert to_conf(record) == text
    reads_back(record, text)


def test_blocks_in_other_layouts_are_written_in_the_writer_layout():
    # One-line blocks, members without bodies, relative names, trailing blanks, and the
    # Common partition that the reader adds, written first.
    ltm = LTM("ltm pool p { members { a:80 b:80 { ratio 2 } } monitor http }   \n"
              "ltm virtual vs { destination 10.0.0.1:80 profiles { tcp { } } vlans-enabled }\n")
    text = to_conf(ltm)
    assert text == (
        "auth partition Common { }\n"
        "ltm pool /Common/p {\n"
        "    members {\n"
        "        /Common/a:80 {\n            address none\n        }\n"
        "        /Common/b:80 {\n            address none\n            ratio 2\n        }\n"
        "    }\n"
        "    monitor http\n"
        "}\n"
        "ltm virtual vs {\n"
        "    destination 10.0.0.1:80\n"
        "    profiles {\n        tcp { }\n    }\n"
        "    vlans-enabled\n"
        "}\n")
    reads_back(ltm, text)


def test_the_sample_reads_back_whole_and_record_by_record(root):
    ltm = LTM((root / "examples" / "sample.conf").read_text(encoding="utf-8"))
    reads_back(ltm, to_conf(ltm))
    for records in (ltm.partitions, ltm.virtual_servers, ltm.pools, ltm.snat_pools):
        for record in records:
            reads_back(record, to_conf(record))


GENERATED = settings(max_examples=25, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@GENERATED
@given(seed=st.integers(0, 2**32 - 1), size=st.sampled_from([0.005, 0.02, 0.05]))
def test_generated_configurations_read_back(seed, size):
    text, _ = gen_config.whole_config(size, seed)
    ltm = LTM(text)
    written = to_conf(ltm)
    reads_back(ltm, written)
    # Written again, the text is the same: the layout is a fixed point.
    assert to_conf(LTM(written)) == written


def test_every_record_of_a_generated_configuration_reads_back_alone():
    ltm = LTM(gen_config.whole_config(0.1, 3)[0])
    for records in (ltm.partitions, ltm.virtual_servers, ltm.pools, ltm.snat_pools):
        for record in records:
            reads_back(record, to_conf(record))


# ---- refusals -----------------------------------------------------------------------

def from_dict(cls, d):
    return cls.from_json(json.dumps(d))


VS = {"name": "/Common/vs", "destination": "/Common/10.0.0.1:80", "ip-protocol": "tcp",
      "mask": "255.255.255.255"}


@pytest.mark.parametrize("cls, d, message", [
    (Pool, {"name": "p", "description": "a\nb"},
     "Pool '/Common/p': field 'description' = 'a\\nb' cannot be written as configuration "
     "text: it holds a line break, which ends the line it is written on"),
    (Pool, {"name": "p", "members": [{"name": "10.0.0.1:80"}]},
     "Pool '/Common/p': member 0 ('10.0.0.1:80'): field 'destination' = '' cannot be written "
     "as configuration text: a member without an address reads back with the destination "
     "'none'"),
    (Pool, {"name": "p", "members": [{"name": "a:80", "destination": "x"},
                                     {"name": "b:80", "destination": "y", "state": " up"}]},
     "Pool '/Common/p': member 1 ('b:80'): field 'state' = ' up' cannot be written as "
     "configuration text: blanks around it are not part of a value that is read back"),
    (Pool, {"name": "a:b"},
     "Pool '/Common/a:b': field 'name' = 'a:b' cannot be written as configuration text: "
     "it reads back as 'a'"),
    (Pool, {"name": "p", "load-balancing-mode": ""},
     "Pool '/Common/p': field 'load-balancing-mode' = '' cannot be written as configuration "
     "text: an empty value has no configuration line"),
    (Pool, {"name": "p", "members": [{"name": "a:80", "destination": "x",
                                      "fqdn": {"autopopulate": "enabled", "name": "two words"}}]},
     "Pool '/Common/p': member 0 ('a:80'): field 'fqdn' = {'autopopulate': 'enabled', "
     "'name': 'two words'} cannot be written as configuration text: it is left out when the "
     "text is read back"),
    (Virtual, {**VS, "destination": "", "ip-protocol": "", "mask": ""},
     "Virtual '/Common/vs': fields 'destination', 'ip-protocol' and 'mask' are empty and "
     "nothing else is set: a virtual server block without lines is not read"),
    (Virtual, {**VS, "policies": [["/Common/pol", ["x"]]]},
     "Virtual '/Common/vs': field 'policies' = [('/Common/pol', ['x'])] cannot be written as "
     "configuration text: it reads back as [('/Common/pol', [])]"),
    (Virtual, {**VS, "vlans": ['a"b c']},
     "Virtual '/Common/vs': field 'vlans' = ['a\"b c'] cannot be written as configuration "
     "text: it reads back as ['a\"b', 'c']"),
    (Virtual, {**VS, "creation-time": ""},
     "Virtual '/Common/vs': field 'creation-time' = '' cannot be written as configuration "
     "text: an empty value has no configuration line"),
    (SnatPool, {"name": "s", "partition": "P", "members": ["a"]},
     "SnatPool 's': field 'partition' = 'P' cannot be written as configuration text: it "
     "is left out when the text is read back"),
    (partition, {"name": "a b"},
     "partition 'a b': field 'name' = 'a b' cannot be written as configuration text: the "
     "block is then not read back"),
])
def test_values_no_text_carries_back_are_refused(cls, d, message):
    record = from_dict(cls, d)
    before = record.to_json()
    with pytest.raises(ValueError) as info:
        to_conf(record)
    assert str(info.value) == message
    assert record.to_json() == before
    # The same record inside a configuration is refused the same way.
    lists = {"partitions": [{"name": "Common"}], "virtual_servers": [], "pools": [],
             "snat_pools": []}
    key = {Pool: "pools", Virtual: "virtual_servers", SnatPool: "snat_pools",
           partition: "partitions"}[cls]
    lists[key].append(d)
    with pytest.raises(ValueError) as info:
        to_conf(from_dict(LTM, lists))
    assert str(info.value) == message


def test_a_text_left_open_is_refused_in_a_configuration_even_where_it_reads_back_alone():
    # Alone, a description that opens a quote reads back as written (nothing closes it);
    # among other blocks, a later lone quote would close it and swallow the blocks between.
    pool = from_dict(Pool, {"name": "p", "description": '"open'})
    reads_back(pool, to_conf(pool))
    ltm = from_dict(LTM, {"partitions": [{"name": "Common"}], "virtual_servers": [],
                          "snat_pools": [], "pools": [{"name": "p", "description": '"open'},
                                                      {"name": "q", "description": 'x"'}]})
    with pytest.raises(ValueError, match=r"^Pool '/Common/p': field 'description' = '\"open' "
                                         r"cannot be written as configuration text: it opens a "
                                         r"quoted text that does not close on its line"):
        to_conf(ltm)


def test_a_configuration_without_common_is_refused():
    ltm = from_dict(LTM, {"partitions": [{"name": "T"}], "virtual_servers": [], "pools": [],
                          "snat_pools": []})
    with pytest.raises(ValueError) as info:
        to_conf(ltm)
    assert str(info.value) == ("LTM: field 'partitions' has no partition named 'Common': "
                               "configuration text without one reads back with one added")


@pytest.mark.parametrize("obj", [None, "ltm pool p { }", lbconf.PoolMember("a:80"),
                                 lbconf.LtmPath("/Common/p")])
def test_other_objects_are_a_type_error(obj):
    with pytest.raises(TypeError, match=r"^to_conf\(\) takes an LTM, Virtual, Pool, SnatPool "
                                        r"or partition, not "):
        to_conf(obj)


# ---- hypothesis records ---------------------------------------------------------------
# Mostly values such as exports hold, with some that no text can carry back: every
# record either reads back exactly or is refused naming its record and field.

TRICKY = st.lists(st.sampled_from(list('ab Z0:{}"\\/%') + ["\t", "\n", "\r\n", "\u00a0", "\u00e9"]),
                  min_size=0, max_size=6).map("".join)
WORD = st.from_regex(r"[a-z][a-z0-9_.-]{0,8}", fullmatch=True)
PART = st.sampled_from(["Common", "Tenant1", "t-2"])
PATH = st.one_of(st.builds(lambda p, n: f"/{p}/{n}", PART, WORD),
                 st.builds(lambda p, a, n: f"/{p}/{a}/{n}", PART, WORD, WORD))
ADDRESS = st.builds(lambda a, b: f"10.0.{a}.{b}", st.integers(0, 255), st.integers(0, 255))
QUOTED = st.builds(lambda a, b: f'"{a} {b}"', WORD, WORD)


def mostly(good, rare=TRICKY):
    """`good` values, and one time in 25 a tricky one."""
    return st.integers(0, 24).flatmap(lambda i: rare if i == 0 else good)


VALUE = mostly(st.one_of(WORD, PATH, QUOTED))
U16 = st.one_of(st.sampled_from([0, 1, 65535]), st.integers(0, 65535))
MEMBER = st.fixed_dictionaries(
    {"name": mostly(st.builds(lambda a, p: f"{a}:{p}", ADDRESS, st.integers(1, 65535)))},
    optional={"destination": mostly(ADDRESS), "priority-group": U16, "session": VALUE,
              "state": VALUE, "monitor": VALUE, "ratio": U16,
              "fqdn": st.fixed_dictionaries({"autopopulate": mostly(st.just("enabled")),
                                             "name": mostly(WORD)})})
POOL = st.fixed_dictionaries({"name": mostly(WORD)}, optional={
    "partition": mostly(PART), "members": st.lists(MEMBER, max_size=3), "monitor": VALUE,
    "description": VALUE, "min-active-members": U16, "load-balancing-mode": VALUE})
ITEMS = st.lists(mostly(PATH), max_size=3)
VIRTUAL = st.fixed_dictionaries(
    {"name": mostly(PATH), "destination": mostly(st.builds(lambda a: f"/Common/{a}:80", ADDRESS)),
     "ip-protocol": mostly(st.just("tcp")), "mask": mostly(st.just("255.255.255.255"))},
    optional={"description": VALUE, "partition": mostly(PART), "creation-time": VALUE,
              "last-modified-time": VALUE, "fw_enforced_policy": VALUE,
              "profiles": st.lists(st.fixed_dictionaries({"name": mostly(PATH)},
                                                         optional={"context": VALUE}), max_size=3),
              "pool": mostly(PATH), "source": VALUE, "translate_address": VALUE,
              "translate_port": VALUE, "vlans": ITEMS, "rules": ITEMS,
              "security_log_profiles": ITEMS, "vlans_enabled": st.booleans(),
              "disabled": st.booleans(),
              "source-address-translation": st.fixed_dictionaries(
                  {"type": mostly(WORD)}, optional={"pool": mostly(PATH)}),
              "policies": st.lists(st.tuples(mostly(PATH), st.one_of(st.just([]), ITEMS)),
                                   max_size=2)})
SNAT_POOL = st.fixed_dictionaries({"name": mostly(PATH)},
                                  optional={"members": ITEMS, "partition": mostly(PART)})
PARTITION = st.fixed_dictionaries({"name": mostly(WORD)},
                                  optional={"default-route-domain": U16, "description": VALUE})
LTM_DATA = st.fixed_dictionaries({
    "partitions": st.lists(PARTITION, max_size=2).map(lambda ps: [{"name": "Common"}] + ps),
    "virtual_servers": st.lists(VIRTUAL, max_size=2), "pools": st.lists(POOL, max_size=2),
    "snat_pools": st.lists(SNAT_POOL, max_size=2)})
CASES = st.one_of(st.tuples(st.just(LTM), LTM_DATA), st.tuples(st.just(Pool), POOL),
                  st.tuples(st.just(Virtual), VIRTUAL), st.tuples(st.just(SnatPool), SNAT_POOL),
                  st.tuples(st.just(partition), PARTITION))

REFUSAL = re.compile(r"^(LTM|partition|Pool|SnatPool|Virtual) .*?(: member \d+ \(.*?\))?: "
                     r"field(s)? '[^']+'", re.S)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(CASES)
def test_hypothesis_records_read_back_or_are_refused_by_field(case):
    cls, d = case
    record = from_dict(cls, d)
    before = record.to_json()
    try:
        text = to_conf(record)
    except ValueError as e:
        assert REFUSAL.match(str(e)), str(e)
        assert record.to_json() == before
        return
    reads_back(record, text)
