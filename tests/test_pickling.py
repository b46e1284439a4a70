"""Records and paths cross process boundaries: pickle (every protocol), copy and
deepcopy give equal, independent objects, and a process pool can parse files."""
import concurrent.futures
import copy
import pickle

import pytest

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
