"""tables(): flat rows, every column present, paths resolved."""
import csv
import importlib.util
import io
import pathlib

import pytest

import lbconf
from lbconf_tools import COLUMNS, TABLES, tables

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = (ROOT / "examples" / "sample.conf").read_text(encoding="utf-8")

_spec = importlib.util.spec_from_file_location("gen_config", ROOT / "bench" / "gen_config.py")
gen_config = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_config)


@pytest.fixture(scope="module")
def sample():
    return tables(lbconf.LTM(SAMPLE), source="sample.conf")


def by(rows, key, value):
    [row] = [r for r in rows if r[key] == value]
    return row


def test_every_row_has_every_column_and_only_plain_values(sample):
    assert tuple(sample) == TABLES
    counts = {kind: len(rows) for kind, rows in sample.items()}
    assert counts == {"partitions": 3, "virtual_servers": 13, "pools": 12, "pool_members": 28,
                      "snat_pools": 4}
    for kind, rows in sample.items():
        for row in rows:
            assert list(row) == list(COLUMNS[kind]) and row["source"] == "sample.conf"
            assert all(type(v) in (str, int, bool) for v in row.values()), row
    # Without a source the column is there, blank.
    bare = tables(lbconf.LTM(SAMPLE))
    assert all(row["source"] == "" for rows in bare.values() for row in rows)


def test_virtual_server_row(sample):
    row = by(sample["virtual_servers"], "full_path", "/acme-widgets/checkout/vs_checkout")
    assert row == {
        "source": "sample.conf", "full_path": "/acme-widgets/checkout/vs_checkout",
        "partition": "acme-widgets", "name": "checkout/vs_checkout",
        "description": '"Checkout, application folder of acme-widgets"',
        "destination": "/acme-widgets/10.20.0.102%10:443", "destination_address": "10.20.0.102",
        "destination_port": 443, "destination_route_domain": 10, "mask": "255.255.255.255",
        "ip_protocol": "tcp", "pool": "/acme-widgets/checkout/checkout_pool", "pool_found": True,
        "snat_type": "snat", "snat_pool": "/acme-widgets/checkout/checkout_snat",
        "source_address": "0.0.0.0%10/0", "translate_address": "enabled",
        "translate_port": "enabled", "vlans": "/acme-widgets/acme_vlan", "vlans_enabled": True,
        "disabled": False, "profiles": "/Common/http_xff /Common/ssl_client_store /Common/tcp",
        "profiles_clientside": "/Common/ssl_client_store", "profiles_serverside": "",
        "rules": "/acme-widgets/strip_quotes", "policies": "", "security_log_profiles": "",
        "fw_enforced_policy": "", "creation_time": "2024-07-01:08:30:00",
        "last_modified_time": "2024-07-01:08:30:00"}
    # Lists keep items with blanks quoted; IPv6 destinations split at the ".".
    https = by(sample["virtual_servers"], "full_path", "/Common/vs_web_https")
    assert https["security_log_profiles"] == '/Common/log_all_requests "/Common/acme security logging"'
    assert https["policies"] == "/Common/secure_headers"
    assert https["profiles_serverside"] == "/Common/ssl_server_default /Common/tcp"
    web6 = by(sample["virtual_servers"], "full_path", "/Common/vs_web6")
    assert (web6["destination_address"], web6["destination_port"], web6["destination_route_domain"]) == \
        ("2001:db8:10::100", 80, 0)


def test_pool_and_member_rows(sample):
    assert by(sample["pools"], "full_path", "/acme-widgets/checkout/checkout_pool") == {
        "source": "sample.conf", "full_path": "/acme-widgets/checkout/checkout_pool",
        "partition": "acme-widgets", "name": "checkout/checkout_pool", "description": "",
        "lb_mode": "least-connections-member", "monitor": "/acme-widgets/acme_http",
        "min_active_members": 0, "member_count": 3}
    members = [r for r in sample["pool_members"] if r["pool"] == "/acme-widgets/checkout/checkout_pool"]
    assert [(m["name"], m["node"], m["address"], m["route_domain"], m["port"], m["ratio"])
            for m in members] == [
        ("10.20.1.14%10:8080", "10.20.1.14", "10.20.1.14", 10, 8080, 1),
        ("10.20.1.14%10:8443", "10.20.1.14", "10.20.1.14", 10, 8443, 2),
        # named by node and service; the partition's default route domain applies
        ("cart-b:http", "cart-b", "", 10, 80, 1)]
    fqdn = by(sample["pool_members"], "name", "app.example.com:443")
    assert (fqdn["address"], fqdn["fqdn_name"], fqdn["fqdn_autopopulate"], fqdn["monitor"]) == \
        ("", "app.example.com", "enabled", "default")
    v6 = by(sample["pool_members"], "name", "2001:db8:10::11.80")
    assert (v6["node"], v6["address"], v6["port"]) == ("2001:db8:10::11", "2001:db8:10::11", 80)


def test_partition_and_snat_pool_rows(sample):
    assert sample["partitions"][1] == {"source": "sample.conf", "name": "acme-widgets",
                                       "default_route_domain": 10,
                                       "description": '"Acme widgets storefront tenant"'}
    assert by(sample["snat_pools"], "full_path", "/acme-widgets/acme_snat") == {
        "source": "sample.conf", "full_path": "/acme-widgets/acme_snat", "partition": "acme-widgets",
        "name": "acme_snat", "members": "/acme-widgets/10.20.0.50%10 /acme-widgets/10.20.0.51%10",
        "member_count": 2}


@pytest.mark.parametrize("kind", ["pool_members", "pools"])
def test_rows_are_independent_plain_dicts(kind):
    # The rows of these tables share their table of keys: changing one row must leave
    # the other rows, and those of the next call, as they were.
    ltm = lbconf.LTM(SAMPLE)
    first, second = tables(ltm)[kind][:2]
    first_before, second_before = dict(first), dict(second)
    assert type(first) is dict and type(second) is dict
    first["note"] = "x"
    del first["name"]
    first["source"] = "changed"
    assert list(first) == [c for c in COLUMNS[kind] if c != "name"] + ["note"]
    again = tables(ltm)[kind][0]
    for row, before in ((second, second_before), (again, first_before)):
        assert row == before and list(row) == list(COLUMNS[kind])


def test_neutral_values_are_filled_in():
    ltm = lbconf.LTM("ltm pool p {\n    members {\n        10.0.0.1:80 { }\n    }\n}\n"
                     "ltm virtual v {\n    destination 10.0.0.9:80\n    pool p\n}\n"
                     "ltm virtual w {\n    pool elsewhere\n}\n")
    rows = tables(ltm)
    [member] = rows["pool_members"]
    assert (member["ratio"], member["priority_group"], member["monitor"], member["route_domain"]) == \
        (1, 0, "default", 0)
    [pool] = rows["pools"]
    assert (pool["full_path"], pool["lb_mode"], pool["description"]) == ("/Common/p", "round-robin", "")
    v, w = rows["virtual_servers"]
    assert (v["full_path"], v["pool"], v["pool_found"], v["creation_time"], v["rules"]) == \
        ("/Common/v", "/Common/p", True, "", "")
    assert (w["pool"], w["pool_found"], w["destination_port"], w["destination_address"]) == \
        ("/Common/elsewhere", False, 0, "")


# A member's name and address line split as LtmPath splits them, whichever way the
# split is made: in partition Common, whose default route domain is 5 here.
@pytest.mark.parametrize("name, line, node, address, route_domain, port", [
    ("10.0.0.1%2:80", "10.0.0.1%2", "10.0.0.1", "10.0.0.1", 2, 80),
    ("10.0.0.1:80", "none", "10.0.0.1", "10.0.0.1", 5, 80),
    ("10.0.0.1:80", None, "10.0.0.1", "10.0.0.1", 5, 80),
    # Not addresses: an octet above 255, a leading zero.
    ("999.1.1.1:80", "999.1.1.1", "999.1.1.1", "", 5, 80),
    ("10.0.0.01:80", "10.0.0.01", "10.0.0.01", "", 5, 80),
    # Numbers above 65535 and digits that are not ASCII give no route domain or port.
    ("10.0.0.1%99999:80", "10.0.0.1%99999", "10.0.0.1", "10.0.0.1", 5, 80),
    ("10.0.0.1:65536", "10.0.0.1", "10.0.0.1", "10.0.0.1", 5, 0),
    ("10.0.0.1:\u0668\u0660", "10.0.0.1", "10.0.0.1", "10.0.0.1", 5, 0),
    ("10.0.0.1%\u0662:80", "10.0.0.1", "10.0.0.1", "10.0.0.1", 5, 80),
    # Node names: the address and route domain come from the address line.
    ("web1:8080", "10.0.0.7%3", "web1", "10.0.0.7", 3, 8080),
    ("web1:http", "10.0.0.7", "web1", "10.0.0.7", 5, 80),
    ("app.example.com:8080", None, "app.example.com", "", 5, 8080),
    # IPv6: the name as written, the address in its usual form.
    ("2001:db8::5%2.443", "2001:db8::5%2", "2001:db8::5", "2001:db8::5", 2, 443),
    ("2001:DB8:0::5.80", "none", "2001:DB8:0::5", "2001:db8::5", 5, 80),
    ("::ffff:10.0.0.1.80", "::ffff:10.0.0.1", "::ffff:10.0.0.1", "::ffff:10.0.0.1", 5, 80),
    ("2001:db8::5%0000002.80", None, "2001:db8::5", "2001:db8::5", 2, 80),
    # A route domain of thousands of digits: none, as LtmPath gives, rather than an error.
    pytest.param("2001:db8::5%" + "9" * 4400 + ".80", None, "2001:db8::5", "2001:db8::5", 5, 80,
                 id="ipv6-route-domain-of-4400-digits"),
])
def test_member_names_split_as_ltm_path_splits_them(name, line, node, address, route_domain, port):
    body = "{ }" if line is None else f"{{\n            address {line}\n        }}"
    ltm = lbconf.LTM("auth partition Common {\n    default-route-domain 5\n}\n"
                     f"ltm pool p {{\n    members {{\n        {name} {body}\n    }}\n}}\n")
    [row] = tables(ltm)["pool_members"]
    assert (row["name"], row["node"], row["address"], row["route_domain"], row["port"]) == \
        (name, node, address, route_domain, port)
    assert (row["node"], row["port"] or None) == (lbconf.LtmPath(name).name(), lbconf.LtmPath(name).port())


def test_rows_go_into_pandas_and_csv_without_gaps(sample):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(sample["pool_members"])
    assert list(frame.columns) == list(COLUMNS["pool_members"])
    assert not frame.isna().any().any()
    assert frame.groupby("pool")["port"].count()["/Common/api_pool"] == 4
    out = io.StringIO()
    writer = csv.DictWriter(out, COLUMNS["virtual_servers"])
    writer.writeheader()
    writer.writerows(sample["virtual_servers"])
    back = list(csv.DictReader(io.StringIO(out.getvalue())))
    assert [r["full_path"] for r in back] == [r["full_path"] for r in sample["virtual_servers"]]
    assert back[1]["security_log_profiles"] == '/Common/log_all_requests "/Common/acme security logging"'


@pytest.mark.parametrize("seed", [1, 7])
def test_generated_configuration_every_member_has_a_row(seed):
    text, counts = gen_config.whole_config(0.2, seed)
    rows = tables(lbconf.LTM(text))
    assert {k: len(rows[k]) for k in ("partitions", "virtual_servers", "pools", "snat_pools")} == \
        {k: counts[k] for k in ("partitions", "virtual_servers", "pools", "snat_pools")}
    assert len(rows["pool_members"]) == counts["pool_members"]
    # every virtual server's pool is found, and every destination split
    assert all(r["pool_found"] and r["destination_port"] in (80, 443) and r["destination_address"]
               for r in rows["virtual_servers"])
    assert all(r["port"] > 0 for r in rows["pool_members"])
    # Addresses and ports split the quick way agree with LtmPath's own methods.
    ltm = lbconf.LTM(text)
    members = [m for p in ltm.pools for m in p.members]
    assert [(r["node"], r["port"]) for r in rows["pool_members"]] == [
        (m.name.name(), m.name.port()) for m in members]
    assert [(r["destination_address"], r["destination_port"]) for r in rows["virtual_servers"]] == [
        (v.destination.address(), v.destination.port()) for v in ltm.virtual_servers]


def test_only_configurations_are_tabulated():
    with pytest.raises(TypeError, match=r"tables\(\) needs an lbconf.LTM, not str"):
        tables(SAMPLE)
