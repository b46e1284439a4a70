"""Records and paths cross process boundaries: pickle (every protocol), copy and
deepcopy give equal, independent objects with every value kept, damaged pickles raise
ValueError, and a process pool can parse files."""
import concurrent.futures
import copy
import json
import pickle
import struct
import types

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import lbconf

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


@pytest.fixture(scope="module")
def sample(root):
    return lbconf.LTM((root / "examples" / "sample.conf").read_text(encoding="utf-8"))


def every_kind(ltm):
    vs = next(v for v in ltm.virtual_servers if v.profiles and v.snat.type_)
    pool = next(p for p in ltm.pools if p.members)
    return [ltm, ltm.partitions[1], vs, vs.snat, vs.profiles[-1], pool, pool.members[0],
            pool.members[0].fqdn, ltm.snat_pools[0]]


def test_every_record_pickles_with_every_protocol(sample):
    for obj in every_kind(sample):
        for protocol in PROTOCOLS:
            again = pickle.loads(pickle.dumps(obj, protocol=protocol))
            assert type(again) is type(obj) and again is not obj
            assert again.to_json() == obj.to_json(), (type(obj).__name__, protocol)


def test_profiles_pickle_although_their_class_is_not_in_the_module():
    vs = lbconf.Virtual.from_json('{"name":"v","destination":"d","ip-protocol":"t","mask":"m",'
                                  '"profiles":[{"name":"p1","context":" all "},{"name":"p2"}]}')
    profiles = pickle.loads(pickle.dumps(vs.profiles))
    assert [(p.name, p.context) for p in profiles] == [("p1", " all "), ("p2", None)]


@pytest.mark.parametrize("text", ["/Common/vs1:443", " padded ", "", "a b"])
def test_paths_keep_their_text_verbatim(text):
    path = lbconf.SnatPool.from_json('{"name":%s}' % repr(text).replace("'", '"')).name
    for protocol in PROTOCOLS:
        again = pickle.loads(pickle.dumps(path, protocol=protocol))
        assert again.val() == text and again.__eq__(path)
    assert copy.copy(path).val() == copy.deepcopy(path).val() == text


def test_copies_are_equal_and_independent(sample):
    for obj in every_kind(sample):
        for made in (copy.copy(obj), copy.deepcopy(obj)):
            assert type(made) is type(obj) and made is not obj and made.to_json() == obj.to_json()
    pool = sample.pools[0]
    twin = copy.deepcopy({"p": pool, "again": pool})
    assert twin["p"] is twin["again"]  # the memo keeps shared references shared
    twin["p"].monitor = "changed"
    assert pool.monitor != "changed"


def count(path):
    ltm = lbconf.LTM(open(path, encoding="utf-8").read())
    return path.name, ltm


def test_process_pool_parses_files_in_parallel(root, tmp_path):
    text = (root / "examples" / "sample.conf").read_text(encoding="utf-8")
    paths = []
    for i in range(4):
        path = tmp_path / f"device{i}.conf"
        path.write_text(text + f"ltm pool /Common/extra{i} {{ }}\n", encoding="utf-8")
        paths.append(path)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        results = dict(pool.map(count, paths))
    assert sorted(results) == [p.name for p in paths]
    for i, path in enumerate(paths):
        ltm = results[path.name]
        assert type(ltm) is lbconf.LTM
        assert str(ltm) == "partitions: 3, virtual_servers: 13, pools: 13, snat_pools: 4"
        assert ltm.pools[-1].name.val() == f"extra{i}"


# ---- every value comes back, neutral ones included ----
#
# The text formats leave a field out at its neutral value and read a missing field as
# its default; where the two differ (a blank monitor, "ROUND-ROBIN", an fqdn whose
# autopopulate is "DISABLED", a partition "common", ...) a record that travelled
# through them came back changed.  Pickles carry every value, so these records are
# built from values at and around those neutral forms and compared attribute by
# attribute, never through a writer.

Profile = type(lbconf.Virtual("ltm virtual v {\n profiles { p { } }\n}\n").profiles[0])

NEUTRAL = st.sampled_from([
    "", " ", "\t \u3000", "default", "Default", " DEFAULT ", "defaults", "round-robin", "ROUND-ROBIN",
    " Round-Robin\t", "round-robin-x", "Common", "COMMON", " common ", "Commons", "disabled",
    "DISABLED", " Disabled ", "enabled", "none", "None"])
TEXT = st.one_of(NEUTRAL, st.text(st.sampled_from("aZ0 /:%\t\n\0\"\\\u00e9\u3000\U0001f600"), max_size=6))
OPTIONAL = st.one_of(st.none(), TEXT)
U16 = st.one_of(st.sampled_from([0, 1, 2, 65534, 65535]), st.integers(0, 65535))
TEXTS = st.lists(TEXT, max_size=3)


def path(text):
    # LtmPath() trims; a path read from JSON keeps its text verbatim.
    return lbconf.SnatPool.from_json(json.dumps({"name": text})).name


def assign(obj, draw, **strategies):
    for attr, strategy in strategies.items():
        setattr(obj, attr, draw(strategy))
    return obj


@st.composite
def fqdns(draw):
    return assign(lbconf.MemberFqdn(""), draw, autopopulate=TEXT, name=TEXT)


@st.composite
def members(draw):
    return assign(lbconf.PoolMember.new_default(), draw, name=TEXT.map(path), destination=TEXT,
                  session=TEXT, state=TEXT, fqdn=fqdns(), monitor=TEXT, priority_group=U16, ratio=U16)


@st.composite
def pools(draw):
    pool = lbconf.Pool.from_json(json.dumps({"name": draw(TEXT)}))
    return assign(pool, draw, members=st.lists(members(), max_size=3), monitor=TEXT, description=TEXT,
                  min_active_members=U16, lb_mode=TEXT, partition=TEXT)


@st.composite
def profiles(draw):
    return assign(Profile.new_default(), draw, name=TEXT, context=OPTIONAL)


@st.composite
def snats(draw):
    return assign(lbconf.Snat.new_default(), draw, type_=TEXT, pool=TEXT)


@st.composite
def virtuals(draw):
    # name, destination and pool setters trim: verbatim paths come from JSON.
    vs = lbconf.Virtual.from_json(json.dumps({
        "name": draw(TEXT), "destination": draw(TEXT), "ip-protocol": "", "mask": "", "pool": draw(TEXT)}))
    return assign(vs, draw, description=TEXT, partition=TEXT, ip_protocol=TEXT, creation_time=OPTIONAL,
                  last_modified_time=OPTIONAL, profiles=st.lists(profiles(), max_size=2), mask=TEXT,
                  snat=snats(), translate_address=TEXT, translate_port=TEXT, vlans=TEXTS,
                  vlans_enabled=st.booleans(), source=TEXT, disabled=st.booleans(), rules=TEXTS,
                  policies=st.lists(st.tuples(TEXT, TEXTS), max_size=2), fw_enforced_policy=OPTIONAL,
                  security_log_profiles=TEXTS)


@st.composite
def partitions(draw):
    return assign(lbconf.partition.from_json(json.dumps({"name": draw(TEXT)})), draw, rd=U16,
                  description=TEXT)


@st.composite
def snat_pools(draw):
    return assign(lbconf.SnatPool.from_json(json.dumps({"name": draw(TEXT)})), draw, members=TEXTS,
                  partition=TEXT)


@st.composite
def configurations(draw):
    return assign(lbconf.LTM.new_default(), draw, partitions=st.lists(partitions(), max_size=2),
                  virtual_servers=st.lists(virtuals(), max_size=2), pools=st.lists(pools(), max_size=2),
                  snat_pools=st.lists(snat_pools(), max_size=2))


VALUES = st.one_of(configurations(), partitions(), members(), fqdns(), pools(), virtuals(), snats(),
                   snat_pools(), profiles(), TEXT.map(path))


def values_of(obj):
    """Every readable attribute, nested records and paths included, as plain data
    (Pool's write-only partition shows through get_partition())."""
    if isinstance(obj, lbconf.LtmPath):
        return ("LtmPath", obj.val())
    if isinstance(obj, (list, tuple)):
        return type(obj)(values_of(item) for item in obj)
    if not type(obj).__module__ == "lbconf":
        return obj
    attrs = {name: values_of(getattr(obj, name)) for name, slot in vars(type(obj)).items()
             if isinstance(slot, types.GetSetDescriptorType) and name != "partition"
             or name == "partition" and type(obj) is not lbconf.Pool}
    if type(obj) is lbconf.Pool:
        attrs["get_partition()"] = obj.get_partition()
    return type(obj).__name__, attrs


def test_values_of_sees_every_field():
    pool = lbconf.Pool.from_json('{"name":"p","members":[{"name":"m"}],"partition":" Other "}')
    name, attrs = values_of(pool)
    assert name == "Pool" and attrs["get_partition()"] == "Other"
    assert attrs["members"][0][1]["fqdn"] == ("MemberFqdn", {"autopopulate": "disabled", "name": "none"})
    assert set(values_of(lbconf.Virtual.new_default())[1]) == {
        "name", "destination", "description", "partition", "ip_protocol", "creation_time",
        "last_modified_time", "profiles", "mask", "pool", "snat", "translate_address", "translate_port",
        "vlans", "vlans_enabled", "source", "disabled", "rules", "policies", "fw_enforced_policy",
        "security_log_profiles"}


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(VALUES)
def test_pickles_and_copies_keep_every_value(obj):
    expected = values_of(obj)
    made = [copy.copy(obj), copy.deepcopy(obj)]
    made += [pickle.loads(pickle.dumps(obj, protocol=p)) for p in PROTOCOLS]
    for again in made:
        assert type(again) is type(obj) and again is not obj
        assert values_of(again) == expected


@pytest.mark.parametrize("make, attr, value", [
    (lbconf.PoolMember.new_default, "monitor", "default"),
    (lambda: lbconf.Pool("ltm pool p {\n    load-balancing-mode ROUND-ROBIN\n}"), "lb_mode", "ROUND-ROBIN"),
    (lambda: lbconf.Pool("ltm pool p {\n    description \" \"\n}"), "description", "\" \""),
    (lambda: lbconf.Virtual.from_json('{"name":"v","destination":"d","ip-protocol":"t","mask":"m",'
                                      '"pool":" "}'), "pool", ("LtmPath", " ")),
])
def test_neutral_values_that_writers_leave_out_come_back(make, attr, value):
    obj = make()
    for protocol in PROTOCOLS:
        assert values_of(getattr(pickle.loads(pickle.dumps(obj, protocol)), attr)) == value


# ---- damaged and foreign states ----

MIX = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1


def checksum(kind, body):
    """The header's checksum, as the module computes it (tests reach the body
    checks with it)."""
    def step(lane, word):
        x = ((lane ^ word) * MIX) & MASK
        return ((x << 31) | (x >> 33)) & MASK
    lanes = [kind ^ MIX, len(body), (MIX * 3) & MASK, (MIX * 5) & MASK]
    whole = len(body) // 32 * 32
    blocks = [body[i:i + 32] for i in range(0, whole, 32)] + [body[whole:].ljust(32, b"\0")]
    for block in blocks:
        for i, word in enumerate(struct.unpack("<4Q", block)):
            lanes[i] = step(lanes[i], word)
    h = lanes[0]
    for lane in lanes[1:]:
        h = step(h, lane)
    return h ^ (h >> 29)


def state(kind, body, version=1):
    return b"LBCS" + bytes([version, kind]) + checksum(kind, body).to_bytes(8, "little") + body


def test_the_checksum_matches_the_module():
    obj = lbconf.Pool("ltm pool p {\n    monitor http\n}")
    written = obj.__reduce__()[1][0]
    assert state(written[5], written[14:], version=written[4]) == written


SNAT, VIRTUAL, LTM_KIND, PROFILE = 7, 6, 1, 9


@pytest.mark.parametrize("data, message", [
    (b"", "the data is not an lbconf state"),
    (b"LBCS\x01\x07", "the data is not an lbconf state"),
    (b"lbcs" + state(SNAT, b"\x00\x00")[4:], "the data is not an lbconf state"),
    (state(SNAT, b"\x00\x00", version=3), "the state has version 3; this lbconf reads versions 1 to 2"),
    (state(SNAT, b"\x00\x00", version=0), "the state has version 0; this lbconf reads versions 1 to 2"),
    (state(0, b""), "the state holds an unknown kind of value (0)"),
    (state(11, b""), "the state holds an unknown kind of value (11)"),
    (state(SNAT, b"\x00\x00")[:-1] + b"\x01", "the state is damaged: its checksum does not match its bytes"),
    (state(SNAT, b"\x01a"), "the state is damaged: it ends inside a record"),
    (state(SNAT, b"\x05ab"), "the state is damaged: a text runs past its end"),
    (state(SNAT, b"\x02\xff\xfe\x00"), "the state is damaged: a text is not UTF-8"),
    (state(SNAT, b"\x03\xed\xa0\x80\x00"), "the state is damaged: a text is not UTF-8"),  # a surrogate
    (state(SNAT, b"\x02\xc0\xaf\x00"), "the state is damaged: a text is not UTF-8"),  # overlong "/"
    (state(SNAT, b"\x04\xf4\x90\x80\x80\x00"), "the state is damaged: a text is not UTF-8"),  # > U+10FFFF
    (state(SNAT, b"\x00\x00\x00"), "the state is damaged: bytes follow the value"),
    (state(SNAT, b"\xff" * 10 + b"\x01"), "the state is damaged: a length is too long"),
    (state(PROFILE, b"\x01p\x02"), "the state is damaged: an optional text is marked neither absent nor present"),
    (state(VIRTUAL, bytes(15) + b"\x02" + bytes(6)), "the state is damaged: a flag is neither 0 nor 1"),
    (state(LTM_KIND, b"\x05\x00\x00\x00"), "the state is damaged: a list has more items than bytes left for them"),
    # a count of 2**63 items: refused before anything is allocated
    (state(LTM_KIND, b"\x80" * 9 + b"\x01\x00\x00\x00"),
     "the state is damaged: a list has more items than bytes left for them"),
])
def test_damaged_states_raise_value_error(data, message):
    with pytest.raises(ValueError) as raised:
        lbconf._from_state(data)
    assert str(raised.value) == "cannot restore an lbconf value: " + message


def v2(values, texts=b""):
    """A body of the current state version: the values, then the bytes of the texts
    longer than 15 bytes, then their size."""
    return values + texts + len(texts).to_bytes(8, "little")


MEMBER = 3
MEMBER_HEAD = b"\x01a\x00\x00\x00"  # name "a", no destination, priority group 0
RATIO_1 = b"\x01\x00"
SETTINGS_IN_FULL = b"\x00" + b"\x00" * 4 + b"\x07default"  # slot 0: session, state, FQDN, monitor


@pytest.mark.parametrize("data, message", [
    (state(SNAT, b"\x00", version=2), "it ends inside a record"),
    (state(SNAT, b"\x00\x00" + (3).to_bytes(8, "little"), version=2), "its texts are larger than the state"),
    (state(SNAT, v2(b"\x10\x00", b"\xff" * 16), version=2), "a text is not UTF-8"),
    (state(SNAT, v2(b"\x10\x00", b"a" * 15), version=2), "a text runs past the end of the texts"),
    # a text of 16 bytes that ends inside a character of the texts' bytes
    (state(SNAT, v2(b"\x10\x00", b"a" + "\u00e9".encode() * 8), version=2), "a text is not UTF-8"),
    # ... or begins inside one (the second text refers back to byte 1 of 17)
    (state(SNAT, v2(b"\x12\x11\x10", "\u00e9".encode() + b"a" * 15), version=2), "a text is not UTF-8"),
    (state(SNAT, v2(b"\x11\x10\x00"), version=2), "a repeated text lies outside the texts before it"),
    (state(SNAT, v2(b"\x10\x11\x11", b"a" * 16), version=2), "a repeated text lies outside the texts before it"),
    (state(SNAT, v2(b"\x00\x00", b"a" * 16), version=2), "bytes follow the value"),
    (state(SNAT, v2(b"\x00\x00\x00"), version=2), "bytes follow the value"),
    (state(MEMBER, v2(MEMBER_HEAD + b"\x09" + RATIO_1), version=2), "settings name a slot that does not exist"),
    (state(MEMBER, v2(MEMBER_HEAD + b"\x01" + RATIO_1), version=2), "settings name a slot that holds none yet"),
])
def test_damaged_states_of_the_current_version_raise_value_error(data, message):
    with pytest.raises(ValueError) as raised:
        lbconf._from_state(data)
    assert str(raised.value) == "cannot restore an lbconf value: the state is damaged: " + message


def test_current_states_share_texts_and_settings_given_once():
    # Snat: the second text is the first again, 16 bytes back in the texts' bytes
    snat = lbconf._from_state(state(SNAT, v2(b"\x10\x11\x10", b"p" * 16), version=2))
    assert (snat.type_, snat.pool) == ("p" * 16, "p" * 16)
    # a member's settings written in full, then named by their slot
    pool = lbconf.Pool("ltm pool p {\n    members {\n        a:1 {\n            state down\n        }\n"
                       "        b:1 {\n            state down\n        }\n    }\n}")
    written = pool.__reduce__()[1][0]
    assert written.count(b"\x04down") == 1
    back = lbconf._from_state(written)
    assert [m.state for m in back.members] == ["down", "down"]
    member = lbconf._from_state(state(MEMBER, v2(MEMBER_HEAD + SETTINGS_IN_FULL + RATIO_1), version=2))
    assert (member.name.val(), member.monitor, member.ratio) == ("a", "default", 1)


def test_a_long_text_many_records_share_is_pickled_once():
    # Large enough for the reading to share recurring texts.
    monitor = "/Common/monitor_shared_by_every_pool"
    text = "".join(f"ltm pool /Common/pool_{i:05} {{\n    monitor {monitor}\n    members {{\n"
                   f"        10.0.{i // 250}.{i % 250}:80 {{ }}\n    }}\n}}\n" for i in range(4000))
    assert len(text) > 256 << 10
    ltm = lbconf.LTM(text)
    data = pickle.dumps(ltm, protocol=pickle.HIGHEST_PROTOCOL)
    assert data.count(monitor.encode()) == 1
    back = pickle.loads(data)
    assert values_of(back) == values_of(ltm)
    assert pickle.dumps(back, protocol=pickle.HIGHEST_PROTOCOL).count(monitor.encode()) == 1


def test_texts_larger_than_the_pieces_a_state_is_written_in_round_trip():
    # Longer than the 1 MB blocks a state is written in, with a character across the
    # blocks' edges, between shorter texts.
    big = "\u00e9" * (3 << 19) + "x"
    pool = lbconf.Pool("ltm pool /Common/p {\n    monitor /Common/a_monitor_name_of_some_length\n}")
    pool.description = big
    back = pickle.loads(pickle.dumps(pool, protocol=pickle.HIGHEST_PROTOCOL))
    assert back.description == big
    assert values_of(back) == values_of(pool)


def test_pickles_of_the_first_state_version_still_load(root):
    """The pickle was written by the first release with pickles, from the
    configuration beside it; its state is of version 1."""
    data = (root / "tests" / "data" / "state-v1.pickle").read_bytes()
    assert data[data.index(b"LBCS") + 4] == 1
    expected = lbconf.LTM((root / "tests" / "data" / "state-v1.conf").read_text(encoding="utf-8"))
    assert values_of(pickle.loads(data)) == values_of(expected)


# Short texts with at least 16 bytes after them are checked a word at a time: a
# malformed byte anywhere inside the text is found, whatever follows it.
@pytest.mark.parametrize("size", [1, 7, 8, 9, 15, 16])
@pytest.mark.parametrize("at", ["first", "last"])
def test_malformed_bytes_in_short_texts_are_found(size, at):
    text = bytearray(b"a" * size)
    text[0 if at == "first" else -1] = 0xFF
    body = bytes([size]) + bytes(text) + b"\x14" + b"b" * 20
    with pytest.raises(ValueError, match="a text is not UTF-8"):
        lbconf._from_state(state(SNAT, body))
    good = body.replace(b"\xff", b"a")
    assert lbconf._from_state(state(SNAT, good)).type_ == "a" * size


def test_states_read_from_any_bytes_like_object():
    pool = lbconf.Pool("ltm pool p {\n    monitor http\n}")
    written = pool.__reduce__()[1][0]
    for data in (bytearray(written), memoryview(written)):
        assert values_of(lbconf._from_state(data)) == values_of(pool)
    with pytest.raises(TypeError):
        lbconf._from_state("LBCS")


def test_cut_or_altered_pickles_raise_never_crash(sample):
    written = sample.pools[0].__reduce__()[1][0]
    data = pickle.dumps(sample.pools[0], protocol=pickle.HIGHEST_PROTOCOL)
    start = data.index(written)
    for end in range(len(data)):
        with pytest.raises(Exception):
            pickle.loads(data[:end])
    for i in range(start, start + len(written)):
        altered = bytearray(data)
        altered[i] ^= 0x20
        with pytest.raises(ValueError, match="^cannot restore an lbconf value: "):
            pickle.loads(bytes(altered))
