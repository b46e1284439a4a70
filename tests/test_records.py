"""What records compute: path operations of pools, member addresses, text forms,
and the conversion of parsed blocks into records."""
import re

import pytest

from lbconf import LTM, LtmPath, MemberFqdn, Pool, PoolMember, SnatPool, partition

ADDRESS = r"0x[0-9a-f]+"


def check_pool_paths(pool, args, partition_, full):
    assert pool.get_partition(*args) == partition_
    if full is RuntimeError:
        with pytest.raises(RuntimeError, match="^Invalid partition name!$"):
            pool.get_full_path(*args)
    else:
        assert pool.get_full_path(*args) == full
        assert pool.get_full_path(**({"default_partition": args[0]} if args else {})) == full


@pytest.mark.parametrize("header, args, partition_, full", [
    ("ltm pool /Tenant1/p1", (), "Tenant1", "/Tenant1/p1"),
    ("ltm pool /Tenant1/p1", (None,), "Tenant1", "/Tenant1/p1"),
    ("ltm pool /Tenant1/p1", ("X",), "X", "/X/p1"),
    ("ltm pool /Tenant1/p1", ("Tenant1",), "Tenant1", "/Tenant1/p1"),
    ("ltm pool /T/App/web", (), "T", "/T/App/web"),
    ("ltm pool /T/App/web", ("X",), "X", "/X/App/web"),
    ("ltm pool web_pool", ("Tenant1",), "Tenant1", "/Tenant1/web_pool"),
    ("ltm pool web_pool", ("",), "", "//web_pool"),
    ("ltm pool web_pool", (None,), "Common", "/Common/web_pool"),
])
def test_pool_path_operations(header, args, partition_, full):
    check_pool_paths(Pool(header + " { }"), args, partition_, full)


# The name's own partition when it is a full path, else the default, else the
# pool's partition field unless blank.
@pytest.mark.parametrize("name, field, args, partition_, full", [
    ("/Other/p1", "Tenant1", (), "Other", "/Other/p1"),
    ("/Other/Other/p1", "", (), "Other", "/Other/p1"),
    ("T2/p1", "Tenant1", (), "Tenant1", "/Tenant1/T2/p1"),
    ("p1", "Tenant1", ("X",), "X", "/X/p1"),
    ("p1", " Tenant1\u3000", (), "Tenant1", "/Tenant1/p1"),
    ("Tenant1/p1", "Tenant1", (), "Tenant1", "/Tenant1/p1"),
    ("p1", " \u00a0", (), "Common", RuntimeError),
    ("p1", "", (None,), "Common", RuntimeError),
    ("/p1", "", (), "Common", RuntimeError),
])
def test_pool_partition_falls_back_to_the_field(name, field, args, partition_, full):
    pool = Pool("ltm pool p { }")
    pool.name = LtmPath(name)
    pool.partition = field
    check_pool_paths(pool, args, partition_, full)


def test_pool_name_with_partition_set_later():
    pool = Pool("ltm pool p1 { }")
    pool.name = LtmPath("/Common/Common/p1")
    assert (pool.get_partition(), pool.get_full_path()) == ("Common", "/Common/p1")


@pytest.mark.parametrize("header, name, partition_", [
    ("ltm pool /T/App/web", "App/web", "T"),
    ("ltm pool T/App/sub/web", "App/sub/web", "T"),
    ("ltm pool /T/web", "web", "T"),
    ("ltm pool web", "web", "Common"),
])
def test_pool_names_keep_their_folders(header, name, partition_):
    pool = Pool(header + " { }")
    assert (pool.name.val(), pool.to_dict().get("partition", "Common")) == (name, partition_)


def test_pools_of_one_folder_stay_apart():
    ltm = LTM("ltm pool /T/App/web { }\nltm pool /T/App/api { }\n")
    assert [p.to_dict() for p in ltm.pools] == [
        {"name": "App/web", "partition": "T"}, {"name": "App/api", "partition": "T"}]


def test_pool_partition_comes_from_the_block_path():
    assert Pool("ltm pool /Tenant1/web_pool { }").to_dict() == {"name": "web_pool", "partition": "Tenant1"}
    assert Pool("ltm pool web_pool {\n    partition Other\n}").to_dict() == {"name": "web_pool"}


@pytest.mark.parametrize("destination, ip", [
    ("/Common/10.1.1.5:80", "10.1.1.5"),
    ("10.1.1.5%2:ftp", "10.1.1.5"),
    ("  \n10.1.1.5:80 trailing", "10.1.1.5"),
    ("//Common/10.0.0.1:80", "10.0.0.1"),
    ("Common/10.0.0.1:80", "10.0.0.1"),
    ("/Common/ 010.0.0.999 %7:x", "010.0.0.999"),
    ("10.1.1.5", ""),
    ("10.0.0.1:", ""),
    ("10.0.0.1: 80", ""),
    ("/10.0.0.1:80", ""),
    ("/Common/2001:db8::5.80", ""),
    ("/Common/web01:80", ""),
    ("1.2.3:80", ""),
    ("1.2.3.4%:80", ""),
    ("", ""),
])
def test_member_dest_ip(destination, ip):
    m = PoolMember("m")
    m.destination = destination
    assert m.get_dest_ip() == ip


# path, name, then the name's name(), address(), rd(), port(), partition()
MEMBER_PATHS = [
    ("/Common/10.1.1.5:80", "10.1.1.5:80", "10.1.1.5", "10.1.1.5", None, 80, None),
    ("/Tenant1/10.1.1.5%2:443", "10.1.1.5%2:443", "10.1.1.5", "10.1.1.5", 2, 443, None),
    ("/Common/node1:http", "node1:http", "node1", None, None, 80, None),
    ("www.example.com:80", "www.example.com:80", "www.example.com", None, None, 80, None),
    ("/Common//n1:80", "n1:80", "n1", None, None, 80, None),
    ("/Common/10.1.1.5", "10.1.1.5", "10.1.1.5", "10.1.1.5", None, None, None),
    ("/Common/2001:db8::5.80", "2001:db8::5.80", "2001:db8::5", "2001:db8::5", None, 80, None),
    ("/Common/2001:DB8::5%2.80", "2001:DB8::5%2.80", "2001:DB8::5", "2001:db8::5", 2, 80, None),
]


@pytest.mark.parametrize("row", MEMBER_PATHS, ids=[r[0] for r in MEMBER_PATHS])
def test_member_name_is_its_path_without_the_partition(row):
    path, name, *parts = row
    (m,) = Pool(f"ltm pool p {{\n members {{\n  {path} {{\n   address 10.1.1.5\n  }}\n }}\n}}").members
    assert (m.name.val(), m.destination, m.get_dest_ip()) == (name, "10.1.1.5", "")
    n = m.name
    assert [n.name(), n.address(), n.rd(), n.port(), n.partition()] == parts


def test_members_that_differ_in_port_stay_apart():
    pool = Pool("ltm pool p {\n members {\n  /Common/10.0.0.1:8080 {\n   address 10.0.0.1\n  }\n"
                "  /Common/10.0.0.1:8443 {\n   address 10.0.0.1\n  }\n }\n}")
    assert [(m.name.val(), m.name.port()) for m in pool.members] == [
        ("10.0.0.1:8080", 8080), ("10.0.0.1:8443", 8443)]
    assert [m["name"] for m in pool.to_dict()["members"]] == ["10.0.0.1:8080", "10.0.0.1:8443"]


@pytest.mark.parametrize("obj, text, representation", [
    (lambda: partition("auth partition Common {\n}"), "name=Common, rd=0",
     rf"Partition: {ADDRESS} , name=Common, rd=0\)"),
    (lambda: SnatPool("ltm snatpool /Common/snat1 { }"), "/Common/snat1", rf"SnatPool {ADDRESS}, /Common/snat1"),
    (lambda: Pool("ltm pool /Common/p1 { }"), "p1", rf"Pool: {ADDRESS},  p1"),
    (lambda: PoolMember(" /Common/m:80 "), "/Common/m:80", rf"PoolMember: {ADDRESS},  /Common/m:80"),
    (lambda: MemberFqdn(" h "), " h ", rf"MemberFqdn: {ADDRESS},   h "),
])
def test_text_forms(obj, text, representation):
    o = obj()
    assert str(o) == text
    assert re.fullmatch(representation, repr(o))


@pytest.mark.parametrize("block, partition_", [
    ("ltm snatpool /Common/snat1 {\n    partition Common\n}", "Common"),
    ("ltm snatpool snat1 {\n    partition Common\n}", ""),
    ("ltm snatpool /Common/snat1 { }", ""),
    ("ltm snatpool /Tenant/snat1 {\n    partition Other\n}", "Other"),
])
def test_snat_pool_partition_needs_a_partition_in_the_name(block, partition_):
    assert SnatPool(block).partition == partition_


@pytest.mark.parametrize("description, written", [("   ", False), (" x ", True), ("", False)])
def test_partition_description_is_written_unless_blank(description, written):
    p = partition("auth partition P { }")
    p.description = description
    assert ("description" in p.to_dict()) is written
    assert p.to_json() == ('{"name":"P","default-route-domain":0' +
                           (f',"description":"{description}"' if written else "") + "}")


@pytest.mark.parametrize("monitor, autopopulate, keys", [
    ("Default ", "disabled", ["name"]),
    ("", "DISABLED", ["name"]),
    ("http", " ", ["name", "monitor"]),
    ("default", "enabled", ["name", "fqdn"]),
])
def test_member_omission_rules(monitor, autopopulate, keys):
    m = PoolMember("m")
    m.monitor = monitor
    f = m.fqdn
    f.autopopulate = autopopulate
    f.name = "other"
    m.fqdn = f
    assert list(m.to_dict()) == keys
