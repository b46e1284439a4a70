"""What changed between two configurations: `diff(old, new)` for two `LTM`s.

    >>> import lbconf
    >>> old = lbconf.LTM("ltm pool /T/web {\\n    monitor http\\n}\\n")
    >>> new = lbconf.LTM("ltm pool /T/web {\\n    monitor tcp\\n}\\n")
    >>> [(c.change, c.kind, c.path, c.fields) for c in diff(old, new).changes]
    [('changed', 'pool', '/T/web', [{'field': 'monitor', 'old': 'http', 'new': 'tcp'}])]

Objects are matched by kind and full path (a name without a partition is in
`/Common`; a partition's path is `/NAME`; an object defined twice is matched by its
path and its place among the definitions of that path).  Each object is reported as
added, removed or changed, in a fixed order: partitions, virtual servers, pools, SNAT
pools, each sorted by path.  A changed object lists the fields that changed, under
their configuration words, with the old and new value; a value not set (neutral, as
the other formats leave it out) is None.  Pool members are matched by name, which
includes the port, so a member moved to another port is one member removed and one
added; their order does not count.  Lists whose order means nothing on the device
(`vlans`, `profiles`, `rules`, a SNAT pool's `members`) are compared as sets and
report the items added and removed; other lists are compared in order.
"""
from __future__ import annotations

import gc
import json
import os
import re
import sys
from dataclasses import dataclass, field
from typing import Any, Iterator

import lbconf

from .check import absolute

__all__ = ["diff", "Diff", "Change", "KINDS"]

# (list of the LTM, kind reported, configuration words of its header)
KINDS = (("partitions", "partition", "auth partition"),
         ("virtual_servers", "virtual", "ltm virtual"),
         ("pools", "pool", "ltm pool"),
         ("snat_pools", "snatpool", "ltm snatpool"))

# Lists compared as sets, per kind.
UNORDERED = {"virtual": frozenset({"vlans", "profiles", "rules"}),
             "snatpool": frozenset({"members"})}


@dataclass
class Change:
    """One object added, removed or changed.  `old` and `new` are the record's
    dictionaries (`to_dict()`), None on the side where the object is not; `fields`
    lists, for a changed object, one dict per changed field: `{"field", "old",
    "new"}`, or for a list compared as a set `{"field", "added", "removed"}`, or for
    pool members `{"field": "members", "added": [...], "removed": [...], "changed":
    [{"name", "fields"}]}` (member dictionaries added and removed; member fields as
    for objects)."""

    change: str  # "added", "removed" or "changed"
    kind: str    # "partition", "virtual", "pool" or "snatpool"
    path: str
    old: dict[str, Any] | None = None
    new: dict[str, Any] | None = None
    fields: list[dict[str, Any]] = field(default_factory=list)

    def to_dict(self) -> dict[str, Any]:
        out: dict[str, Any] = {"change": self.change, "kind": self.kind, "path": self.path}
        if self.change == "changed":
            out["fields"] = self.fields
        elif self.change == "added":
            out["new"] = self.new
        else:
            out["old"] = self.old
        return out


@dataclass
class Diff:
    """The changes between two configurations; empty when they hold the same objects."""

    changes: list[Change]

    def __bool__(self) -> bool:
        return bool(self.changes)

    def to_dict(self) -> dict[str, Any]:
        counts = {c: sum(1 for x in self.changes if x.change == c)
                  for c in ("added", "removed", "changed")}
        return {"same": not self.changes, **counts,
                "changes": [c.to_dict() for c in self.changes]}

    def to_json(self, indent: int | None = None) -> str:
        return json.dumps(jsonable(self.to_dict()), ensure_ascii=False, indent=indent,
                          separators=None if indent is not None else (",", ":"))

    def to_text(self, old_name: str = "old", new_name: str = "new",
                color: bool | None = None) -> str:
        """Lines for people, like a unified diff: `+` added, `-` removed, `~` changed
        with one indented line per field.  Colour when `color` is true; None colours
        only when standard output is a terminal and NO_COLOR is not set (or empty)."""
        if color is None:
            color = wants_color()
        paint = Paint(color)
        lines = [paint.head(f"--- {old_name}"), paint.head(f"+++ {new_name}")]
        for c in self.changes:
            header = f"{header_words(c.kind)} {c.path}"
            if c.change == "added":
                lines.append(paint.add(f"+ {header}"))
            elif c.change == "removed":
                lines.append(paint.remove(f"- {header}"))
            else:
                lines.append(paint.change(f"~ {header}"))
                lines.extend(field_lines(c.fields, "    ", paint))
        return "\n".join(lines) + "\n" if self.changes else ""


def header_words(kind: str) -> str:
    return next(words for _, k, words in KINDS if k == kind)


def jsonable(value: Any) -> Any:
    if isinstance(value, dict):
        return {k: jsonable(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [jsonable(v) for v in value]
    return value


class Paint:
    RED, GREEN, YELLOW, BOLD, RESET = "\033[31m", "\033[32m", "\033[33m", "\033[1m", "\033[0m"

    def __init__(self, on: bool) -> None:
        self.on = on

    def _wrap(self, code: str, text: str) -> str:
        return f"{code}{text}{self.RESET}" if self.on else text

    def head(self, text: str) -> str:
        return self._wrap(self.BOLD, text)

    def add(self, text: str) -> str:
        return self._wrap(self.GREEN, text)

    def remove(self, text: str) -> str:
        return self._wrap(self.RED, text)

    def change(self, text: str) -> str:
        return self._wrap(self.YELLOW, text)


def wants_color() -> bool:
    if os.environ.get("NO_COLOR"):  # set and not empty, as the convention has it
        return False
    try:
        return sys.stdout is not None and sys.stdout.isatty()
    except (AttributeError, ValueError):
        return False


def show(value: Any) -> str:
    if value is None:
        return "(not set)"
    return json.dumps(jsonable(value), ensure_ascii=False)


def field_lines(fields: list[dict[str, Any]], indent: str, paint: Paint) -> Iterator[str]:
    for f in fields:
        name = f["field"]
        if "old" in f:
            yield f"{indent}{name}: {show(f['old'])} -> {show(f['new'])}"
            continue
        yield f"{indent}{name}:"
        # Members are named by their name alone: the lines below show what changed.
        label = (lambda m: m["name"]) if name == "members" else show
        for item in f.get("removed", []):
            yield paint.remove(f"{indent}  - {label(item)}")
        for item in f.get("added", []):
            yield paint.add(f"{indent}  + {label(item)}")
        for member in f.get("changed", []):
            yield paint.change(f"{indent}  ~ {member['name']}")
            yield from field_lines(member["fields"], indent + "      ", paint)


# ---------------------------------------------------------------------------

def by_key(keys: list[str], values: Any) -> dict[Any, Any]:
    """`values` by their keys (full paths, member names); a key given again is
    (key, n) for its n-th repetition."""
    out: dict[Any, Any] = dict(zip(keys, values))
    if len(out) == len(keys):
        return out
    out = {}
    seen: dict[str, int] = {}
    for key, value in zip(keys, values):
        n = seen.get(key, 0)
        seen[key] = n + 1
        out[key if n == 0 else (key, n)] = value
    return out


def as_set_items(items: list[Any]) -> dict[str, Any]:
    """The items of a list compared as a set, by their JSON text (items may be
    dictionaries, which are not hashable)."""
    return {json.dumps(jsonable(i), sort_keys=True, ensure_ascii=False): i for i in items}


def set_change(name: str, old: list[Any], new: list[Any]) -> dict[str, Any] | None:
    a, b = as_set_items(old), as_set_items(new)
    if a.keys() == b.keys():
        return None
    return {"field": name, "added": [b[k] for k in sorted(b.keys() - a.keys())],
            "removed": [a[k] for k in sorted(a.keys() - b.keys())]}


def plain_fields(old: dict[str, Any], new: dict[str, Any]) -> list[dict[str, Any]]:
    out = []
    for key in list(old) + [k for k in new if k not in old]:
        a, b = old.get(key), new.get(key)
        if a != b:
            out.append({"field": key, "old": a, "new": b})
    return out


def members_change(old: list[dict[str, Any]], new: list[dict[str, Any]]) -> dict[str, Any] | None:
    a = by_key([m["name"] for m in old], old)
    b = by_key([m["name"] for m in new], new)
    added = [b[k] for k in b if k not in a]
    removed = [a[k] for k in a if k not in b]
    changed = []
    for k in a:
        if k in b and a[k] != b[k]:
            changed.append({"name": show_path(k), "fields": plain_fields(a[k], b[k])})
    if not (added or removed or changed):
        return None
    by_name = lambda m: m["name"]  # noqa: E731
    return {"field": "members", "added": sorted(added, key=by_name),
            "removed": sorted(removed, key=by_name),
            "changed": sorted(changed, key=lambda c: c["name"])}


def record_fields(kind: str, old: dict[str, Any], new: dict[str, Any]) -> list[dict[str, Any]]:
    unordered = UNORDERED.get(kind, frozenset())
    out = []
    for key in list(old) + [k for k in new if k not in old]:
        a, b = old.get(key), new.get(key)
        if a == b:
            continue
        if kind == "pool" and key == "members":
            change = members_change(a or [], b or [])
        elif key in unordered:
            change = set_change(key, a or [], b or [])
        else:
            change = {"field": key, "old": a, "new": b}
        if change is not None:
            out.append(change)
    return out


# A pool's JSON text begins with its name and, unless it is Common, ends with its
# partition; a quote inside a value is escaped, so these keys are the pool's own.
_JSON_NAME = re.compile(r'\{"name":("(?:[^"\\]|\\.)*")')
_JSON_PARTITION = re.compile(r',"partition":("(?:[^"\\]|\\.)*")\}')


def record_path(kind: str, record: Any, text: str) -> str:
    """The full path a record is matched by; `text` is the record's JSON text.  A
    name without a partition is in /Common (a pool's in its partition field)."""
    if kind == "partition":
        partition_name: str = record.name
        return "/" + partition_name
    if kind == "pool":
        name = json.loads(_JSON_NAME.match(text)[1])  # type: ignore[index]
        at = text.rfind(',"partition":"')
        found = _JSON_PARTITION.fullmatch(text, at) if at >= 0 else None
        return f"/{json.loads(found[1]) if found else 'Common'}/{name}"
    return absolute(record.name.val(), "Common")


def indexed(kind: str, records: list[Any], texts: list[str]) -> dict[Any, int]:
    """Each record's place in `records` by full path."""
    return by_key([record_path(kind, r, t) for r, t in zip(records, texts)], range(len(records)))


def diff(old: Any, new: Any) -> Diff:
    """The objects added, removed and changed from `old` to `new` (two `LTM`s)."""
    if not isinstance(old, lbconf.LTM) or not isinstance(new, lbconf.LTM):
        raise TypeError(f"diff() takes two LTMs, not {type(old).__name__} and "
                        f"{type(new).__name__}")
    # The dictionaries hold no cycles: the cyclic collector is paused while they are
    # made and compared.
    paused = gc.isenabled()
    gc.disable()
    try:
        changes: list[Change] = []
        for key, kind, _ in KINDS:
            a, b = getattr(old, key), getattr(new, key)
            # Records are compared by their JSON text, which holds every value their
            # dictionary holds and costs a tenth as much to make; only records that
            # differ become dictionaries.
            a_json = [r.to_json() for r in a]
            b_json = [r.to_json() for r in b]
            before, after = indexed(kind, a, a_json), indexed(kind, b, b_json)
            found = []
            for k, i in before.items():
                j = after.get(k)
                if j is None:
                    found.append(Change("removed", kind, show_path(k), old=a[i].to_dict()))
                elif a_json[i] != b_json[j]:
                    d, e = a[i].to_dict(), b[j].to_dict()
                    fields = record_fields(kind, d, e)
                    if fields:
                        found.append(Change("changed", kind, show_path(k), old=d, new=e,
                                            fields=fields))
            for k, j in after.items():
                if k not in before:
                    found.append(Change("added", kind, show_path(k), new=b[j].to_dict()))
            found.sort(key=lambda c: c.path)
            changes.extend(found)
    finally:
        if paused:
            gc.enable()
    return Diff(changes)


def show_path(key: Any) -> str:
    if isinstance(key, str):
        return key
    path, n = key
    return f"{path} ({n + 1})"
