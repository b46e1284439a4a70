"""Typed use of the lbconf API.

Checked with ``mypy --strict`` against the installed stubs and also run, so
that every type written here is the one the module really hands out.
"""
from typing import Any, assert_type

from lbconf import LTM, LtmPath, MemberFqdn, Pool, PoolMember, Snat, SnatPool, Virtual, partition

CONFIG = """auth partition Tenant1 {
    default-route-domain 3
    description "tenant one"
}
ltm pool /Tenant1/web_pool {
    members {
        /Tenant1/10.0.0.1:80 {
            address 10.0.0.1
        }
    }
    monitor /Common/http
}
ltm snatpool /Tenant1/sp1 {
    members {
        /Tenant1/10.0.0.9
    }
}
ltm virtual /Tenant1/vs1 {
    destination /Tenant1/10.0.0.100:443
    ip-protocol tcp
    mask 255.255.255.255
    pool /Tenant1/web_pool
    profiles {
        /Common/tcp {
            context all
        }
    }
}
"""


def read_configuration() -> None:
    ltm = LTM(CONFIG)
    parts: list[partition] = ltm.partitions
    assert_type(parts[0].rd, int)
    assert parts[0].rd == 3 and parts[0].description == '"tenant one"'
    ltm.partitions = tuple(parts)  # any sequence is taken on assignment

    pool: Pool = ltm.pools[0]
    assert_type(pool.name, LtmPath)
    # The pool keeps the name part of its block path and the partition apart.
    assert (pool.name.val(), pool.get_partition()) == ("web_pool", "Tenant1")
    assert pool.get_full_path(default_partition="Tenant1") == "/Tenant1/web_pool"
    pool.partition = "Tenant1"
    pool.monitor = "/Common/tcp"
    pool.min_active_members = 2
    member: PoolMember = pool.members[0]
    member.destination = "/Tenant1/10.0.0.1%3:80"
    assert member.get_dest_ip() == "10.0.0.1"
    member.ratio = 5
    member.fqdn = MemberFqdn("www.example.test")
    pool.members = [member]
    assert pool.members[0].ratio == 5 and pool.members[0].fqdn.name == "www.example.test"

    snat_pool: SnatPool = ltm.snat_pools[0]
    assert_type(snat_pool.members, list[str])
    assert snat_pool.members == ["/Tenant1/10.0.0.9"]

    vs: Virtual = ltm.virtual_servers[0]
    name: LtmPath = vs.name
    vs.name = "/Tenant2/vs2"  # read as a path, written as text
    assert (name.val(), vs.name.val(), vs.partition) == ("/Tenant1/vs1", "/Tenant2/vs2", "Tenant2")
    assert vs.destination.port() == 443 and vs.pool.name() == "web_pool"
    for profile in vs.profiles:
        assert_type(profile.context, str | None)
    assert vs.profiles[0].context == "all"
    vs.vlans = ("external",)
    vs.vlans_enabled = True
    vs.policies = [("/Common/pol1", ("rule1",))]
    assert_type(vs.policies, list[tuple[str, list[str]]])
    assert vs.policies == [("/Common/pol1", ["rule1"])]
    vs.creation_time = None
    snat: Snat = vs.snat
    snat.type_ = "automap"
    vs.snat = snat
    assert vs.snat.type_ == "automap"


def convert() -> None:
    vs = Virtual.new_default()
    text: str = vs.to_json()
    assert_type(Virtual.from_json(json=text), Virtual)
    assert_type(Virtual.from_yaml(vs.to_yaml()), Virtual)
    assert_type(Virtual.from_toml(vs.to_toml()), Virtual)
    assert_type(vs.try_to_csv(), str)
    record: dict[str, Any] = vs.to_dict()
    assert record["ip-protocol"] == ""
    assert_type(LTM.new_default().pools, list[Pool])
    assert_type(Snat(), Snat)
    assert_type(PoolMember.new_default(), PoolMember)


def paths() -> None:
    path = LtmPath("/Common/10.1.1.1%2:443")
    port: int | None = path.port()
    rd: int | None = path.rd()
    address: str | None = path.address()
    assert (port, rd, address) == (443, 2, "10.1.1.1")
    assert path.partition() == "Common"
    assert LtmPath("vs1").partition(default_partition="Tenant") == "Tenant"
    assert path.full_path("Other") == "/Common/10.1.1.1%2:443"
    assert_type(path.__eq__(LtmPath("/Common/10.1.1.1%2:443")), bool)
    assert path.__eq__(LtmPath("/Common/10.1.1.1%2:443"))
    assert len(path) == 22 and bool(path)


if __name__ == "__main__":
    read_configuration()
    convert()
    paths()
