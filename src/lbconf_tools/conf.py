"""Configuration text out again: `to_conf(obj)` writes an `LTM` or one block record
(`Virtual`, `Pool`, `SnatPool`, `partition`) as the blocks that lbconf reads.

    >>> import lbconf
    >>> pool = lbconf.Pool("ltm pool /Tenant1/web { members { "
    ...                    "/Tenant1/10.0.0.1:80 { address 10.0.0.1 } } }")
    >>> print(to_conf(pool), end="")
    ltm pool /Tenant1/web {
        members {
            /Tenant1/10.0.0.1:80 {
                address 10.0.0.1
            }
        }
    }

The layout is the device's own: a header line per block, four spaces of indentation
per level, one line per value with the value as written (text values keep their
double quotes, as the readers keep them), `members`, `profiles`, `rules`, `vlans`,
`policies` and `security-log-profiles` as nested blocks with one entry per line,
`source-address-translation` and `fqdn` as blocks of pairs, and `disabled` and
`vlans-enabled` as bare words.  Attributes are written in alphabetical order; values
at their neutral value (those the writers of the other formats leave out) are not
written.

Whatever `to_conf` returns reads back to the same records: the text is read again
before it is handed out (`LTM(text)`, or the block's own constructor), and when the
records read back differ, `to_conf` raises ValueError naming the record and the field
whose value no configuration text carries back (a line break outside a quoted text,
a blank value where a line needs one, a name that is no object path, ...).  Writing
is done from `to_dict()`, one call into the extension for the whole configuration.
"""
from __future__ import annotations

import ast
import gc
import json
import re
from typing import Any, Callable

import lbconf

__all__ = ["to_conf"]

I1, I2, I3, I4 = "    ", "        ", "            ", "                "

# A list entry that the list reader takes as one bare word: no whitespace, no closing
# brace, and no double quote at its start (a leading quote may pair with a later one).
BARE_ITEM = re.compile(r'[^\s}"][^\s}]*\Z')
# A list entry that reads back from inside double quotes (which the reader drops).
QUOTABLE_ITEM = re.compile(r'[^"\r\n]+\Z')


def list_item(item: str) -> str:
    if BARE_ITEM.match(item) or not QUOTABLE_ITEM.match(item):
        return item  # verbatim; the read-back check refuses what does not survive
    return f'"{item}"'


# Lists of bare entries as written one per line under the indentation given.
BARE_LINES = {indent: re.compile(rf'[^\s}}"][^\s}}]*(?:\n{indent}[^\s}}"][^\s}}]*)*\Z')
              for indent in ("    ", "        ")}


def list_block(key: str, items: list[str], indent: str) -> str:
    """`key {` with one entry per line, then `}`."""
    sep = "\n" + indent + I1
    joined = sep.join(items)
    if not BARE_LINES[indent + I1].match(joined):
        joined = sep.join(map(list_item, items))
    return f"{indent}{key} {{{sep}{joined}\n{indent}}}\n"


# ---------------------------------------------------------------------------
# One writer per block kind, each from the record's dictionary (the keys are the
# configuration's own words).

def partition_text(d: dict[str, Any], out: list[str]) -> None:
    lines = []
    rd = d.get("default-route-domain", 0)
    if rd:
        lines.append(f"    default-route-domain {rd}\n")
    if "description" in d:
        lines.append(f"    description {d['description']}\n")
    if lines:
        out.append(f"auth partition {d['name']} {{\n{''.join(lines)}}}\n")
    else:
        out.append(f"auth partition {d['name']} {{ }}\n")


# Pools, their members and virtual servers are written by functions compiled once per
# shape of their dictionaries (the keys present, in order): the body of such a function
# is one f-string of the record's lines, with no test of which keys are there (on the
# pools of the benchmark configuration about 1.4 times faster than testing every key of
# every record).

class Shapes(dict):  # type: ignore[type-arg]
    """Writers by shape, compiled when a shape is first seen."""

    def __init__(self, make: Callable[[tuple[str, ...]], Callable[..., str]]) -> None:
        super().__init__()
        self.make = make

    def __missing__(self, shape: tuple[str, ...]) -> Callable[..., str]:
        fn = self[shape] = self.make(shape)
        return fn


def compiled(args: str, pieces: list[str]) -> Callable[..., str]:
    """A function of `args` returning the concatenation of `pieces`: string literals
    (as repr writes them) and expressions, compiled into one f-string."""
    namespace: dict[str, Any] = {
        "NL": "\n", "I1": I1, "fqdn_text": fqdn_text, "list_block": list_block,
        "profiles_text": profiles_text, "policies_text": policies_text, "snat_text": snat_text,
        "members_text": members_text}
    body = []
    for piece in pieces:
        if piece[0] in "'\"":
            text = ast.literal_eval(piece)
            body.append(text.replace("\\", "\\\\").replace("{", "{{").replace("}", "}}")
                        .replace("\n", "\\n").replace('"', '\\"'))
        else:
            body.append("{" + piece + "}")
    exec(f'def fn({args}):\n    return f"{"".join(body)}"\n', namespace)
    fn: Callable[..., str] = namespace["fn"]
    return fn


def line(indent: str, word: str, value: str) -> list[str]:
    """Expressions for `indent word value` and the line end."""
    return [repr(f"{indent}{word} "), value, repr("\n")]


def fqdn_text(fqdn: dict[str, Any]) -> str:
    lines = [f"{I3}fqdn {{\n"]
    if fqdn.get("autopopulate"):
        lines.append(f"{I4}autopopulate {fqdn['autopopulate']}\n")
    if fqdn.get("name"):
        lines.append(f"{I4}name {fqdn['name']}\n")
    lines.append(f"{I3}}}\n")
    return "".join(lines)


def member_writer(shape: tuple[str, ...]) -> Callable[..., str]:
    """A member from its name on (the caller writes the indentation and partition)."""
    pieces = ["m['name']", repr(" {\n")]
    if "destination" in shape:
        if "fqdn" in shape:
            # A member without an address line takes its FQDN name as its destination.
            pieces.append(f"('' if m['fqdn'].get('name') == m['destination'] else "
                          f"{I3 + 'address '!r} + m['destination'] + NL)")
        else:
            pieces += line(I3, "address", "m['destination']")
    if "fqdn" in shape:
        pieces.append("fqdn_text(m['fqdn'])")
    for key in ("monitor", "priority-group", "ratio", "session", "state"):
        if key in shape:
            pieces += line(I3, key, f"m[{key!r}]")
    pieces.append(repr(f"{I2}}}\n"))
    return compiled("m", pieces)


MEMBERS = Shapes(member_writer)


def members_text(members: list[dict[str, Any]], prefix: str) -> str:
    sep = I2 + prefix
    return f"{I1}members {{\n{sep}{sep.join([MEMBERS[tuple(m)](m) for m in members])}{I1}}}\n"


def pool_writer(shape: tuple[str, ...]) -> Callable[..., str]:
    partition = "d['partition']" if "partition" in shape else repr("Common")
    head = ["'ltm pool /'", partition, "'/'", "d['name']"]
    if not set(shape) - {"name", "partition"}:
        return compiled("d", head + [repr(" { }\n")])
    pieces = head + [repr(" {\n")]
    for key in ("description", "load-balancing-mode"):
        if key in shape:
            pieces += line(I1, key, f"d[{key!r}]")
    if "members" in shape:
        pieces.append(f"(members_text(d['members'], '/' + {partition} + '/') "
                      "if d['members'] else '')")
    for key in ("min-active-members", "monitor"):
        if key in shape:
            pieces += line(I1, key, f"d[{key!r}]")
    pieces.append(repr("}\n"))
    return compiled("d", pieces)


POOLS = Shapes(pool_writer)


def pool_text(d: dict[str, Any], out: list[str]) -> None:
    out.append(POOLS[tuple(d)](d))


def snat_pool_text(d: dict[str, Any], out: list[str]) -> None:
    body = []
    if d["members"]:
        body.append(list_block("members", d["members"], I1))
    if d.get("partition"):
        body.append(f"{I1}partition {d['partition']}\n")
    if body:
        out.append(f"ltm snatpool {d['name']} {{\n{''.join(body)}}}\n")
    else:
        out.append(f"ltm snatpool {d['name']} {{ }}\n")


# Virtual server attributes in the order written, with how each is written: a value
# line, a flag word, a list, or a writer of its own.
def profiles_text(profiles: list[dict[str, Any]]) -> str:
    return "".join([f"{I1}profiles {{\n",
                    *[f"{I2}{p['name']} {{ }}\n" if len(p) == 1 else
                      f"{I2}{p['name']} {{\n{I3}context {p['context']}\n{I2}}}\n" for p in profiles],
                    f"{I1}}}\n"])


def policies_text(policies: list[Any]) -> str:
    return "".join([f"{I1}policies {{\n", *(f"{I2}{p[0]} {{ }}\n" for p in policies), f"{I1}}}\n"])


SNAT_HEAD, SNAT_POOL, SNAT_TYPE, SNAT_END = (f"{I1}source-address-translation {{\n", f"{I2}pool ",
                                            f"{I2}type ", f"{I1}}}\n")


def snat_text(snat: dict[str, Any]) -> str:
    pool, type_ = snat.get("pool"), snat.get("type")
    return (SNAT_HEAD + (SNAT_POOL + pool + "\n" if pool else "")
            + (SNAT_TYPE + type_ + "\n" if type_ else "") + SNAT_END)


VALUE, TEXT, FLAG, LIST, OWN = range(5)
VIRTUAL_LAYOUT: tuple[tuple[str, str, int, Callable[[Any], str] | None], ...] = (
    # (dictionary key, configuration word, how, own writer)
    ("creation-time", "creation-time", VALUE, None),
    ("description", "description", VALUE, None),
    ("destination", "destination", TEXT, None),
    ("disabled", "disabled", FLAG, None),
    ("fw_enforced_policy", "fw-enforced-policy", VALUE, None),
    ("ip-protocol", "ip-protocol", TEXT, None),
    ("last-modified-time", "last-modified-time", VALUE, None),
    ("mask", "mask", TEXT, None),
    ("partition", "partition", VALUE, None),
    ("policies", "policies", OWN, policies_text),
    ("pool", "pool", VALUE, None),
    ("profiles", "profiles", OWN, profiles_text),
    ("rules", "rules", LIST, None),
    ("security_log_profiles", "security-log-profiles", LIST, None),
    ("source", "source", TEXT, None),
    ("source-address-translation", "source-address-translation", OWN, snat_text),
    ("translate_address", "translate-address", TEXT, None),
    ("translate_port", "translate-port", TEXT, None),
    ("vlans", "vlans", LIST, None),
    ("vlans_enabled", "vlans-enabled", FLAG, None),
)


def virtual_writer(shape: tuple[str, ...]) -> Callable[..., str]:
    pieces = ["'ltm virtual '", "d['name']", repr(" {\n")]
    for key, word, how, own in VIRTUAL_LAYOUT:
        if key not in shape:
            continue
        value = f"d[{key!r}]"
        if how == TEXT:  # written always, blank when unset: a blank value has no line
            pieces.append(f"({repr(f'{I1}{word} ')} + {value} + NL if {value} else '')")
        elif how == VALUE:
            pieces += line(I1, word, value)
        elif how == FLAG:
            pieces.append(f"({repr(f'{I1}{word}')} + NL if {value} else '')")
        elif how == LIST:
            pieces.append(f"list_block({word!r}, {value}, I1)")
        else:
            pieces.append(f"{own.__name__}({value})")  # type: ignore[union-attr]
    pieces.append(repr("}\n"))
    return compiled("d", pieces)


VIRTUALS = Shapes(virtual_writer)


def virtual_text(d: dict[str, Any], out: list[str]) -> None:
    text = VIRTUALS[tuple(d)](d)
    # A body with no line at all is written as the device writes empty blocks.
    out.append(text[:-3] + " }\n" if len(text) == len(d["name"]) + 17 else text)


# ---------------------------------------------------------------------------
# Refusals: which record and field did not read back, and why.

LISTS = (("partitions", "partition", partition_text),
         ("pools", "Pool", pool_text),
         ("snat_pools", "SnatPool", snat_pool_text),
         ("virtual_servers", "Virtual", virtual_text))


def record_label(kind: str, d: dict[str, Any]) -> str:
    name = d.get("name", "")
    if kind == "Pool":
        name = f"/{d.get('partition', 'Common')}/{name}"
    return f"{kind} {name!r}"


def why_not(value: Any) -> str:
    """What keeps a value from being written as configuration text, where it is plain
    to see; else ''."""
    if isinstance(value, str):
        if value == "":
            return "an empty value has no configuration line"
        if "\n" in value or "\r" in value:
            return "it holds a line break, which ends the line it is written on"
        if value.startswith('"') and '"' not in value[1:]:
            return ("it opens a quoted text that does not close on its line, which runs on "
                    "into the lines after it")
        if value.strip() == "":
            return "a blank value has no configuration line"
        if value != value.strip():
            return "blanks around it are not part of a value that is read back"
    if isinstance(value, (list, tuple)):
        for item in value:
            reason = why_not(item)
            if reason:
                return reason
    if isinstance(value, dict):
        for item in value.values():
            reason = why_not(item)
            if reason:
                return reason
    return ""


# A block read after the one under test: its last line holds a lone double quote that
# ends a word, which closes a quoted text left open above it.  A value that opens a
# text spanning lines and does not close it in its own block would run on into the
# blocks after it; with this block after it, it runs on into this one and is caught.
TRAP = 'ltm node /Common/to-conf-trap {\n    description trap"\n}\n'

KIND_LIST = {kind: key for key, kind, _ in LISTS}
WRITERS = {kind: writer for _, kind, writer in LISTS}


def attempt(kind: str, d: dict[str, Any]) -> tuple[bool, dict[str, Any] | None]:
    """Whether the record `d` (a dictionary) is read back the same, with its text
    followed by TRAP; and what was read back (None: no record)."""
    # The record class of each kind is the lbconf attribute of that name.
    expected = getattr(lbconf, kind).from_json(json.dumps(d)).to_dict()
    out: list[str] = []
    WRITERS[kind](expected, out)
    try:
        records = lbconf.LTM("".join(out) + TRAP).to_dict()[KIND_LIST[kind]]
    except RuntimeError:
        return False, None
    back = records[0] if records else None
    if kind == "partition" and back is not None and len(records) == 1 and back["name"] == "Common" \
            and expected["name"] != "Common":
        back = None  # the partition the reader adds when the text has none
    return back == expected, back


def refused(label: str, field: str, value: Any, back: Any, read: bool) -> ValueError:
    reason = why_not(value) or (
        ("it is left out when the text is read back" if back is None else
         f"it reads back as {back!r}") if read else "the block is then not read back")
    return ValueError(f"{label}: field {field!r} = {value!r} cannot be written as "
                      f"configuration text: {reason}")


def culprit(kind: str, d: dict[str, Any]) -> ValueError | None:
    """The error naming the field of record `d` that keeps it from reading back, found
    by writing the record with its fields added one by one; None when it reads back."""
    if attempt(kind, d)[0]:
        return None
    label = record_label(kind, d)
    base: dict[str, Any] = {"name": d["name"]}
    if kind == "Virtual":
        # A virtual server block needs a line: the flag gives one that always reads back.
        base.update({"destination": "", "ip-protocol": "", "mask": "", "disabled": True})
    ok, back = attempt(kind, base)
    if not ok:
        return refused(label, "name", d["name"], back and back.get("name"), back is not None)
    so_far = dict(base)
    for key in d:
        if key == "name":
            continue
        if kind == "Pool" and key == "members":
            members: list[dict[str, Any]] = []
            for i, m in enumerate(d["members"]):
                where = f"{label}: member {i} ({m['name']!r})"
                member: dict[str, Any] = {"name": m["name"], "destination": "none"}
                for mkey in m:
                    member[mkey] = m[mkey]
                    ok, back = attempt(kind, {**so_far, "members": members + [member]})
                    if not ok:
                        read = back is not None and len(back.get("members", [])) > len(members)
                        got = back["members"][-1].get(mkey) if read else None  # type: ignore[index]
                        return refused(where, mkey, m[mkey], got, read)
                if not attempt(kind, {**so_far, "members": members + [m]})[0]:
                    return ValueError(f"{where}: field 'destination' = {m.get('destination', '')!r} "
                                      "cannot be written as configuration text: a member without "
                                      "an address reads back with the destination 'none'")
                members.append(m)
        so_far[key] = d[key]
        ok, back = attempt(kind, so_far)
        if not ok:
            return refused(label, key, d[key], back and back.get(key), back is not None)
    out: list[str] = []
    WRITERS[kind](d, out)
    if kind == "Virtual" and out[0].count("\n") == 1:  # the block has no line
        return ValueError(f"{label}: fields 'destination', 'ip-protocol' and 'mask' are empty "
                          "and nothing else is set: a virtual server block without lines is "
                          "not read")
    return None


def first_difference(kind: str, d: dict[str, Any]) -> ValueError:
    return culprit(kind, d) or ValueError(
        f"{record_label(kind, d)} cannot be written as configuration text: it reads back "
        "differently")


def refusal(ltm_dict: dict[str, Any], back: dict[str, Any] | None,
            keys: tuple[str, ...]) -> ValueError:
    """The error for a configuration whose text did not read back the same: the first
    record, list by list in the order written, that does not read back on its own."""
    for key, kind, _ in LISTS:
        if key not in keys:
            continue
        records = ltm_dict[key]
        got = back[key] if back is not None else []
        for i, d in enumerate(records):
            if back is not None and i < len(got) and got[i] == d:
                continue
            # This record, or one written before it, changed: find the one that does
            # not read back on its own.
            for e in records[i:]:
                error = culprit(kind, e)
                if error is not None:
                    return error
            if back is None:
                break
            return ValueError(f"{record_label(kind, d)} cannot be written as configuration "
                              f"text: it reads back differently among the other blocks")
        if back is not None and len(got) > len(records):
            return ValueError(f"LTM: field {key!r}: the text reads back with more records")
    return ValueError("LTM cannot be written as configuration text: it does not read back the same")


# ---------------------------------------------------------------------------

ALL_LISTS = tuple(key for key, _, _ in LISTS)


def ltm_conf(ltm: Any, keys: tuple[str, ...] = ALL_LISTS) -> str:
    """The blocks of the configuration's lists `keys` (all of them by default), read
    back before they are handed out: those lists must read back the same."""
    # The dictionaries hold no cycles: the cyclic collector, which would walk them
    # again and again while they are made, is paused meanwhile.
    paused = gc.isenabled()
    gc.disable()
    try:
        d = ltm.to_dict()
        out: list[str] = []
        for key, _, writer in LISTS:
            if key in keys:
                for record in d[key]:
                    writer(record, out)
        text = "".join(out)
    finally:
        if paused:
            gc.enable()
    if "partitions" in keys and not any(p["name"] == "Common" for p in d["partitions"]):
        raise ValueError("LTM: field 'partitions' has no partition named 'Common': "
                         "configuration text without one reads back with one added")
    try:
        back = lbconf.LTM(text)
    except RuntimeError:
        raise refusal(d, None, keys) from None
    if keys == ALL_LISTS:
        if back.to_json() == ltm.to_json():
            return text
        raise refusal(d, back.to_dict(), keys)
    back_dict = back.to_dict()
    if all(back_dict[key] == d[key] for key in keys):
        return text
    raise refusal(d, back_dict, keys)


def to_conf(obj: Any) -> str:
    """Configuration text for an `LTM` or one `Virtual`, `Pool`, `SnatPool` or
    `partition` record, which reads back to the same records.  Raises ValueError,
    naming the record and field, for a value that no configuration text carries back,
    and TypeError for any other object."""
    if isinstance(obj, lbconf.LTM):
        return ltm_conf(obj)
    for cls, kind, writer in ((lbconf.Pool, "Pool", pool_text),
                              (lbconf.Virtual, "Virtual", virtual_text),
                              (lbconf.SnatPool, "SnatPool", snat_pool_text),
                              (lbconf.partition, "partition", partition_text)):
        if isinstance(obj, cls):
            d = obj.to_dict()
            out: list[str] = []
            writer(d, out)
            text = "".join(out)
            try:
                same = cls(text).to_json() == obj.to_json()
            except RuntimeError:
                same = False
            if not same:
                raise first_difference(kind, d)
            return text
    raise TypeError(f"to_conf() takes an LTM, Virtual, Pool, SnatPool or partition, "
                    f"not {type(obj).__name__}")
