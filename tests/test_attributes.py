"""Attribute access on every record class: the Python form of each field kind, the
refusals, and that a refused write leaves the record exactly as it was."""
import pytest

import lbconf
from lbconf import LtmPath, MemberFqdn, PoolMember, Snat, SnatPool, Virtual, LTM

OVERFLOW = "out of range integral type conversion attempted"


def samples():
    """One fresh object per class whose attributes are checked below."""
    member = PoolMember("/Common/10.0.0.1:80")
    return {
        "PoolMember": member,
        "MemberFqdn": MemberFqdn("host.example"),
        "Virtual": Virtual.new_default(),
        "Snat": Snat(),
        "SnatPool": SnatPool.new_default(),
        "LTM": LTM.new_default(),
    }


def repr_fields(obj):
    fields = {}
    for name, descr in type(obj).__dict__.items():
        if type(descr).__name__ == "getset_descriptor" and not name.startswith("__"):
            try:
                value = getattr(obj, name)
            except AttributeError:
                continue
            fields[name] = value.val() if isinstance(value, LtmPath) else _plain(value)
    return fields


def _plain(value):
    if isinstance(value, list):
        return [_plain(v) for v in value]
    if isinstance(value, tuple):
        return tuple(_plain(v) for v in value)
    if type(value).__module__ == "lbconf":
        return (type(value).__name__, repr_fields(value))
    return value


# class, attribute, value written, value read back (None: same as written)
GOOD_WRITES = [
    ("PoolMember", "destination", "10.0.0.1:80", None),
    ("PoolMember", "priority_group", 65535, None),
    ("PoolMember", "ratio", True, 1),          # index protocol accepts bool
    ("PoolMember", "session", "user-enabled", None),
    ("PoolMember", "monitor", "", None),
    ("MemberFqdn", "autopopulate", "enabled", None),
    ("Virtual", "description", " d ", None),
    ("Virtual", "creation_time", None, None),
    ("Virtual", "creation_time", "2024-01-01", None),
    ("Virtual", "vlans", ("a", "b"), ["a", "b"]),
    ("Virtual", "rules", [], None),
    ("Virtual", "disabled", True, None),
    ("Virtual", "policies", [("p", ("x", "y"))], [("p", ["x", "y"])]),
    ("Virtual", "ip_protocol", "tcp", None),
    ("Snat", "type_", "automap", None),
    ("SnatPool", "members", ["10.0.0.1"], None),
    ("SnatPool", "partition", " ", None),
]


@pytest.mark.parametrize("cls, attr, value, read", GOOD_WRITES)
def test_writes_store_the_value(cls, attr, value, read):
    obj = samples()[cls]
    setattr(obj, attr, value)
    assert getattr(obj, attr) == (value if read is None else read)


# class, attribute, value, exception, exact message (None: only the type is fixed)
BAD_WRITES = [
    ("PoolMember", "ratio", 65536, OverflowError, OVERFLOW),
    ("PoolMember", "ratio", -1, OverflowError, OVERFLOW),
    ("PoolMember", "priority_group", 2 ** 70, OverflowError, OVERFLOW),
    ("PoolMember", "ratio", 1.5, TypeError, None),
    ("PoolMember", "ratio", "3", TypeError, None),
    ("PoolMember", "name", "x", TypeError, "'str' object cannot be converted to 'LtmPath'"),
    ("PoolMember", "fqdn", "x", TypeError, "'str' object cannot be converted to 'MemberFqdn'"),
    ("PoolMember", "destination", None, TypeError, "'NoneType' object cannot be converted to 'str'"),
    ("PoolMember", "session", b"x", TypeError, "'bytes' object cannot be converted to 'str'"),
    ("Virtual", "disabled", 1, TypeError, "'int' object cannot be converted to 'bool'"),
    ("Virtual", "vlans_enabled", None, TypeError, "'NoneType' object cannot be converted to 'bool'"),
    ("Virtual", "vlans", "abc", TypeError, "a str cannot be taken as a list; wrap it in a list or tuple"),
    ("Virtual", "vlans", ["a", 1], TypeError, "'int' object cannot be converted to 'str'"),
    ("Virtual", "vlans", 5, TypeError, "'int' object cannot be converted to 'Sequence'"),
    ("Virtual", "vlans", {"a"}, TypeError, "'set' object cannot be converted to 'Sequence'"),
    ("Virtual", "profiles", [Snat()], TypeError, "'Snat' object cannot be converted to 'Profile'"),
    ("Virtual", "snat", Virtual.new_default(), TypeError, "'Virtual' object cannot be converted to 'Snat'"),
    ("Virtual", "policies", [("a",)], ValueError, "expected tuple of length 2, but got tuple of length 1"),
    ("Virtual", "policies", [("a", [], 1)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ("Virtual", "policies", [["a", []]], TypeError, "'list' object cannot be converted to 'tuple'"),
    ("Virtual", "policies", [("a", "bc")], TypeError, "a str cannot be taken as a list; wrap it in a list or tuple"),
    ("Virtual", "name", LtmPath("x"), TypeError, "'LtmPath' object cannot be converted to 'str'"),
    ("Virtual", "pool", 3, TypeError, "'int' object cannot be converted to 'str'"),
    ("Virtual", "creation_time", 3, TypeError, "'int' object cannot be converted to 'str'"),
    ("SnatPool", "name", "/Common/x", TypeError, "'str' object cannot be converted to 'LtmPath'"),
    ("LTM", "pools", [SnatPool.new_default()], TypeError, "'SnatPool' object cannot be converted to 'Pool'"),
    ("LTM", "partitions", SnatPool.new_default(), TypeError, "'SnatPool' object cannot be converted to 'Sequence'"),
]


@pytest.mark.parametrize("cls, attr, value, exc, message", BAD_WRITES)
def test_refused_writes_leave_the_record_unchanged(cls, attr, value, exc, message):
    obj = samples()[cls]
    if cls == "Virtual":
        obj.vlans = ["keep"]
        obj.policies = [("keep", ["x"])]
    before = repr_fields(obj)
    with pytest.raises(exc) as info:
        setattr(obj, attr, value)
    if message is not None:
        assert str(info.value) == message
    assert repr_fields(obj) == before


@pytest.mark.parametrize("cls", sorted(samples()))
def test_attributes_cannot_be_deleted(cls):
    obj = samples()[cls]
    for name in repr_fields(obj):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(obj, name)


def test_reads_hand_out_copies():
    v = Virtual.new_default()
    v.vlans = ["a"]
    lst = v.vlans
    lst.append("b")
    assert v.vlans == ["a"]
    first, second = v.name, v.name
    assert first is not second and first.__eq__(second)

    ltm = LTM.new_default()
    ltm.snat_pools = [SnatPool.new_default()]
    pools = ltm.snat_pools
    pools[0].partition = "changed"
    pools.append(SnatPool.new_default())
    assert len(ltm.snat_pools) == 1 and ltm.snat_pools[0].partition == ""
    ltm.snat_pools = pools
    assert [p.partition for p in ltm.snat_pools] == ["changed", ""]


def test_written_objects_are_copied_in():
    member = PoolMember("a")
    fqdn = MemberFqdn("h")
    member.fqdn = fqdn
    fqdn.name = "changed"
    assert member.fqdn.name == "h"


# Texts of up to 15 UTF-8 bytes are stored inside the record, longer ones apart:
# lengths around that border, in bytes and in multi-byte characters.
BORDER_TEXTS = ["", "a", "x" * 14, "x" * 15, "x" * 16, "x" * 17, "é" * 7 + "x", "é" * 8,
                "€" * 5, "€" * 5 + "x", "😀" * 4, "\0" * 15, "\0" * 16, "y" * 1000]


# Every length from one byte to past the inline size, with distinct bytes so that a
# byte copied to a wrong place shows: read from configuration text and assigned.
@pytest.mark.parametrize("n", range(1, 18))
def test_short_texts_keep_every_byte_in_place(n):
    text = "0123456789abcdefgh"[:n]
    pool = lbconf.Pool(f"ltm pool /Common/p {{\n    description {text}\n    monitor {text[::-1]}\n}}")
    assert (pool.description, pool.monitor) == (text, text[::-1])
    member = PoolMember(text)
    member.state = text[::-1]
    assert (member.name.val(), member.state) == (text, text[::-1])


@pytest.mark.parametrize("text", BORDER_TEXTS, ids=lambda t: f"{len(t.encode())}B")
def test_texts_around_the_inline_size_survive_every_path(text):
    v = Virtual.new_default()
    for before in ("short", "z" * 40, text):  # overwrite inline and heap texts alike
        v.description = before
        v.description = text
        assert v.description == text
    v.vlans = [text, "s", text + "t"]
    v.creation_time = text
    v.policies = [(text, [text])]
    v.name = "/P/" + text.replace("\0", "_")
    ltm = LTM.new_default()
    ltm.virtual_servers = [v, v]
    for copy in (ltm.virtual_servers[1], Virtual.from_json(v.to_json()),
                 Virtual.from_yaml(v.to_yaml()), Virtual.from_toml(v.to_toml())):
        assert copy.to_dict() == v.to_dict()
        assert (copy.description, copy.vlans, copy.creation_time) == (text, [text, "s", text + "t"], text)


def test_virtual_path_setters_take_text_and_trim():
    v = Virtual.new_default()
    v.name = "  /Tenant1/vs1 "
    assert v.name.val() == "/Tenant1/vs1" and v.partition == "Tenant1"
    v.name = "vs1"
    assert v.partition == ""
    v.name = str(v.name)
    v.destination = " /Common/10.0.0.1:80\n"
    v.pool = "\u3000p1"
    assert (v.destination.val(), v.pool.val()) == ("/Common/10.0.0.1:80", "p1")
    assert v.partition == ""  # only the name re-derives the partition


def test_path_attributes_take_path_objects_verbatim():
    s = SnatPool.new_default()
    s.name = LtmPath(" /Common/x ")
    assert s.name.val() == "/Common/x"
    m = PoolMember("m")
    m.name = LtmPath("a")
    assert str(m) == "a"


def test_optional_text_clears_with_none():
    v = Virtual.new_default()
    v.fw_enforced_policy = "fw"
    v.fw_enforced_policy = None
    assert v.fw_enforced_policy is None


class ReadsWhileAssigned:
    """A sequence whose iteration touches the object it is being assigned to."""

    def __init__(self, target, action):
        self.target, self.action = target, action

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index > 0:
            raise IndexError
        self.action(self.target)
        return "x"


@pytest.mark.parametrize("action, message", [
    (lambda v: v.rules, "Already mutably borrowed"),
    (lambda v: str(v), "Already mutably borrowed"),
    (lambda v: setattr(v, "rules", []), "Already borrowed"),
])
def test_borrow_flag_refuses_reentrant_access(action, message):
    v = Virtual.new_default()
    v.vlans = ["keep"]
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        v.vlans = ReadsWhileAssigned(v, action)
    assert v.vlans == ["keep"]
    v.vlans = ["free"]  # the flag is released after the failure
    assert v.vlans == ["free"]


def test_defaults_of_constructed_records():
    m = PoolMember.new_default()
    assert (m.name.val(), m.destination, m.priority_group, m.session, m.state, m.monitor, m.ratio) == \
        ("", "", 0, "", "", "default", 1)
    assert (m.fqdn.autopopulate, m.fqdn.name) == ("disabled", "none")
    assert (PoolMember("  a ").name.val(), MemberFqdn("  a ").name) == ("a", "  a ")
    v = Virtual.new_default()
    assert (v.creation_time, v.snat.type_, v.snat.pool, v.profiles, v.disabled) == (None, "", "", [], False)
    s = SnatPool.new_default()
    assert (str(s), s.members, s.partition) == ("", [], "")


@pytest.mark.parametrize("cls, has_new_default", [
    ("LTM", True), ("partition", False), ("PoolMember", True), ("MemberFqdn", False),
    ("Pool", False), ("Virtual", True), ("Snat", True), ("SnatPool", True), ("LtmPath", False),
])
def test_new_default_only_where_offered(cls, has_new_default):
    assert hasattr(getattr(lbconf, cls), "new_default") is has_new_default


def test_new_default_takes_no_arguments():
    with pytest.raises(TypeError):
        Virtual.new_default(1)
    assert type(Virtual.new_default().new_default()) is Virtual


@pytest.mark.parametrize("call, message", [
    (lambda: Snat(1), "Snat.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: Snat(x=1), "Snat.__new__() got an unexpected keyword argument 'x'"),
    (lambda: PoolMember(), "PoolMember.__new__() missing 1 required positional argument: 'name'"),
    (lambda: MemberFqdn(3), "argument 'name': 'int' object cannot be converted to 'str'"),
    (lambda: lbconf.Pool(), "Pool.__new__() missing 1 required positional argument: 'input'"),
    (lambda: lbconf.Pool("a", "b"), "Pool.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: lbconf.Pool(1), "argument 'input': 'int' object cannot be converted to 'str'"),
    (lambda: lbconf.partition(input=None), "argument 'input': 'NoneType' object cannot be converted to 'str'"),
    (lambda: LTM(val=1), "argument 'val': 'int' object cannot be converted to 'str'"),
    (lambda: PoolMember("a").get_dest_ip(1), "PoolMember.get_dest_ip() takes no arguments (1 given)"),
])
def test_constructor_argument_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_profile_class_is_reached_through_virtual_objects():
    assert not hasattr(lbconf, "Profile") and "Profile" not in lbconf.__all__
    v = Virtual.new_default()
    with pytest.raises(TypeError, match="cannot be converted to 'Profile'"):
        v.profiles = [1]
