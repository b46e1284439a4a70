"""Virtual servers, the whole-configuration scan and the LTM container."""
import importlib.util

import pytest

from lbconf import LTM, Pool, Virtual

VIRTUAL = """ltm virtual /Common/vs1 {
    destination /Common/10.0.0.1:80 \n    ip-protocol tcp
    mask 255.255.255.255
    pool /Common/p1
    profiles {
        /Common/prof1 { }
        /Common/tcp {
            context all
        }
    }
    source 0.0.0.0/0
    translate-address enabled
    translate-port enabled
    vlans {
        /Common/external
    }
    vlans-enabled
}
"""


def test_virtual_block_fields():
    v = Virtual(VIRTUAL)
    assert (v.name.val(), v.destination.val(), v.pool.val()) == (
        "/Common/vs1", "/Common/10.0.0.1:80", "/Common/p1")
    assert (v.ip_protocol, v.mask, v.source, v.translate_address, v.translate_port) == (
        "tcp", "255.255.255.255", "0.0.0.0/0", "enabled", "enabled")
    assert (v.vlans, v.vlans_enabled, v.disabled, v.partition) == (["/Common/external"], True, False, "")
    assert [(p.name, p.context) for p in v.profiles] == [("/Common/prof1", None), ("/Common/tcp", "all")]
    assert (v.creation_time, v.last_modified_time, v.fw_enforced_policy) == (None, None, None)
    assert (v.snat.type_, v.snat.pool, v.rules, v.policies, v.security_log_profiles) == ("", "", [], [], [])


@pytest.mark.parametrize("destination, name, rd, port, address", [
    ("/Common/2001:db8::10.443", "2001:db8::10", None, 443, "2001:db8::10"),
    ("/Tenant/2001:DB8::10%4.https", "2001:DB8::10", 4, 443, "2001:db8::10"),
    ("/Common/::.any", "::", None, 65535, "::"),
    ("/Common/10.0.0.1%4:443", "10.0.0.1", 4, 443, "10.0.0.1"),
])
def test_virtual_destination_parts(destination, name, rd, port, address):
    d = Virtual(f"ltm virtual /Common/vs6 {{\n    destination {destination}\n}}\n").destination
    assert (d.val(), d.name(), d.rd(), d.port(), d.address()) == (destination, name, rd, port, address)


def test_virtual_lists_flags_and_sub_blocks():
    v = Virtual(
        'ltm virtual vs {\n partition Common\n description "a b"\n source-address-translation {\n'
        "  pool /Common/sp1\n  type snat\n  other x\n }\n creation-time 2020-01-01:00:00:00\n"
        " last-modified-time x\n fw-enforced-policy /Common/f\n"
        ' security-log-profiles { "Log illegal requests" /Common/x }\n rules {\n  /Common/r1\n  /Common/r2\n }\n'
        " disabled\n policies {\n  /Common/pol1 { }\n  /Common/pol2 {\n   x { y }\n  }\n }\n pool /Common/a\n"
        " pool /Common/b\n vlans { v1 }\n vlans { v2 v3 }\n source-port preserve\n enabled\n}\n")
    assert (v.partition, v.description) == ("Common", '"a b"')
    assert (v.snat.type_, v.snat.pool) == ("snat", "/Common/sp1")
    assert (v.creation_time, v.last_modified_time, v.fw_enforced_policy) == (
        "2020-01-01:00:00:00", "x", "/Common/f")
    assert v.security_log_profiles == ["Log illegal requests", "/Common/x"]
    assert v.rules == ["/Common/r1", "/Common/r2"]
    assert v.disabled is True
    assert v.policies == [("/Common/pol1", []), ("/Common/pol2", [])]
    assert (v.pool.val(), v.vlans) == ("/Common/b", ["v2", "v3"])


def test_multi_level_persist_block_keeps_the_lines_after_it():
    v = Virtual("ltm virtual /Common/vs {\n    destination /Common/1.1.1.1:443\n    persist {\n"
                "        /Common/cookie {\n            default yes\n        }\n    }\n"
                "    pool /Common/after\n    profiles {\n        /Common/http { }\n    }\n"
                "    source-address-translation {\n        type automap\n    }\n"
                "    translate-address enabled\n}\n")
    assert v.pool.val() == "/Common/after"
    assert [p.name for p in v.profiles] == ["/Common/http"]
    assert (v.snat.type_, v.translate_address) == ("automap", "enabled")


@pytest.mark.parametrize("text, message", [
    ("ltm virtual /Common/vs1 { }", 'Parsing Error: Error { input: "}", code: IsNot }'),
    ("ltm virtual-address /Common/1.1.1.1 { }",
     'Parsing Error: Error { input: "-address /Common/1.1.1.1 { }", code: MultiSpace }'),
    ("ltm pool x { }", 'Parsing Error: Error { input: "ltm pool x { }", code: Tag }'),
    ("ltm virtual v {\n a b { x y}\n pool p\n}", 'Parsing Error: Error { input: "{ x y}\\n pool p\\n}", code: Tag }'),
])
def test_virtual_failures(text, message):
    with pytest.raises(RuntimeError) as info:
        Virtual(text)
    assert str(info.value) == message


@pytest.mark.parametrize("body, check", [
    (" profiles {\n  /Common/a {\n   other x\n  }\n }\n pool p\n", lambda v: v.profiles == []),
    (" disabled-thing yes\n", lambda v: v.disabled),
    (" enabled\n", lambda v: not v.disabled),
    (" pool p\n { a b }\n", lambda v: v.pool.val() == "p"),
    (" vlans-enabled\n", lambda v: v.vlans_enabled and v.vlans == []),
])
def test_virtual_body_alternatives(body, check):
    assert check(Virtual(f"ltm virtual v {{\n{body}}}"))


def test_virtual_text_forms():
    v = Virtual.new_default()
    v.name = "/Common/vs1"
    v.destination = "/Common/10.0.0.1:80"
    assert str(v) == "VS: /Common/vs1 , destination: /Common/10.0.0.1:80"
    assert repr(v).startswith("VS: 0x") and repr(v).endswith(", name: /Common/vs1 , destination: /Common/10.0.0.1:80")
    s = v.snat
    assert str(s) == "type: , pool: " and repr(s).startswith("Snat 0x")
    v2 = Virtual("ltm virtual v {\n profiles {\n  a {\n   context \"q\\\"\t\"\n  }\n  b { }\n }\n}")
    a, b = v2.profiles
    assert str(a) == 'name: a, context: Some("\\"q\\\\\\"\\t\\"")'
    assert str(b) == "name: b, context: None"
    assert repr(b).startswith("Profile: 0x") and repr(b).endswith(", name: b, context: None")
    assert type(a).__name__ == "Profile" and type(a).__module__ == "lbconf"


# ---- the scan and the LTM container ----------------------------------------------

MIXED = """ltm monitor http /Common/m1 {
    defaults-from /Common/http
    send "GET /\\r\\n"
}
ltm pool /Common/p1 {
    members {
        /Common/a:80 {
            address 10.0.0.1
        }
    }
}
sys global-settings {
    hostname x
}
ltm virtual /Common/v1 {
    destination /Common/1.1.1.1:80
    pool /Common/p1
}
ltm profile tcp /Common/t {
    nagle enabled
}
ltm snatpool /Common/sp { members { /Common/1.1.1.1 } }
ltm pool /Common/p2 { }
net vlan /Common/ext {
    interfaces {
        1.1 { }
    }
    tag 4094
}
auth partition Common {
    description "Repository for system objects and shared objects."
}
ltm virtual /Common/v2 {
    destination /Common/1.1.1.2:443
}
"""


def names(ltm):
    return ([p.name for p in ltm.partitions], [v.name.val() for v in ltm.virtual_servers],
            [p.name.val() for p in ltm.pools], [s.name.val() for s in ltm.snat_pools])


def test_scan_collects_known_blocks_in_text_order():
    ltm = LTM(MIXED)
    assert names(ltm) == (["Common"], ["/Common/v1", "/Common/v2"], ["p1", "p2"], ["/Common/sp"])
    assert str(ltm) == "partitions: 1, virtual_servers: 2, pools: 2, snat_pools: 1"
    twice = LTM(MIXED + MIXED)
    assert [len(x) for x in names(twice)] == [2, 4, 4, 2]
    assert twice.pools[0].to_dict() == twice.pools[2].to_dict()


@pytest.mark.parametrize("text, partitions", [
    ("", ["Common"]),
    ("  \n\t\r\n ", ["Common"]),
    ("auth partition Common { }\nauth partition Tenant1 { }\n", ["Common", "Tenant1"]),
    ("auth partition Tenant1 { }\n", ["Tenant1", "Common"]),
    ("auth partition common { }\n", ["common", "Common"]),
    ("auth partition X {\n inherited-traffic-group true\n}\n", ["Common"]),
])
def test_default_partition(text, partitions):
    ltm = LTM(text)
    assert [p.name for p in ltm.partitions] == partitions
    common = ltm.partitions[-1]
    if partitions[-1] == "Common" and "Common" not in text:
        assert (common.rd, common.description) == (0, "")


@pytest.mark.parametrize("text, expected", [
    # a block that fails its grammar is stepped over; what follows is found
    ("ltm virtual /Common/vs1 { }\nltm pool /Common/p { }\n", ([], ["p"], [])),
    # a cut-off tail that begins the snat-pool keyword is left unread
    ("ltm pool p { }\nltm snat", ([], ["p"], [])),
    # a snat pool cut where its closing brace is due ends the scan before it
    ("ltm pool p { }\n  ltm snatpool sp {\n  members { a }\n", ([], ["p"], [])),
    ("ltm snatpool sp {\n  members { a", ([], [], [])),
    # headers are found wherever an item starts, also inside blocks dropped by lines
    ("ltm data-group internal dg {\n    ltm pool inside { }\n}\n", ([], ["inside"], [])),
    ("auth partition X {\n inherited-traffic-group true\n ltm pool p { }\n}\n", ([], ["p"], [])),
    # one-word blocks at the top level are skipped whole, however deep
    ("wrapper {\n  inner {\n    ltm pool hidden { }\n  }\n}\nltm pool seen { }\n", ([], ["seen"], [])),
    ("{ a b }\nltm pool p { }", ([], ["p"], [])),
    # any bytes at all
    ("\0\u00ff{ }}}{ \"\n\\\x80\nltm pool x { }\n", ([], ["x"], [])),
])
def test_scan_steps_over_everything_else(text, expected):
    _, virtuals, pools, snats = names(LTM(text))
    assert (virtuals, pools, snats) == expected


def test_unconvertible_route_domain_fails_the_whole_scan():
    with pytest.raises(RuntimeError) as info:
        LTM("ltm pool p { }\nauth partition T {\n default-route-domain abc\n}\nltm pool q { }")
    assert str(info.value) == 'invalid default-route-domain value "abc": invalid digit found in string'


def test_path_without_name_part_fails_the_whole_scan():
    with pytest.raises(RuntimeError, match='^pool path "//p" has no name part$'):
        LTM("ltm pool p { }\nltm pool //p { }\n")


# Large texts are converted while they are scanned, a few hundred blocks at a time:
# the results must not depend on where those batches end.
def test_long_texts_keep_text_order_across_batches():
    one = names(LTM(MIXED))
    big = LTM(MIXED * 700)
    assert names(big) == tuple(n * 700 for n in one)
    assert all(p.to_dict() == q.to_dict() for p, q in zip(big.pools, LTM(MIXED).pools * 700))


FILLER = "ltm pool filler { }\n" * 2000
BAD_RD = "auth partition T {\n default-route-domain abc\n}\n"


@pytest.mark.parametrize("text, message", [
    # a scan failure anywhere wins over a pool that failed to convert before it
    ("ltm pool //p { }\n" + FILLER + BAD_RD, 'invalid default-route-domain value "abc"'),
    (FILLER + "ltm pool //p { }\n" + FILLER, 'pool path "//p" has no name part'),
    (FILLER + "ltm pool //p { }\nltm pool //q { }\n", 'pool path "//p" has no name part'),
])
def test_failures_in_long_texts(text, message):
    with pytest.raises(RuntimeError) as info:
        LTM(text)
    assert str(info.value).startswith(message)


def test_ltm_lists_are_copies_and_writable():
    ltm = LTM(MIXED)
    pools = ltm.pools
    pools.append(Pool("ltm pool extra { }"))
    assert len(ltm.pools) == 2
    ltm.pools = pools
    assert [p.name.val() for p in ltm.pools] == ["p1", "p2", "extra"]
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del ltm.pools


def test_ltm_text_forms_and_default():
    empty = LTM.new_default()
    assert str(empty) == "partitions: 0, virtual_servers: 0, pools: 0, snat_pools: 0"
    assert repr(empty).startswith("LTM at 0x") and repr(empty).endswith(", " + str(empty))
    assert str(LTM("")) == "partitions: 1, virtual_servers: 0, pools: 0, snat_pools: 0"


def test_bundled_sample_configuration(root):
    spec = importlib.util.spec_from_file_location("check_sample", root / "examples" / "check_sample.py")
    check = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(check)
    assert check.main(["check_sample"]) == 0
    assert check.problems == [] and check.unchecked == set()
