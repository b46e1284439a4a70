"""Reads of records and lists of records share the reader's records until one side
writes: whichever side writes first, the other never sees the change."""
import copy
import ctypes
import gc
import pickle

import pytest

import lbconf

CONFIG = """\
ltm pool /Common/web {
    members {
        /Common/10.0.0.1:80 {
            address 10.0.0.1
            ratio 2
        }
        /Common/10.0.0.2:80 {
            address 10.0.0.2
        }
    }
    monitor /Common/http
}
ltm pool /Common/api {
    members {
        /Common/10.0.1.1:8080 {
            address 10.0.1.1
        }
    }
}
ltm virtual /Common/vs_web {
    destination /Common/10.0.9.1:80
    ip-protocol tcp
    mask 255.255.255.255
    pool /Common/web
    source-address-translation {
        pool /Common/out
        type snat
    }
}
"""


@pytest.fixture
def ltm():
    return lbconf.LTM(CONFIG)


def state(ltm):
    return ltm.to_json()


@pytest.mark.parametrize("write", [
    lambda ltm, pools: setattr(pools[0], "monitor", "/Common/tcp"),
    lambda ltm, pools: setattr(pools[0].members[0], "ratio", 9),
    lambda ltm, pools: pools[0].__setattr__("members", []),
    lambda ltm, pools: pools.pop(),
], ids=["pool field", "member through a nested read", "member list", "the list itself"])
def test_a_write_through_a_read_never_reaches_the_configuration(ltm, write):
    before = state(ltm)
    pools = ltm.pools
    other = ltm.pools
    write(ltm, pools)
    assert state(ltm) == before
    assert [p.to_json() for p in other] == [p.to_json() for p in lbconf.LTM(CONFIG).pools]


@pytest.mark.parametrize("write", [
    lambda ltm: setattr(ltm, "pools", []),
    lambda ltm: setattr(ltm, "virtual_servers", []),
    lambda ltm: setattr(ltm, "pools", list(reversed(ltm.pools))),
], ids=["the list read", "another list", "the same records reordered"])
def test_a_write_to_the_configuration_never_reaches_earlier_reads(ltm, write):
    pools, member, snat = ltm.pools, ltm.pools[0].members[0], ltm.virtual_servers[0].snat
    want = ([p.to_json() for p in pools], member.to_json(), snat.to_json())
    write(ltm)
    assert ([p.to_json() for p in pools], member.to_json(), snat.to_json()) == want


def test_writes_on_both_sides_stay_apart(ltm):
    pool = ltm.pools[0]
    members = pool.members
    pool.monitor = "/Common/tcp"            # the read side writes first...
    ltm.pools = [lbconf.Pool("ltm pool /Common/new { }")]   # ...then the owner
    members[1].ratio = 4                    # a nested read written after both
    assert (pool.monitor, [m.ratio for m in pool.members]) == ("/Common/tcp", [2, 1])
    assert [m.ratio for m in members] == [2, 4]
    assert [p.name.val() for p in ltm.pools] == ["new"]
    ltm.pools = [pool]                      # written back: now the configuration has it
    pool.monitor = "/Common/icmp"
    assert ltm.pools[0].monitor == "/Common/tcp"


def test_nested_single_records_are_shared_the_same_way(ltm):
    vs = ltm.virtual_servers[0]
    snat = vs.snat
    snat.pool = "/Common/other"
    assert vs.snat.pool == ltm.virtual_servers[0].snat.pool == "/Common/out"
    vs.snat = snat
    assert (vs.snat.pool, ltm.virtual_servers[0].snat.pool) == ("/Common/other", "/Common/out")


def test_reads_outlive_their_configuration():
    member = lbconf.LTM(CONFIG).pools[0].members[0]
    pool = lbconf.LTM(CONFIG).pools[1]
    gc.collect()
    assert (member.name.val(), member.ratio) == ("10.0.0.1:80", 2)
    pool.monitor = "/Common/tcp"            # the last holder writes in place
    assert (pool.name.val(), pool.monitor, len(pool.members)) == ("api", "/Common/tcp", 1)


def test_refused_write_on_a_shared_record_changes_no_side(ltm):
    before = state(ltm)
    pool = ltm.pools[0]
    with pytest.raises(OverflowError):
        pool.min_active_members = 70000
    with pytest.raises(TypeError):
        pool.members = [pool.members[0], 5]
    assert pool.to_json() == ltm.pools[0].to_json() and state(ltm) == before


@pytest.mark.parametrize("duplicate", [
    copy.copy, copy.deepcopy, lambda obj: pickle.loads(pickle.dumps(obj)),
], ids=["copy", "deepcopy", "pickle"])
def test_copies_of_shared_records_are_independent(ltm, duplicate):
    before = state(ltm)
    pool = ltm.pools[0]
    twin = duplicate(pool)
    assert twin.to_json() == pool.to_json()
    twin.monitor = "/Common/tcp"
    twin.members = []
    assert pool.to_json() == ltm.pools[0].to_json() and state(ltm) == before
    members = duplicate(ltm.pools[0].members)
    members[0].ratio = 7
    assert state(ltm) == before


# The longer texts of records read from configuration text lie in one arena per
# reading, which lives as long as any object reaches the record: texts just past the
# inline size, past the arena's first block, and larger than its largest block.
@pytest.mark.parametrize("size", [16, 5_000, 1_500_000])
def test_long_texts_outlive_the_object_that_read_them(size):
    description = "d" * (size - 1) + "z"
    names = [f"/Common/member-{i:04d}-{'n' * (size % 40)}:80" for i in range(300)]
    members = "".join(f"        {n} {{\n            address 10.0.{i // 250}.{i % 250}\n        }}\n"
                      for i, n in enumerate(names))
    text = (f"ltm pool /Common/{'p' * 30} {{\n    description {description}\n"
            f"    members {{\n{members}    }}\n}}\n")
    pool = lbconf.LTM(text).pools[0]
    copied = copy.copy(lbconf.Pool(text))
    member = lbconf.Pool(text).members[-1]
    gc.collect()
    for p in (pool, copied):
        assert (p.description, p.name.val()) == (description, "p" * 30)
        assert [m.name.val() for m in p.members] == [n[len("/Common/"):] for n in names]
    assert member.name.val() == names[-1][len("/Common/"):]
    pool.description = "x" * size          # same length as the text it replaces
    member.name = lbconf.LtmPath("y" * len(member.name))
    assert (pool.description, copied.description) == ("x" * size, description)
    assert member.name.val() == "y" * len(names[-1][len("/Common/"):])


# Short texts read as str may be handed out again for the same bytes: every read must
# still give exactly the bytes the record holds, whatever short texts came before it
# (texts that differ only in length, in a NUL byte, in one non-ASCII character).
SHORT_TEXTS = ["", "a", "a\x00", "\x00", "\x00a", "ab", "b", "é", "e\u0301", "漢", "𝄞",
               "default", "Default", "default ", "x" * 15, "x" * 16, "x" * 14 + "é"]


def test_short_texts_read_back_exactly_in_any_order():
    member = lbconf.PoolMember.new_default()
    seen = []
    for i in range(3000):  # enough distinct values to fill every remembered slot
        for value in (SHORT_TEXTS[i % len(SHORT_TEXTS)], f"m{i}", f"{i:x}é"[:15]):
            member.monitor = value
            seen.append((member.monitor, value))
    assert all(read == value and type(read) is str for read, value in seen)


# A record read from text is freed without visiting the records inside it until
# something writes to it in place; from then on it is freed field by field.  Neither
# way may leave anything behind: the heap in use after many rounds of each operation
# must be what it was after the first few.
class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def heap_in_use():
    libc = ctypes.CDLL(None)
    if not hasattr(libc, "mallinfo2"):
        pytest.skip("the C library does not report its heap (mallinfo2)")
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def large_configuration():
    members = "".join(f"        /Common/10.9.{i // 250}.{i % 250}:8080 {{\n"
                      f"            address 10.9.{i // 250}.{i % 250}\n"
                      f"            description \"member number {i} of the large pool\"\n"
                      f"        }}\n" for i in range(900))  # a list of its own block
    virtual = ("ltm virtual /Common/vs_{i} {{\n"
               "    description \"{long}\"\n"
               "    destination /Common/10.8.0.{i}:443\n    ip-protocol tcp\n"
               "    mask 255.255.255.255\n    pool /Common/big\n"
               "    profiles {{\n        /Common/tcp {{ }}\n"
               "        /Common/clientssl-with-a-long-name {{\n            context clientside\n"
               "        }}\n    }}\n    rules {{\n        /Common/rule_one\n        /Common/rule_two\n"
               "    }}\n    vlans {{\n        /Common/vlan_external_long_name\n    }}\n"
               "    vlans-enabled\n    policies {{\n        /Common/policy_{i}\n    }}\n}}\n")
    return (f"ltm pool /Common/big {{\n    members {{\n{members}    }}\n}}\n"
            + "".join(virtual.format(i=i, long="d" * (20 + i)) for i in range(40))
            + CONFIG)


def write_in_place(text):
    ltm = lbconf.LTM(text)
    pool = lbconf.Pool("ltm pool /Common/new {\n}\n")
    pool.description = "a long description " * 500  # 9.5 kB a round if it stayed
    ltm.pools = [pool]


def write_to_last_holder(text):
    member = lbconf.LTM(text).pools[0].members[0]
    member.monitor = "/Common/monitor" * 600


def pickled_with_policy_lists(text):
    ltm = lbconf.LTM(text)
    vs = ltm.virtual_servers[0]
    vs.policies = [("/Common/p", ["a-long-policy-entry-text"] * 300)]
    return pickle.loads(pickle.dumps(vs)), pickle.loads(pickle.dumps(ltm))


@pytest.mark.parametrize("operation", [
    lambda text: lbconf.LTM(text),
    write_in_place,
    write_to_last_holder,
    lambda text: [p.members for p in lbconf.LTM(text).pools],
    pickled_with_policy_lists,
    lambda text: copy.deepcopy(lbconf.LTM(text)),
    lambda text: pickle.loads(pickle.dumps(lbconf.LTM(settings_configuration()))),
    lambda text: setattr(lbconf.LTM(settings_configuration()).pools[1].members[2], "state", "user-down"),
    lambda text: lbconf.LTM.from_json(lbconf.LTM(settings_configuration()).to_json()),
], ids=["read only", "written in place", "written by the last holder", "shared reads",
        "pickled", "copied", "member settings pickled", "member settings written", "member settings from JSON"])
def test_reading_and_writing_leave_nothing_behind(operation):
    text = large_configuration()

    def rounds(n):
        for _ in range(n):
            operation(text)
        gc.collect()
        return heap_in_use()

    rounds(5)
    settled = rounds(5)
    after = rounds(40)
    assert after - settled < 64 * 1024


# Within one configuration, longer texts that recur (monitors, profiles, rules, VLANs)
# may share their bytes.  Each record must still read exactly what its own block
# says, however many distinct names pass through, and stay a value of its own.
def test_recurring_names_read_back_exactly_and_stay_apart():
    def monitor(i):
        return f"/Common/monitor-for-the-service-{i % 1500:05d}"

    pools = "".join(f"ltm pool /Common/p{i} {{\n    monitor {monitor(i)}\n}}\n" for i in range(6000))
    virtuals = "".join(
        f"ltm virtual /Common/v{i} {{\n    destination /Common/10.0.{i // 250}.{i % 250}:80\n"
        f"    profiles {{\n        /Common/profile-number-{i % 7:03d}-long {{ }}\n    }}\n"
        f"    rules {{\n        /Common/rule-number-{i % 3}-long-name\n        /Common/rule-number-{i % 3}-long-name\n"
        f"    }}\n}}\n" for i in range(300))
    ltm = lbconf.LTM(pools + virtuals)
    read = ltm.pools
    assert [p.monitor for p in read] == [monitor(i) for i in range(6000)]
    assert [(v.profiles[0].name, v.rules) for v in ltm.virtual_servers] == [
        (f"/Common/profile-number-{i % 7:03d}-long", [f"/Common/rule-number-{i % 3}-long-name"] * 2)
        for i in range(300)]
    read[0].monitor = read[1500].monitor + "-changed"
    assert (read[1500].monitor, ltm.pools[0].monitor) == (monitor(0), monitor(0))
    restored = pickle.loads(pickle.dumps(ltm))
    assert restored.to_json() == ltm.to_json()


# A member's session, state, FQDN and monitor settings are held apart from it, and the
# members of one reading whose settings are equal share one copy: every member must
# still read exactly its own settings, however readers build them, and a write to one
# member's settings reaches no other member.
MEMBER_SETTINGS = [
    ("user-enabled", "user-up", "default", ("disabled", "none")),
    ("user-disabled", "user-down", "default", ("disabled", "none")),
    ("", "", "default", ("disabled", "none")),                      # the defaults
    ("monitor-enabled", "up", "/Common/a-monitor-with-a-long-name", ("disabled", "none")),
    ("user-enabled", "user-up", "default", ("enabled", "www.example.test")),
    ("user-enabled", "user-up", "Default", ("disabled", "none")),
]


def member_block(i, settings):
    session, state, monitor, (auto, fqdn) = settings
    lines = [f"address 10.1.{i // 250}.{i % 250}"]
    lines += [f"session {session}"] if session else []
    lines += [f"state {state}"] if state else []
    lines += [f"monitor {monitor}"] if monitor != "default" else []
    lines += [f"fqdn {{\n                autopopulate {auto}\n                name {fqdn}\n            }}"] \
        if auto != "disabled" else []
    body = "".join(f"            {line}\n" for line in lines)
    return f"        /Common/10.1.{i // 250}.{i % 250}:80 {{\n{body}        }}\n"


def settings_of_member(i):
    # Runs of equal settings and irregular changes between them, in every pool.
    return MEMBER_SETTINGS[(i // 3 + i * i) % len(MEMBER_SETTINGS)]


def settings_configuration(pools=40, members=25):
    out = []
    for p in range(pools):
        body = "".join(member_block(p * members + k, settings_of_member(p * members + k)) for k in range(members))
        out.append(f"ltm pool /Common/pool-{p} {{\n    members {{\n{body}    }}\n}}\n")
    return "".join(out)


def read_settings(member):
    return (member.session, member.state, member.monitor, (member.fqdn.autopopulate, member.fqdn.name))


def all_settings(pools):
    return [read_settings(m) for p in pools for m in p.members]


@pytest.mark.parametrize("read", [
    lambda text: lbconf.LTM(text).pools,
    lambda text: [lbconf.Pool(block + "\n}\n") for block in text.split("\n}\n")[:-1]],
    lambda text: pickle.loads(pickle.dumps(lbconf.LTM(text))).pools,
    lambda text: [pickle.loads(pickle.dumps(p)) for p in lbconf.LTM(text).pools],
    lambda text: copy.deepcopy(lbconf.LTM(text)).pools,
], ids=["configuration", "one pool", "pickled configuration", "pickled pools", "deep copy"])
def test_member_settings_read_back_exactly(read):
    text = settings_configuration()
    expected = [settings_of_member(i) for i in range(40 * 25)]
    assert all_settings(read(text)) == expected


@pytest.mark.parametrize("write", [
    ("session", "user-disabled"), ("state", "checking"), ("monitor", "/Common/tcp"),
    ("fqdn", lbconf.MemberFqdn("db.example.test")),
])
@pytest.mark.parametrize("read", [lbconf.LTM, lambda text: pickle.loads(pickle.dumps(lbconf.LTM(text)))],
                         ids=["read", "restored"])
def test_a_write_to_one_members_settings_reaches_no_other_member(read, write):
    ltm = read(settings_configuration())
    expected = all_settings(ltm.pools)
    member = ltm.pools[3].members[4]
    setattr(member, *write)
    assert read_settings(member) != expected[3 * 25 + 4]
    assert all_settings(ltm.pools) == expected
    last = read(settings_configuration()).pools[3].members[4]  # the last holder writes in place
    setattr(last, *write)
    assert read_settings(last) == read_settings(member)
    assert pickle.loads(pickle.dumps(last)).to_json() == member.to_json()


@pytest.mark.parametrize("settings", [MEMBER_SETTINGS[2], MEMBER_SETTINGS[4]], ids=["defaults", "shared"])
def test_a_members_fqdn_is_its_own_value_even_for_its_last_holder(settings):
    i = next(i for i in range(25) if settings_of_member(i) == settings)
    member = lbconf.LTM(settings_configuration()).pools[0].members[i]
    fqdn = member.fqdn
    del member
    gc.collect()
    fqdn.name = "other.example.test"       # the last holder of a part other members share
    again = lbconf.LTM(settings_configuration()).pools[0].members[i]
    assert (again.fqdn.name, fqdn.name) == (settings[3][1], "other.example.test")
    assert lbconf.PoolMember.new_default().fqdn.name == "none"


# Virtual servers hold their protocol, mask and address and port translation the
# same way.
VIRTUAL_SETTINGS = [("tcp", "255.255.255.255", "enabled", "enabled"),
                    ("udp", "255.255.255.255", "enabled", "enabled"),
                    ("tcp", "255.255.255.0", "disabled", "enabled"),
                    ("any", "any6", "disabled", "disabled")]


def virtual_settings_of(i):
    return VIRTUAL_SETTINGS[(i // 4 + i * i) % len(VIRTUAL_SETTINGS)]


def virtuals_configuration(n=200):
    out = []
    for i in range(n):
        protocol, mask, address, port = virtual_settings_of(i)
        out.append(f"ltm virtual /Common/vs-{i} {{\n    destination /Common/10.2.{i // 250}.{i % 250}:80\n"
                   f"    ip-protocol {protocol}\n    mask {mask}\n"
                   f"    translate-address {address}\n    translate-port {port}\n}}\n")
    return "".join(out)


def read_virtual_settings(v):
    return (v.ip_protocol, v.mask, v.translate_address, v.translate_port)


@pytest.mark.parametrize("read", [
    lambda text: lbconf.LTM(text).virtual_servers,
    lambda text: [lbconf.Virtual(block + "\n}\n") for block in text.split("\n}\n")[:-1]],
    lambda text: pickle.loads(pickle.dumps(lbconf.LTM(text))).virtual_servers,
    lambda text: copy.deepcopy(lbconf.LTM(text)).virtual_servers,
    lambda text: lbconf.LTM.from_toml(lbconf.LTM(text).to_toml()).virtual_servers,
], ids=["configuration", "one virtual server", "pickled", "deep copy", "TOML"])
def test_virtual_settings_read_back_exactly_and_stay_apart(read):
    virtuals = read(virtuals_configuration())
    expected = [virtual_settings_of(i) for i in range(200)]
    assert [read_virtual_settings(v) for v in virtuals] == expected
    virtuals[7].mask = "255.255.0.0"
    virtuals[8].ip_protocol = "sctp"
    expected[7] = (expected[7][0], "255.255.0.0") + expected[7][2:]
    expected[8] = ("sctp",) + expected[8][1:]
    assert [read_virtual_settings(v) for v in virtuals] == expected
