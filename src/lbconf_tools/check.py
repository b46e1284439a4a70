"""What a configuration text holds that did not become a record.

`LTM(text)` steps over every block its grammars reject, so a text can read "fine"
while blocks are missing.  `check` finds the candidate block headers itself (lines that
begin with `auth partition`, `ltm pool`, `ltm virtual` or `ltm snatpool`), matches the
records `LTM` produced to them by full path and text order, and reports each header
without a record with the error of that block's own constructor.  It also reports a
text that ends inside a block, a text without any block, references from virtual
servers to pools, SNAT pools and profiles that the configuration does not hold, and
objects defined twice.
"""
from __future__ import annotations

import bisect
import re
from dataclasses import dataclass, field
from typing import Any, Callable

import lbconf

__all__ = ["Finding", "Report", "check", "FINDING_KINDS"]

# What a finding is about.  Every kind but the last two means text that gave no record.
FINDING_KINDS = (
    "unreadable",  # LTM(text) raised: nothing was read
    "not_read",    # a block header without a record
    "cut_off",     # the text ends inside a block
    "no_blocks",   # the text holds no configuration block at all
    "dangling",    # a reference to an object the configuration does not hold
    "duplicate",   # an object defined more than once
)
DROPPED_KINDS = frozenset(FINDING_KINDS[:4])

BOM = "\ufeff"

# Block headers at the start of a line, with the object path (quoted or one word).  A
# leading newline instead of `^` in multi-line mode lets the regex engine search for
# a literal prefix, several times faster on large texts; one pattern for all kinds
# reads the text once.
_HEADER = r'(ltm (?:pool|virtual|snatpool|profile [\w-]+)|auth partition)[ \t]+("[^"\n]*"|[^\s{}]*)'
_HEADER_AFTER_NEWLINE = re.compile("\n" + _HEADER)
_HEADER_AT_START = re.compile(_HEADER)
# Any block header: words at the start of a line, then an opening brace.  A TOML
# `key = "{..."` or YAML `key: {...}` line is no header.
_ANY_BLOCK = re.compile(r'^[a-z][\w-]*(?:[ \t]+[^\s{}="]+)*[ \t]*\{', re.M)

# Header kinds as they appear in the text, and what the report calls them.
KIND_WORDS = {"partition": "auth partition", "pool": "ltm pool", "virtual": "ltm virtual",
              "snatpool": "ltm snatpool"}
NOUNS = {"partition": "partition", "pool": "pool", "virtual": "virtual server",
         "snatpool": "SNAT pool"}


@dataclass(frozen=True)
class Finding:
    """One thing reported by `check`.

    kind: one of FINDING_KINDS.  line: the 1-based line of the block the finding is
    about (0 when it is about the whole text).  header: that block's header as
    written up to its opening brace (`ltm pool /Common/web`), "" for the whole text.
    message: what is wrong, for people.
    """

    kind: str
    line: int
    header: str
    message: str

    def to_dict(self) -> dict[str, Any]:
        return {"kind": self.kind, "line": self.line, "header": self.header,
                "message": self.message}

    def __str__(self) -> str:
        where = f"line {self.line}: " if self.line else ""
        what = f"{self.header}: " if self.header else ""
        return f"{where}{what}{self.message}"


@dataclass
class Report:
    """The result of `check`: findings in line order and what was read.

    `ok` is True when nothing is reported.  `records` counts the records read per
    list (partitions, virtual_servers, pools, snat_pools; the partition `Common`
    that LTM adds when the text has none is counted); `headers` counts the block
    headers found per list.
    """

    source: str | None = None
    findings: list[Finding] = field(default_factory=list)
    records: dict[str, int] = field(default_factory=dict)
    headers: dict[str, int] = field(default_factory=dict)

    @property
    def ok(self) -> bool:
        return not self.findings

    @property
    def dropped(self) -> list[Finding]:
        """The findings about text that gave no record (not references, not duplicates)."""
        return [f for f in self.findings if f.kind in DROPPED_KINDS]

    def to_dict(self) -> dict[str, Any]:
        return {"source": self.source, "ok": self.ok, "records": dict(self.records),
                "headers": dict(self.headers), "findings": [f.to_dict() for f in self.findings]}

    def to_text(self) -> str:
        """One line per finding, `SOURCE:LINE: header: message`, each ending in a newline."""
        name = self.source if self.source is not None else "<text>"
        out = []
        for f in self.findings:
            where = f"{name}:{f.line}:" if f.line else f"{name}:"
            what = f" {f.header}:" if f.header else ""
            out.append(f"{where}{what} {f.message}\n")
        return "".join(out)


# ---------------------------------------------------------------------------
# Paths

def unquote(word: str) -> str:
    return word[1:-1] if len(word) >= 2 and word[0] == word[-1] == '"' else word


def absolute(path: str, partition: str) -> str:
    """`path` as a full path: kept when it starts with "/", else put in `partition`."""
    return path if path.startswith("/") else f"/{partition}/{path}"


def partition_of(path: str) -> str:
    """The partition of a full path ("" for a relative one)."""
    if not path.startswith("/"):
        return ""
    end = path.find("/", 1)
    return path[1:end] if end > 0 else ""


def name_part(path: str) -> str:
    """The path without its partition: /T/app/web -> app/web; web -> web."""
    if not path.startswith("/"):
        return path
    end = path.find("/", 1)
    return path[end + 1:] if end > 0 else path[1:]


def folder_of(path: str) -> str:
    """The folder a full path's object lives in: /T/app/web -> /T/app; /T/web -> /T."""
    return path[:path.rfind("/")] if path.startswith("/") else ""


def virtual_partition(vs: Any) -> str:
    name = vs.name.val()
    return partition_of(name) or vs.partition or "Common"


def virtual_path(vs: Any) -> str:
    name = vs.name.val()
    return name if name.startswith("/") else f"/{vs.partition or 'Common'}/{name}"


def snat_pool_path(pool: Any) -> str:
    return absolute(pool.name.val(), pool.partition or "Common")


def reference_paths(ref: str, owner: str) -> tuple[str, ...]:
    """The full paths a reference written in the object `owner` (a full path) may mean:
    itself when absolute, else the name in the owner's folder or in its partition."""
    if ref.startswith("/"):
        return (ref,)
    return (f"{folder_of(owner)}/{ref}", f"/{partition_of(owner)}/{ref}")


# ---------------------------------------------------------------------------
# Headers and the text around them

@dataclass
class Headers:
    """The candidate block headers of one kind, in text order: each one's path as
    written and, once `locate` has run, its offset in the text."""

    kind: str
    paths: list[str] = field(default_factory=list)
    offsets: list[int] = field(default_factory=list)


KIND_OF_WORDS = {"ltm pool": "pool", "ltm virtual": "virtual", "ltm snatpool": "snatpool",
                 "auth partition": "partition"}


def scan_headers(body: str, with_offsets: bool) -> tuple[dict[str, Headers], set[str]]:
    """Every candidate header per kind, and the full paths of the profiles defined."""
    headers = {kind: Headers(kind) for kind in KIND_WORDS}
    first = _HEADER_AT_START.match(body)
    if not with_offsets:
        # findall is about twice as fast as finditer (no match objects).
        pairs = _HEADER_AFTER_NEWLINE.findall(body)
        if first:
            pairs.insert(0, (first.group(1), first.group(2)))
        for words, kind in KIND_OF_WORDS.items():
            paths = [path for w, path in pairs if w == words]
            headers[kind].paths = [unquote(p) for p in paths] if any(
                p.startswith('"') for p in paths) else paths
        profiles = {unquote(path) for w, path in pairs if w.startswith("ltm profile")}
        return headers, profiles
    found = [(m.start() + 1, m.group(1), m.group(2)) for m in _HEADER_AFTER_NEWLINE.finditer(body)]
    if first:
        found.insert(0, (0, first.group(1), first.group(2)))
    profiles = set()
    for offset, words, path in found:
        if words.startswith("ltm profile"):
            profiles.add(unquote(path))
            continue
        h = headers[KIND_OF_WORDS[words]]
        h.paths.append(unquote(path))
        h.offsets.append(offset)
    return headers, profiles


def header_text(body: str, offset: int) -> str:
    """The header line of the block at `offset`, up to its opening brace."""
    end = body.find("\n", offset)
    line = body[offset:] if end < 0 else body[offset:end]
    return line.split("{", 1)[0].strip()


class Lines:
    """1-based line numbers of offsets, asked for in any order."""

    def __init__(self, body: str) -> None:
        self.body = body
        self.known: list[tuple[int, int]] = [(0, 1)]  # (offset, line), sorted

    def __call__(self, offset: int) -> int:
        i = bisect.bisect_right(self.known, (offset, 1 << 62)) - 1
        start, line = self.known[i]
        line += self.body.count("\n", start, offset)
        self.known.insert(i + 1, (offset, line))
        return line


# ---------------------------------------------------------------------------
# Matching records to headers

def match(header_paths: list[str], record_paths: list[str]) -> list[int | None]:
    """For each record, the index of its header, or None when no header fits.

    Records come in text order, so each record takes the first unused header after
    the previous record's one whose path is the record's full path (absolute headers)
    or its path without the partition (relative headers).
    """
    if header_paths == record_paths:  # every block read, all headers with full paths
        return list(range(len(record_paths)))
    by_path: dict[str, list[int]] = {}
    by_name: dict[str, list[int]] = {}
    for i, path in enumerate(header_paths):
        if path.startswith("/"):
            by_path.setdefault(path, []).append(i)
        else:
            by_name.setdefault(path, []).append(i)
    out: list[int | None] = []
    after = 0
    for full in record_paths:
        best: int | None = None
        for table, key in ((by_path, full), (by_name, name_part(full))):
            candidates = table.get(key)
            if candidates:
                k = bisect.bisect_left(candidates, after)
                if k < len(candidates) and (best is None or candidates[k] < best):
                    best = candidates[k]
        out.append(best)
        if best is not None:
            after = best + 1
    return out


RECORD_LISTS = {"partition": "partitions", "pool": "pools", "virtual": "virtual_servers",
                "snatpool": "snat_pools"}


_COUNTS = re.compile(r"partitions: (\d+), virtual_servers: (\d+), pools: (\d+), snat_pools: (\d+)")


def pool_count(ltm: Any) -> int | None:
    """The number of pools, from the configuration's repr (reading `ltm.pools` copies
    every pool and member); None when the repr does not say."""
    found = _COUNTS.search(repr(ltm))
    return int(found.group(3)) if found else None


def record_paths(ltm: Any, virtual_servers: list[Any], headers: dict[str, Headers]
                 ) -> dict[str, list[str]]:
    """The full path of every record, per header kind, in list order.

    When there are as many pools as pool headers and every header names a full path,
    each header gave its pool (every record comes from a block), so the headers'
    paths are the pools' paths and the pools need not be copied out.
    """
    pool_headers = headers["pool"].paths
    if pool_count(ltm) == len(pool_headers) and all(p.startswith("/") for p in pool_headers):
        pools = list(pool_headers)
    else:
        pools = [p.get_full_path() for p in ltm.pools]
    return {
        "partition": [p.name for p in ltm.partitions],
        "pool": pools,
        "virtual": [virtual_path(v) for v in virtual_servers],
        "snatpool": [snat_pool_path(s) for s in ltm.snat_pools],
    }


def header_full_path(kind: str, path: str) -> str:
    if kind == "partition":
        return path
    return absolute(path, "Common")


# ---------------------------------------------------------------------------
# The reasons

CONSTRUCTORS: dict[str, Callable[[str], Any]] = {
    "partition": lbconf.partition, "pool": lbconf.Pool, "virtual": lbconf.Virtual,
    "snatpool": lbconf.SnatPool,
}


def constructor_error(kind: str, block: str) -> str | None:
    """The error of the block's own constructor, or None when it reads the block."""
    try:
        CONSTRUCTORS[kind](block)
    except (RuntimeError, ValueError, OverflowError) as e:
        return str(e)
    return None


def ends_inside_block(body: str) -> int | None:
    """The offset of the top-level block the text ends in, or None when it ends after
    a complete block.  Exports close every top-level block with a brace at the start of
    a line, and a block on one line ends with its closing brace; a text that ends in
    any other line was cut off."""
    end = len(body)
    while True:
        start = body.rfind("\n", 0, end) + 1
        line = body[start:end].strip()
        if line and not line.startswith("#"):
            break
        if start == 0:
            return None  # nothing but blank lines and comments
        end = start - 1
    if line.endswith("}") and (line == "}" or not body[start].isspace()):
        return None
    # The block began at the last header line after the last closing brace at the
    # start of a line (one-line blocks after that brace are complete).
    closing = body.rfind("\n}", 0, start)
    last = None
    for last in _ANY_BLOCK.finditer(body, closing + 1 if closing >= 0 else 0):
        pass
    return last.start() if last else None


def serialised_form(text: str) -> str | None:
    """Which of lbconf's own formats the text reads as, if any."""
    stripped = text.lstrip()
    readers: list[tuple[str, Callable[[str], Any]]] = []
    if stripped.startswith("{"):
        readers.append(("JSON", lbconf.LTM.from_json))
    readers += [("TOML", lbconf.LTM.from_toml), ("YAML", lbconf.LTM.from_yaml)]
    for name, reader in readers:
        try:
            reader(text)
        except (RuntimeError, ValueError, OverflowError):
            continue
        return name
    return None


# ---------------------------------------------------------------------------
# check

def check(text: str, source: str | None = None, ltm: Any = None) -> Report:
    """Report everything in a configuration text that was not read into a record.

    text: the configuration text, as given to `lbconf.LTM`.  source: a name for the
    report (a file name).  ltm: the result of `lbconf.LTM(text)` when the caller has
    it already (saves reading the text twice); `check` reads the text itself when it
    is None, and reports the error when that fails.

    Findings, in line order (see `Finding`, `FINDING_KINDS`):
      not_read   a top-level `auth partition`, `ltm pool`, `ltm virtual` or
                 `ltm snatpool` block that gave no record, with the error of the
                 block's own constructor (`Pool(block)`, ...), or a note that the
                 constructor reads it and the scan stepped over it;
      cut_off    the text ends inside a block;
      no_blocks  an empty text, or one without any block (naming lbconf's own JSON,
                 YAML or TOML when the text is one of those);
      unreadable `LTM(text)` raised (then every block that fails on its own is
                 reported as not_read too);
      dangling   a virtual server whose pool, SNAT pool or profile is not in the
                 configuration (profiles only outside /Common: the built-in profiles
                 live in /Common and are not listed in exports); a reference to a
                 block that is reported as not read is not reported again;
      duplicate  a partition, pool, virtual server or SNAT pool read twice.
    """
    if not isinstance(text, str):
        raise TypeError(f"check() needs the configuration as str, not {type(text).__name__}")
    body = text[1:] if text.startswith(BOM) else text
    report = Report(source)
    findings = report.findings
    unreadable = None
    if ltm is None:
        try:
            ltm = lbconf.LTM(text)
        except RuntimeError as e:
            unreadable = str(e)

    headers, profiles = scan_headers(body, with_offsets=False)
    report.headers = {RECORD_LISTS[k]: len(h.paths) for k, h in headers.items()}
    virtual_servers = ltm.virtual_servers if ltm is not None else []
    if ltm is not None:
        paths = record_paths(ltm, virtual_servers, headers)
    else:
        paths = {kind: [] for kind in KIND_WORDS}
    report.records = {RECORD_LISTS[k]: len(v) for k, v in paths.items()}
    matches = {kind: match(headers[kind].paths, paths[kind]) for kind in KIND_WORDS}

    unread = {kind: unmatched(len(headers[kind].paths), matches[kind]) for kind in KIND_WORDS}
    duplicates = {kind: duplicate_records(paths[kind], matches[kind]) for kind in KIND_WORDS}
    cut = ends_inside_block(body)
    if ltm is not None:
        dangling = dangling_references(virtual_servers, headers, paths, matches["virtual"],
                                       profiles, unread)
    else:
        dangling = []
    if not (unreadable or cut is not None or dangling or any(unread.values())
            or any(duplicates.values())):
        if not any(headers[k].paths for k in KIND_WORDS) and not _ANY_BLOCK.search(body):
            findings.append(no_blocks(body))
        return report

    # Something is reported: find where each header is.
    located, _ = scan_headers(body, with_offsets=True)
    line_of = Lines(body)
    all_offsets = sorted(o for h in located.values() for o in h.offsets)

    def block_at(offset: int) -> str:
        k = bisect.bisect_right(all_offsets, offset)
        end = all_offsets[k] if k < len(all_offsets) else len(body)
        return body[offset:end]

    # Where several headers share a path and some gave no record, order alone cannot
    # tell which: the ones whose own constructor fails are the ones not read.
    def fails(kind: str) -> Callable[[int], bool]:
        return lambda i: constructor_error(kind, block_at(located[kind].offsets[i])) is not None

    for kind in KIND_WORDS:
        if unread[kind] and rematch_same_paths(kind, headers[kind].paths, matches[kind],
                                               unread[kind], fails(kind)):
            unread[kind] = unmatched(len(headers[kind].paths), matches[kind])
            duplicates[kind] = duplicate_records(paths[kind], matches[kind])

    if unreadable:
        findings.append(Finding("unreadable", 0, "", f"the configuration cannot be read, no "
                                                     f"record was taken from it: {unreadable}"))
    cut_reported = False
    for kind in KIND_WORDS:
        offsets = located[kind].offsets
        for i in unread[kind]:
            offset = offsets[i]
            header = header_text(body, offset) or KIND_WORDS[kind]
            if offset == cut:
                cut_reported = True
                findings.append(Finding("cut_off", line_of(offset), header,
                                        "the text ends inside this block; it was not read"))
                continue
            error = constructor_error(kind, block_at(offset))
            if error is not None:
                findings.append(Finding("not_read", line_of(offset), header, f"not read: {error}"))
            elif not unreadable:
                findings.append(Finding("not_read", line_of(offset), header,
                                        "not read: the block reads on its own, but the scan of the "
                                        "whole text stepped over it (is a block before it left "
                                        "open?)"))
        for i, first in duplicates[kind]:
            offset, first_offset = offsets[i], offsets[first]
            findings.append(Finding("duplicate", line_of(offset), header_text(body, offset),
                                    f"{NOUNS[kind]} {header_full_path(kind, located[kind].paths[i])} "
                                    f"is defined again (first at line {line_of(first_offset)})"))
    if cut is not None and not cut_reported:
        findings.append(Finding("cut_off", line_of(cut), header_text(body, cut),
                                "the text ends inside this block"))
    for record, message in dangling:
        index = matches["virtual"][record]
        assert index is not None  # references are only checked for matched records
        offset = located["virtual"].offsets[index]
        findings.append(Finding("dangling", line_of(offset), header_text(body, offset), message))
    findings.sort(key=lambda f: (f.line, FINDING_KINDS.index(f.kind)))
    return report


def unmatched(count: int, matched: list[int | None]) -> list[int]:
    """The header indices that no record took, in order."""
    return sorted(set(range(count)) - {m for m in matched if m is not None})


def rematch_same_paths(kind: str, header_paths: list[str], matched: list[int | None],
                       unread: list[int], fails: Callable[[int], bool]) -> bool:
    """Moves records between headers of one path so that the headers left unread are
    those whose block fails on its own; True when anything moved."""
    groups: dict[str, list[int]] = {}
    for i, path in enumerate(header_paths):
        groups.setdefault(header_full_path(kind, path), []).append(i)
    unread_set = set(unread)
    moved = False
    for group in groups.values():
        left = [i for i in group if i in unread_set]
        if len(group) < 2 or not left:
            continue
        failing = [i for i in group if fails(i)]
        if len(failing) != len(left) or failing == left:
            continue
        members = set(group)
        good = [i for i in group if i not in failing]
        takers = [r for r, m in enumerate(matched) if m in members]
        for r, i in zip(takers, good):
            matched[r] = i
        moved = True
    return moved


def duplicate_records(paths: list[str], matched: list[int | None]) -> list[tuple[int, int]]:
    """(header index, header index of the first definition) of each record whose full
    path an earlier record already had."""
    first: dict[str, int] = {}
    out = []
    for path, index in zip(paths, matched):
        if index is None:
            continue
        if path in first:
            out.append((index, first[path]))
        else:
            first[path] = index
    return out


def dangling_references(virtual_servers: list[Any], headers: dict[str, Headers], paths: dict[str, list[str]],
                        matched: list[int | None], profiles: set[str],
                        unread: dict[str, list[int]]) -> list[tuple[int, str]]:
    """(virtual server record index, message) for each reference that no object of the
    configuration answers.  Objects whose block was found but not read count as
    present: that block is reported already."""
    def known(kind: str) -> set[str]:
        names = set(paths[kind])
        names.update(header_full_path(kind, headers[kind].paths[i]) for i in unread[kind])
        return names

    pools, snat_pools = known("pool"), known("snatpool")
    out: list[tuple[int, str]] = []
    for record, (vs, owner, index) in enumerate(zip(virtual_servers, paths["virtual"], matched)):
        if index is None:
            continue
        pool = vs.pool.val()
        if pool and pool not in pools and not any(p in pools for p in reference_paths(pool, owner)):
            out.append((record, f"pool {pool} is not in the configuration"))
        snat = vs.snat
        snat_pool = snat.pool
        if snat_pool and snat_pool not in snat_pools and snat.type_ in ("snat", "") and not any(
                p in snat_pools for p in reference_paths(snat_pool, owner)):
            out.append((record, f"SNAT pool {snat_pool} is not in the configuration"))
        for profile in vs.profiles:
            name = profile.name
            # A relative profile name and anything in /Common may be a built-in profile,
            # which exports do not list.
            if name in profiles or not name.startswith("/") or name.startswith("/Common/"):
                continue
            out.append((record, f"profile {name} is not in the configuration"))
    return out


def no_blocks(body: str) -> Finding:
    if not body.strip():
        return Finding("no_blocks", 0, "", "the text is empty: no configuration was read")
    form = serialised_form(body)
    if form:
        return Finding("no_blocks", 0, "", f"no configuration block found: the text is lbconf's "
                                           f"own {form} (read it with LTM.from_{form.lower()}, or "
                                           f"`lbconf convert --from {form.lower()}`)")
    return Finding("no_blocks", 0, "", "no configuration block found: this is not a "
                                       "configuration text")
