"""Random records survive every format: what a writer puts out, its reader takes back
unchanged, and independent readers see the same values as to_dict()."""
import json
import tomllib

import yaml
from hypothesis import HealthCheck, given, settings, strategies as st

from lbconf import LTM, Pool, PoolMember, Snat, SnatPool, Virtual, partition
from support import plain

CHARS = st.sampled_from(list("ab Z09:#-{}[],'\"\\/%&*!|>@`~=") + [
    "\t", "\n", "\r", "\r\n", "\0", "\x07", "\x1b", "\x7f", "\u00e9", "\u00a0", "\u3000", "\u2028",
    "\u200b", "\U0001f600", "yes", "null", "true", "1e3", "0x1f", "~", "- ", ": ", " #", "---", "...",
])
TEXT = st.lists(CHARS, max_size=8).map("".join)
U16 = st.one_of(st.sampled_from([0, 1, 65535]), st.integers(0, 65535))
TEXTS = st.lists(TEXT, max_size=3)


def record(**fields):
    return st.fixed_dictionaries({}, optional=fields)


FQDN = record(autopopulate=TEXT, name=TEXT)
MEMBER = st.fixed_dictionaries({"name": TEXT}, optional={
    "destination": TEXT, "priority-group": U16, "session": TEXT, "state": TEXT, "fqdn": FQDN,
    "monitor": TEXT, "ratio": U16})
POOL = st.fixed_dictionaries({"name": TEXT}, optional={
    "members": st.lists(MEMBER, max_size=3), "monitor": TEXT, "description": TEXT,
    "min-active-members": U16, "load-balancing-mode": TEXT, "partition": TEXT})
PROFILE = st.fixed_dictionaries({"name": TEXT}, optional={"context": st.one_of(st.none(), TEXT)})
SNAT = st.fixed_dictionaries({"type": TEXT}, optional={"pool": TEXT})
VIRTUAL = st.fixed_dictionaries(
    {"name": TEXT, "destination": TEXT, "ip-protocol": TEXT, "mask": TEXT},
    optional={"description": TEXT, "partition": TEXT, "creation-time": st.one_of(st.none(), TEXT),
              "last-modified-time": TEXT, "profiles": st.lists(PROFILE, max_size=3), "pool": TEXT,
              "source-address-translation": SNAT, "translate_address": TEXT, "translate_port": TEXT,
              "vlans": TEXTS, "vlans_enabled": st.booleans(), "source": TEXT, "disabled": st.booleans(),
              "rules": TEXTS, "policies": st.lists(st.tuples(TEXT, TEXTS), max_size=2),
              "fw_enforced_policy": TEXT, "security_log_profiles": TEXTS})
PARTITION = st.fixed_dictionaries({"name": TEXT}, optional={"default-route-domain": U16, "description": TEXT})
SNAT_POOL = st.fixed_dictionaries({"name": TEXT}, optional={"members": TEXTS, "partition": TEXT})
LTM_DATA = st.fixed_dictionaries({
    "partitions": st.lists(PARTITION, max_size=2), "virtual_servers": st.lists(VIRTUAL, max_size=2),
    "pools": st.lists(POOL, max_size=2), "snat_pools": st.lists(SNAT_POOL, max_size=2)})

CASES = st.one_of(
    st.tuples(st.just(LTM), LTM_DATA), st.tuples(st.just(Virtual), VIRTUAL), st.tuples(st.just(Pool), POOL),
    st.tuples(st.just(PoolMember), MEMBER), st.tuples(st.just(SnatPool), SNAT_POOL),
    st.tuples(st.just(partition), PARTITION), st.tuples(st.just(Snat), SNAT))


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(CASES)
def test_every_format_reads_back_what_it_writes(case):
    cls, data = case
    r = cls.from_json(json.dumps(data))
    written = r.to_json()
    assert cls.from_json(written).to_json() == written
    assert cls.from_yaml(r.to_yaml()).to_json() == written
    assert cls.from_toml(r.to_toml()).to_json() == written


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(CASES)
def test_independent_readers_see_to_dict(case):
    cls, data = case
    r = cls.from_json(json.dumps(data))
    expected = plain(r.to_dict())
    assert json.loads(r.to_json()) == expected
    assert tomllib.loads(r.to_toml()) == expected
    assert yaml.safe_load(r.to_yaml()) == expected
