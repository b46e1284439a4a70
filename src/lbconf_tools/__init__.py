"""Inventory tools for lbconf: what a configuration text held that was not read, and
flat tables of its records.

    >>> import lbconf, lbconf_tools
    >>> text = open("examples/sample.conf").read()
    >>> lbconf_tools.check(text).ok
    True
    >>> rows = lbconf_tools.tables(lbconf.LTM(text), source="sample.conf")
    >>> sorted(rows)
    ['partitions', 'pool_members', 'pools', 'snat_pools', 'virtual_servers']

`check(text)` reports the blocks that gave no record and why, a text cut off inside a
block or holding no block, dangling references and duplicate objects.
`tables(ltm)` gives one plain dict per partition, virtual server, pool, pool member
and SNAT pool, every column present.  `to_conf(obj)` writes a configuration or one
block record as configuration text that reads back to the same records;
`diff(old, new)` lists the objects added, removed and changed between two
configurations.  The `lbconf` command (also `python -m
lbconf_tools`) runs both over files.  Everything here uses the public API of the
`lbconf` extension module only.
"""
from .check import FINDING_KINDS, Finding, Report, check
from .conf import to_conf
from .diff import Change, Diff, diff
from .tables import COLUMNS, TABLES, tables

__all__ = ["check", "Report", "Finding", "FINDING_KINDS", "tables", "TABLES", "COLUMNS",
           "to_conf", "diff", "Diff", "Change", "__version__"]


def __getattr__(name: str) -> str:
    # The version is looked up when asked for: importlib.metadata is slow to import.
    if name == "__version__":
        from importlib.metadata import PackageNotFoundError, version
        try:
            return version("lbconf")
        except PackageNotFoundError:  # run from a source tree
            return "0+unknown"
    raise AttributeError(f"module 'lbconf_tools' has no attribute {name!r}")
