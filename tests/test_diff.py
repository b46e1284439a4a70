"""diff: objects added, removed and changed between two configurations."""
import copy
import importlib.util
import json
import pathlib

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from lbconf import LTM
from lbconf_tools import diff

_spec = importlib.util.spec_from_file_location(
    "gen_config", pathlib.Path(__file__).resolve().parent.parent / "bench" / "gen_config.py")
gen_config = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_config)

BASE = """\
auth partition Common { }
auth partition T1 {
    description "tenant one"
}
ltm pool /T1/web {
    members {
        /T1/10.0.0.1:80 {
            address 10.0.0.1
        }
        /T1/10.0.0.2:80 {
            address 10.0.0.2
            ratio 2
        }
    }
    monitor http
}
ltm pool /T1/app/web {
    monitor tcp
}
ltm snatpool /T1/snat {
    members {
        /T1/10.0.9.1
        /T1/10.0.9.2
    }
}
ltm virtual /T1/vs {
    destination /T1/10.0.1.1:443
    pool /T1/web
    profiles {
        /Common/http { }
        /Common/tcp { }
    }
    rules {
        /Common/r1
        /Common/r2
    }
    security-log-profiles {
        /Common/log1
        /Common/log2
    }
    vlans {
        /Common/ext
        /Common/int
    }
}
ltm virtual vs_rel {
    destination 10.0.2.1:80
}
"""


def changed(old, new):
    return [c.to_dict() for c in diff(LTM(old), LTM(new)).changes]


def pool_change(path, fields):
    return {"change": "changed", "kind": "pool", "path": path, "fields": fields}


def vs_change(fields, path="/T1/vs"):
    return {"change": "changed", "kind": "virtual", "path": path, "fields": fields}


@pytest.mark.parametrize("old, new, expected", [
    # Nothing changed, or only what carries no meaning.
    (BASE, BASE, []),
    (BASE, BASE.replace("/Common/ext\n        /Common/int", "/Common/int\n        /Common/ext")
               .replace("/Common/r1\n        /Common/r2", "/Common/r2\n        /Common/r1")
               .replace("/Common/http { }\n        /Common/tcp { }",
                        "/Common/tcp { }\n        /Common/http { }")
               .replace("/T1/10.0.9.1\n        /T1/10.0.9.2", "/T1/10.0.9.2\n        /T1/10.0.9.1"),
     []),
    # Members reordered: matched by name.
    (BASE, BASE.replace("""        /T1/10.0.0.1:80 {
            address 10.0.0.1
        }
        /T1/10.0.0.2:80 {
            address 10.0.0.2
            ratio 2
        }""", """        /T1/10.0.0.2:80 {
            address 10.0.0.2
            ratio 2
        }
        /T1/10.0.0.1:80 {
            address 10.0.0.1
        }"""), []),
    # A field changed, set and unset.
    (BASE, BASE.replace("monitor http", "monitor https"),
     [pool_change("/T1/web", [{"field": "monitor", "old": "http", "new": "https"}])]),
    (BASE, BASE.replace("    monitor tcp\n", ""),
     [pool_change("/T1/app/web", [{"field": "monitor", "old": "tcp", "new": None}])]),
    # A member's field; a member moved to another port is removed and added.
    (BASE, BASE.replace("ratio 2", "ratio 5"),
     [pool_change("/T1/web", [{"field": "members", "added": [], "removed": [], "changed": [
         {"name": "10.0.0.2:80", "fields": [{"field": "ratio", "old": 2, "new": 5}]}]}])]),
    (BASE, BASE.replace("/T1/10.0.0.1:80", "/T1/10.0.0.1:8080"),
     [pool_change("/T1/web", [{"field": "members",
                               "added": [{"name": "10.0.0.1:8080", "destination": "10.0.0.1"}],
                               "removed": [{"name": "10.0.0.1:80", "destination": "10.0.0.1"}],
                               "changed": []}])]),
    # Order-free lists report items added and removed; other lists compare in order.
    (BASE, BASE.replace("/Common/int", "/Common/dmz"),
     [vs_change([{"field": "vlans", "added": ["/Common/dmz"], "removed": ["/Common/int"]}])]),
    (BASE, BASE.replace("/Common/tcp { }", "/Common/tcp {\n            context clientside\n        }"),
     [vs_change([{"field": "profiles", "added": [{"name": "/Common/tcp", "context": "clientside"}],
                  "removed": [{"name": "/Common/tcp"}]}])]),
    (BASE, BASE.replace("/Common/log1\n        /Common/log2", "/Common/log2\n        /Common/log1"),
     [vs_change([{"field": "security_log_profiles", "old": ["/Common/log1", "/Common/log2"],
                  "new": ["/Common/log2", "/Common/log1"]}])]),
    (BASE, BASE.replace("/T1/10.0.9.2", "/T1/10.0.9.3"),
     [{"change": "changed", "kind": "snatpool", "path": "/T1/snat", "fields": [
         {"field": "members", "added": ["/T1/10.0.9.3"], "removed": ["/T1/10.0.9.2"]}]}]),
    # Partitions, and pools in folders: each path is its own object.
    (BASE, BASE.replace('"tenant one"', '"tenant 1"'),
     [{"change": "changed", "kind": "partition", "path": "/T1", "fields": [
         {"field": "description", "old": '"tenant one"', "new": '"tenant 1"'}]}]),
    (BASE, BASE + "auth partition T2 { }\n",
     [{"change": "added", "kind": "partition", "path": "/T2",
       "new": {"name": "T2", "default-route-domain": 0}}]),
    (BASE, BASE.replace("ltm pool /T1/app/web {\n    monitor tcp\n}\n", ""),
     [{"change": "removed", "kind": "pool", "path": "/T1/app/web",
       "old": {"name": "app/web", "monitor": "tcp", "partition": "T1"}}]),
    (BASE, BASE.replace("ltm pool /T1/app/web", "ltm pool /T1/app2/web"),
     [{"change": "removed", "kind": "pool", "path": "/T1/app/web",
       "old": {"name": "app/web", "monitor": "tcp", "partition": "T1"}},
      {"change": "added", "kind": "pool", "path": "/T1/app2/web",
       "new": {"name": "app2/web", "monitor": "tcp", "partition": "T1"}}]),
    # A name without a partition is in /Common: the same object, its name written anew.
    (BASE, BASE.replace("ltm virtual vs_rel", "ltm virtual /Common/vs_rel"),
     [vs_change([{"field": "name", "old": "vs_rel", "new": "/Common/vs_rel"}],
                path="/Common/vs_rel")]),
    (BASE, BASE.replace("destination 10.0.2.1:80", "destination 10.0.2.1:81"),
     [vs_change([{"field": "destination", "old": "10.0.2.1:80", "new": "10.0.2.1:81"}],
                path="/Common/vs_rel")]),
])
def test_changes(old, new, expected):
    assert changed(old, new) == expected


def test_order_of_the_report_is_kind_then_path():
    new = (BASE.replace("monitor http", "monitor https").replace("destination 10.0.2.1:80",
                                                                 "destination 10.0.2.1:81")
           + "ltm pool /A/first { }\nauth partition Z { }\n")
    report = diff(LTM(BASE), LTM(new))
    assert [(c.change, c.kind, c.path) for c in report.changes] == [
        ("added", "partition", "/Z"), ("changed", "virtual", "/Common/vs_rel"),
        ("added", "pool", "/A/first"), ("changed", "pool", "/T1/web")]
    assert report.to_dict()["changed"] == 2 and report.to_dict()["added"] == 2
    assert report.to_text("a.conf", "b.conf", color=False) == """\
--- a.conf
+++ b.conf
+ auth partition /Z
~ ltm virtual /Common/vs_rel
    destination: "10.0.2.1:80" -> "10.0.2.1:81"
+ ltm pool /A/first
~ ltm pool /T1/web
    monitor: "http" -> "https"
"""


def test_text_output_colours_only_when_asked():
    report = diff(LTM(BASE), LTM(BASE.replace("ratio 2", "ratio 3").replace("/Common/int",
                                                                              "/Common/dmz")))
    plain = report.to_text(color=False)
    assert "\033[" not in plain
    assert plain.endswith("""\
    vlans:
      - "/Common/int"
      + "/Common/dmz"
~ ltm pool /T1/web
    members:
      ~ 10.0.0.2:80
          ratio: 2 -> 3
""")
    coloured = report.to_text(color=True)
    assert "\033[31m      - \"/Common/int\"\033[0m" in coloured
    assert "\033[32m      + \"/Common/dmz\"\033[0m" in coloured
    assert diff(LTM(BASE), LTM(BASE)).to_text() == ""


def test_objects_defined_twice_are_matched_in_order():
    twice = BASE + "ltm pool /T1/web {\n    monitor tcp\n}\n"
    assert changed(twice, twice) == []
    assert [(c["change"], c["path"]) for c in changed(BASE, twice)] == [("added", "/T1/web (2)")]


# Pools are matched by the name and partition their JSON text holds: texts that need
# escapes, and a description that looks like a partition key, name the right pool.
@pytest.mark.parametrize("pool, path", [
    ({"name": 'we"b\\1', "partition": 'T"1'}, '/T"1/we"b\\1'),
    ({"name": "app/web", "partition": "T1", "description": 'x,"partition":"P"}'}, "/T1/app/web"),
    ({"name": "web", "description": ',"partition":"P"}'}, "/Common/web"),
    ({"name": "w\u00e9b", "partition": "caf\u00e9"}, "/caf\u00e9/w\u00e9b"),
])
def test_pools_are_matched_by_name_and_partition(pool, path):
    def with_pool(monitor):
        return LTM.from_json(json.dumps({"partitions": [{"name": "Common"}], "virtual_servers": [],
                                         "pools": [{**pool, "monitor": monitor}], "snat_pools": []}))
    [change] = diff(with_pool("http"), with_pool("tcp")).changes
    assert (change.change, change.path, change.fields) == \
        ("changed", path, [{"field": "monitor", "old": "http", "new": "tcp"}])
    [added] = diff(LTM.from_json('{"partitions": [{"name": "Common"}], "virtual_servers": [], '
                                 '"pools": [], "snat_pools": []}'), with_pool("http")).changes
    assert (added.change, added.path) == ("added", path)


def test_diff_takes_two_configurations():
    with pytest.raises(TypeError, match=r"^diff\(\) takes two LTMs, not LTM and str$"):
        diff(LTM(BASE), BASE)


# ---- properties ----------------------------------------------------------------------

UNORDERED = {"virtual_servers": ("vlans", "profiles", "rules"), "snat_pools": ("members",)}
KINDS = {"partitions": "partition", "virtual_servers": "virtual", "pools": "pool",
         "snat_pools": "snatpool"}


def path_of(key, d):
    if key == "partitions":
        return "/" + d["name"]
    if key == "pools":
        return f"/{d.get('partition', 'Common')}/{d['name']}"
    return d["name"] if d["name"].startswith("/") else "/Common/" + d["name"]


def canonical(data):
    """A configuration's records by kind and path, lists without meaning in their
    order sorted, pool members by name."""
    out = {}
    for key in KINDS:
        records = {}
        for d in data[key]:
            d = json.loads(json.dumps(d))
            for field in UNORDERED.get(key, ()):
                if field in d:
                    d[field] = sorted(d[field], key=lambda v: json.dumps(v, sort_keys=True))
            if key == "pools" and "members" in d:
                d["members"] = {m["name"]: m for m in d["members"]}
            records[path_of(key, d)] = d
        out[key] = records
    return out


def apply(data, report):
    """The changes of the report applied to the configuration `data` by hand."""
    result = canonical(data)
    lists = {kind: key for key, kind in KINDS.items()}
    for c in report["changes"]:
        records = result[lists[c["kind"]]]
        if c["change"] == "added":
            records[c["path"]] = canonical({**{k: [] for k in KINDS}, lists[c["kind"]]: [c["new"]]}
                                           )[lists[c["kind"]]][c["path"]]
        elif c["change"] == "removed":
            del records[c["path"]]
        else:
            d = records[c["path"]]
            for f in c["fields"]:
                name = f["field"]
                if "old" in f:
                    assert d.get(name) == f["old"]
                    if f["new"] is None:
                        del d[name]
                    else:
                        d[name] = f["new"]
                elif name == "members" and c["kind"] == "pool":
                    members = d.setdefault("members", {})
                    for m in f["removed"]:
                        del members[m["name"]]
                    for m in f["added"]:
                        members[m["name"]] = m
                    for m in f["changed"]:
                        for mf in m["fields"]:
                            if mf["new"] is None:
                                del members[m["name"]][mf["field"]]
                            else:
                                members[m["name"]][mf["field"]] = mf["new"]
                    if not members:
                        del d["members"]
                else:
                    items = [v for v in d.get(name, []) if v not in f["removed"]] + f["added"]
                    d[name] = sorted(items, key=lambda v: json.dumps(v, sort_keys=True))
                    if not d[name] and name != "members":
                        del d[name]
    return result


def mutate(data, draw):
    """Changes of every kind, picked by hypothesis: fields set and unset, members moved,
    list items swapped, records removed and added."""
    data = copy.deepcopy(data)
    for key in ("virtual_servers", "pools", "snat_pools", "partitions"):
        records = data[key]
        for i in sorted(draw(st.sets(st.integers(0, max(len(records) - 1, 0)), max_size=3)),
                        reverse=True):
            if i >= len(records):
                continue
            action = draw(st.sampled_from(["remove", "edit", "copy"]))
            d = records[i]
            if action == "remove" and not (key == "partitions" and d["name"] == "Common"):
                del records[i]
            elif action == "copy":
                new = copy.deepcopy(d)
                new["name"] = d["name"] + "_copy"
                records.append(new)
            elif key == "pools":
                members = d.get("members", [])
                if members:
                    m = members[draw(st.integers(0, len(members) - 1))]
                    what = draw(st.sampled_from(["port", "ratio", "drop"]))
                    if what == "port":
                        m["name"] = m["name"] + "1"
                    elif what == "ratio":
                        m["ratio"] = draw(st.integers(0, 9))
                    else:
                        members.remove(m)
                d["monitor"] = draw(st.sampled_from(["http", "tcp", ""]))
            elif key == "virtual_servers":
                d["vlans"] = list(reversed(d.get("vlans", []))) + draw(
                    st.lists(st.sampled_from(["/Common/v1", "/Common/v2"]), max_size=1, unique=True))
                d["destination"] = draw(st.sampled_from([d["destination"], "/Common/10.9.9.9:80"]))
                d["disabled"] = draw(st.booleans())
            elif key == "snat_pools":
                d["members"] = list(reversed(d["members"]))[1:]
            else:
                d["default-route-domain"] = draw(st.integers(0, 3))
    return data


@settings(max_examples=30, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(seed=st.integers(0, 2**32 - 1), data=st.data())
def test_a_diff_applied_by_hand_gives_the_new_records(seed, data):
    a = LTM(gen_config.whole_config(0.02, seed)[0])
    assert not diff(a, a)
    a_data = a.to_dict()
    b = LTM.from_json(json.dumps(mutate(a_data, data.draw)))
    report = json.loads(diff(a, b).to_json())
    assert apply(a_data, report) == canonical(json.loads(b.to_json()))
    assert report["same"] == (canonical(a_data) == canonical(json.loads(b.to_json())))
