"""check() and tables() over many configuration files on a Dask cluster.

    from dask.distributed import Client, LocalCluster
    from lbconf_tools.cluster import inventory

    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        result = inventory(client, paths)
    result.tables["pool_members"]       # the rows of every file, each with its source
    [r for r in result.reports if not r.ok]

Each worker reads its files itself (the paths must be reachable from the workers),
parses them, checks them and turns them into rows; only the rows and the reports
travel back.  An `LTM` would travel as its JSON text and have to be parsed again on
the client, one file after another, before any row exists; rows are what the client
combines anyway, and they need no lbconf there.

Needs `dask[distributed]` (the `distributed` extra of lbconf); this module imports
nothing of Dask itself: it takes a `dask.distributed.Client`.
"""
from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Any, Iterable

import lbconf

from .check import Finding, Report, check
from .tables import TABLES, tables

__all__ = ["Inventory", "inventory", "inventory_file"]


@dataclass
class Inventory:
    """What `inventory` gathers: every file's rows in one list per table (`TABLES`),
    in the order of the paths, and one `Report` per file."""

    tables: dict[str, list[dict[str, Any]]] = field(
        default_factory=lambda: {kind: [] for kind in TABLES})
    reports: list[Report] = field(default_factory=list)


def inventory_file(path: str) -> tuple[dict[str, list[dict[str, Any]]], Report]:
    """Rows and report of one file, named by `path` in both.  Runs on a worker.

    A file that cannot be read or decoded gives no rows and a report whose one
    finding (kind "unreadable") says why; so does a configuration that LTM refuses.
    """
    name = os.fsdecode(path)
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8-sig")
    except (OSError, UnicodeDecodeError) as e:
        why = e.strerror if isinstance(e, OSError) and e.strerror else str(e)
        report = Report(name, [Finding("unreadable", 0, "", f"cannot read the file: {why}")])
        return {kind: [] for kind in TABLES}, report
    try:
        ltm = lbconf.LTM(text)
    except RuntimeError:
        return {kind: [] for kind in TABLES}, check(text, name)
    return tables(ltm, source=name), check(text, name, ltm)


def inventory(client: Any, paths: Iterable[str | os.PathLike[str]]) -> Inventory:
    """Runs `inventory_file` for every path on the cluster behind `client` (a
    `dask.distributed.Client`) and combines the results in the order of the paths."""
    names = [os.fspath(p) for p in paths]
    futures = client.map(inventory_file, names, pure=False)
    result = Inventory()
    for rows, report in client.gather(futures):
        for kind in TABLES:
            result.tables[kind].extend(rows[kind])
        result.reports.append(report)
    return result
