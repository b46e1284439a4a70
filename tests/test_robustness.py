"""Bad values and hostile input: every refusal leaves the object as it was, nothing
crashes or hangs, and objects shared between threads stay consistent."""
import threading

import pytest

import lbconf
from lbconf import LTM, LtmPath, Virtual

SAMPLE_VIRTUAL = """ltm virtual /Common/vs {
    destination /Common/10.0.0.1:80
    ip-protocol tcp
    mask 255.255.255.255
    pool /Common/p
    profiles {
        /Common/tcp {
            context all
        }
    }
    rules {
        /Common/r1
    }
    policies {
        /Common/pol { }
    }
    source-address-translation {
        type automap
    }
    vlans-enabled
    creation-time 2024-01-01:00:00:00
}
"""

POOL = ("ltm pool /Common/p {\n    members {\n        /Common/10.0.0.1:80 {\n"
        "            address 10.0.0.1\n        }\n    }\n    monitor http\n}\n")


def objects():
    v = Virtual(SAMPLE_VIRTUAL)
    return {
        "LTM": LTM(POOL + SAMPLE_VIRTUAL),
        "partition": lbconf.partition("auth partition P {\n    description d\n}"),
        "Pool": lbconf.Pool(POOL),
        "PoolMember": lbconf.Pool(POOL).members[0],
        "MemberFqdn": lbconf.MemberFqdn("h"),
        "Virtual": v,
        "Snat": v.snat,
        "Profile": v.profiles[0],
        "SnatPool": lbconf.SnatPool("ltm snatpool /Common/s { members { a b } }"),
    }


def attributes(obj):
    return sorted(name for name, d in type(obj).__dict__.items()
                  if type(d).__name__ == "getset_descriptor" and not name.startswith("__"))


def state(obj):
    """Everything an object holds, including what output leaves out."""
    out = {}
    for name in attributes(obj):
        try:
            value = getattr(obj, name)
        except AttributeError:  # write-only
            continue
        out[name] = plain(value)
    return out, obj.to_json()


def plain(value):
    if isinstance(value, LtmPath):
        return ("path", value.val())
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if type(value).__module__ == "lbconf":
        return state(value)
    return value


def bad_values(obj, name):
    """Values the attribute must refuse, with the exception each raises."""
    try:
        current = getattr(obj, name)
    except AttributeError:
        current = ""  # the write-only partition of a pool takes text
    if isinstance(current, bool):
        return [(1, TypeError), (None, TypeError), ("true", TypeError)]
    if isinstance(current, int):
        return [(65536, OverflowError), (-1, OverflowError), (2 ** 80, OverflowError),
                ("1", TypeError), (1.0, TypeError), (None, TypeError)]
    if isinstance(current, list):
        element = current[0] if current else "x"
        return [("text", TypeError), (5, TypeError), ([element, 5], TypeError), ({1: 2}, TypeError)]
    if isinstance(current, LtmPath) and name in ("name", "destination", "pool") and isinstance(obj, Virtual):
        return [(current, TypeError), (5, TypeError), (None, TypeError)]
    if isinstance(current, LtmPath):
        return [("text", TypeError), (5, TypeError), (None, TypeError)]
    if current is None or isinstance(current, str):
        return [(5, TypeError), (b"x", TypeError), (["x"], TypeError)]
    return [(5, TypeError), ("x", TypeError), (None, TypeError)]


CASES = [(cls, name) for cls, obj in objects().items() for name in attributes(obj)]


@pytest.mark.parametrize("cls, name", CASES, ids=[f"{c}.{n}" for c, n in CASES])
def test_refused_writes_and_deletes_change_nothing(cls, name):
    obj = objects()[cls]
    before = state(obj)
    for value, exc in bad_values(obj, name):
        with pytest.raises(exc):
            setattr(obj, name, value)
        assert state(obj) == before, (name, value)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(obj, name)
    assert state(obj) == before


def test_policies_refuse_a_bad_element_anywhere():
    v = Virtual(SAMPLE_VIRTUAL)
    before = state(v)
    for bad in ([("a", ["x"]), ("b", ["y", 3])], [("a", []), ("b",)], [("a", []), "b"]):
        with pytest.raises((TypeError, ValueError)):
            v.policies = bad
        assert state(v) == before


@pytest.mark.parametrize("text", [
    "\0" * 1000,
    "ltm pool p {\n" + "\0" * 100 + "\n}",
    "ltm virtual v {\n description " + "x" * 1_000_000 + "\n}\n",
    "x" * 1_000_000,
    "{" * 200_000,
    "}" * 200_000,
    "ltm pool p {\n    metadata {\n" + "        a {\n" * 50_000 + "\n}",
    '"' * 100_001 + "\nltm pool p { }",
    "\ud7ff\ue000\U0010ffff",
])
def test_any_text_scans_without_failing(text):
    ltm = LTM(text)
    assert ltm.partitions[-1].name == "Common"


def test_long_single_line_values_are_kept_whole():
    v = Virtual("ltm virtual v {\n description " + "x" * 1_000_000 + "\n}\n")
    assert len(v.description) == 1_000_000


@pytest.mark.parametrize("reader, text, message", [
    (LTM.from_json, '{"partitions":' + "[" * 100_000, "invalid type: sequence, expected a string"),
    (LTM.from_json, '{"x":' + "[" * 100_000, "EOF while parsing a list"),
    (LTM.from_yaml, "partitions: " + "[" * 100_000, "recursion limit exceeded"),
    # 50,000 aliases of a 100 kB anchored record: 5 GB if expanded
    (LTM.from_yaml, "x: &a {name: " + "y" * 100_000 + "}\npartitions: [" + ", ".join(["*a"] * 50_000)
     + "]\nvirtual_servers: []\npools: []\nsnat_pools: []\n", "repetition limit exceeded"),
    (LTM.from_toml, "a = " + "[" * 100_000, "recursion limit exceeded"),
    (LTM.from_toml, "a = " + "{ b = " * 100_000, "recursion limit exceeded"),
])
def test_deep_or_explosive_input_fails_cleanly(reader, text, message):
    with pytest.raises(RuntimeError, match=message):
        reader(text)


@pytest.mark.parametrize("call", [
    lambda: LTM("ltm pool \udc80 { }"),
    lambda: LTM.from_json('{"x":"\udc80"}'),
    lambda: LtmPath("a").partition("\ud800"),
])
def test_lone_surrogates_raise_the_interpreters_error(call):
    with pytest.raises(UnicodeEncodeError):
        call()


def test_threads_sharing_objects():
    ltm = LTM(POOL * 20 + SAMPLE_VIRTUAL * 20)
    pool = lbconf.Pool(POOL)
    errors = []
    stop = threading.Event()

    def reader():
        while not stop.is_set():
            try:
                assert len(ltm.pools) in (20, 21)
                ltm.to_json()
                pool.to_yaml()
                str(ltm)
            except RuntimeError as exc:  # a borrow refusal is allowed, nothing else
                if "borrowed" not in str(exc):
                    errors.append(exc)
            except Exception as exc:  # noqa: BLE001 - collected and reported below
                errors.append(exc)

    pools = ltm.pools

    def writer():
        for i in range(300):
            try:
                ltm.pools = pools + [pool] if i % 2 else pools
                pool.monitor = f"m{i}"
                pool.members = pool.members
            except RuntimeError as exc:
                if "borrowed" not in str(exc):
                    errors.append(exc)

    threads = [threading.Thread(target=reader) for _ in range(4)]
    threads += [threading.Thread(target=writer) for _ in range(2)]
    for t in threads[:4]:
        t.start()
    for t in threads[4:]:
        t.start()
    for t in threads[4:]:
        t.join()
    stop.set()
    for t in threads[:4]:
        t.join()
    assert errors == []
    assert len(ltm.pools) in (20, 21) and LTM.from_json(ltm.to_json()).to_json() == ltm.to_json()
