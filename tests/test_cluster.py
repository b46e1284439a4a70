"""The Dask recipe: two worker processes, rows and reports back, the same as serial."""
import pathlib

import pytest

import lbconf
from lbconf_tools import check, tables
from lbconf_tools.cluster import inventory, inventory_file

distributed = pytest.importorskip("dask.distributed")

SAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "sample.conf"


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0", silence_logs=40) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_a_directory_on_two_workers(client, tmp_path):
    (tmp_path / "a.conf").write_text(SAMPLE.read_text(encoding="utf-8"), encoding="utf-8")
    (tmp_path / "b.conf").write_text("ltm pool /T/p junk {\n}\nltm pool /T/q { }\n", encoding="utf-8")
    (tmp_path / "c.conf").write_bytes(b"\xff\xfe not text")
    paths = sorted(tmp_path.glob("*.conf")) + [tmp_path / "missing.conf"]
    result = inventory(client, paths)

    # The same rows as tables() gives in this process, in the order of the paths.
    for kind in ("pools", "pool_members", "virtual_servers"):
        assert result.tables[kind] == [
            row for p in paths[:2]
            for row in tables(lbconf.LTM(p.read_text(encoding="utf-8")), source=str(p))[kind]]
    assert len(result.tables["pool_members"]) == 28
    a, b, c, missing = result.reports
    assert a.ok and a.to_dict() == check(paths[0].read_text(), str(paths[0])).to_dict()
    assert [(f.kind, f.line) for f in b.findings] == [("not_read", 1)]
    assert [f.kind for f in c.findings] == ["unreadable"]
    assert missing.findings[0].message == "cannot read the file: No such file or directory"

    # Workers send rows and reports: plain values, no lbconf objects.
    rows, report = client.submit(inventory_file, str(paths[0]), pure=False).result()
    assert all(type(v) in (str, int, bool) for table in rows.values() for row in table
               for v in row.values())


def test_without_a_cluster_the_worker_function_runs_alone(tmp_path):
    rows, report = inventory_file(str(SAMPLE))
    assert report.ok and len(rows["virtual_servers"]) == 13 and rows["pools"][0]["source"] == str(SAMPLE)
