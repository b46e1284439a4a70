"""Configuration text out again: `to_conf(obj)` writes an `LTM` or one block record
(`Virtual`, `Pool`, `SnatPool`, `partition`) as the blocks that lbconf reads.

    >>> import lbconf
    >>> pool = lbconf.Pool("ltm pool /Tenant1/web { members { /Tenant1/10.0.0.1:80 { address 10.0.0.1 } } }")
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

import gc
import re
from typing import Any, Callable

import lbconf

__all__ = ["to_conf"]

I1, I2, I3, I4 = "    ", "        ", "            ", "                "

# A list entry that the list reader takes as one bare word: no whitespace, no closing
# brace, and no double quote at its start (a leading quote may pair with a later one).
BARE_ITEMS = re.compile(r'[^\s}"][^\s}]*(?:\n[^\s}"][^\s}]*)*\Z')
BARE_ITEM = re.compile(r'[^\s}"][^\s}]*\Z')
# A list entry that reads back from inside double quotes (which the reader drops).
QUOTABLE_ITEM = re.compile(r'[^"\r\n]+\Z')


def list_item(item: str) -> str:
    if BARE_ITEM.match(item) or not QUOTABLE_ITEM.match(item):
        return item  # verbatim; the read-back check refuses what does not survive
    return f'"{item}"'


def list_block(key: str, items: list[str], indent: str) -> str:
    """`key {` with one entry per line, then `}`."""
    inner = indent + I1
    if BARE_ITEMS.match("\n".join(items)):
        joined = ("\n" + inner).join(items)
    else:
        joined = ("\n" + inner).join(map(list_item, items))
    return f"{indent}{key} {{\n{inner}{joined}\n{indent}}}\n"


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


def member_text(m: dict[str, Any], prefix: str, out: list[str]) -> None:
    if len(m) == 2 and "destination" in m:  # the common member: a name and an address
        out.append(f"{I2}{prefix}{m['name']} {{\n{I3}address {m['destination']}\n{I2}}}\n")
        return
    out.append(f"{I2}{prefix}{m['name']} {{\n")
    g = m.get
    fqdn = g("fqdn")
    # A member without an address line takes its FQDN name as its destination.
    if "destination" in m and (fqdn is None or fqdn.get("name") != m["destination"]):
        out.append(f"{I3}address {m['destination']}\n")
    if fqdn is not None:
        out.append(f"{I3}fqdn {{\n")
        if fqdn.get("autopopulate"):
            out.append(f"{I4}autopopulate {fqdn['autopopulate']}\n")
        if fqdn.get("name"):
            out.append(f"{I4}name {fqdn['name']}\n")
        out.append(f"{I3}}}\n")
    for key in ("monitor", "priority-group", "ratio", "session", "state"):
        value = g(key)
        if value is not None:
            out.append(f"{I3}{key} {value}\n")
    out.append(f"{I2}}}\n")


def pool_text(d: dict[str, Any], out: list[str]) -> None:
    partition = d.get("partition", "Common")
    prefix = f"/{partition}/"
    out.append(f"ltm pool {prefix}{d['name']} {{\n")
    start = len(out)
    g = d.get
    for key in ("description", "load-balancing-mode"):
        value = g(key)
        if value is not None:
            out.append(f"{I1}{key} {value}\n")
    members = g("members")
    if members:
        out.append(f"{I1}members {{\n")
        for m in members:
            member_text(m, prefix, out)
        out.append(f"{I1}}}\n")
    for key in ("min-active-members", "monitor"):
        value = g(key)
        if value is not None:
            out.append(f"{I1}{key} {value}\n")
    if len(out) == start:
        out[-1] = out[-1][:-1] + " }\n"
    else:
        out.append("}\n")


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
    lines = [f"{I1}profiles {{\n"]
    for p in profiles:
        if "context" in p:
            lines.append(f"{I2}{p['name']} {{\n{I3}context {p['context']}\n{I2}}}\n")
        else:
            lines.append(f"{I2}{p['name']} {{ }}\n")
    lines.append(f"{I1}}}\n")
    return "".join(lines)


def policies_text(policies: list[Any]) -> str:
    return "".join([f"{I1}policies {{\n", *(f"{I2}{p[0]} {{ }}\n" for p in policies), f"{I1}}}\n"])


def snat_text(snat: dict[str, Any]) -> str:
    lines = [f"{I1}source-address-translation {{\n"]
    if snat.get("pool"):
        lines.append(f"{I2}pool {snat['pool']}\n")
    if snat.get("type"):
        lines.append(f"{I2}type {snat['type']}\n")
    lines.append(f"{I1}}}\n")
    return "".join(lines)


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


def virtual_text(d: dict[str, Any], out: list[str]) -> None:
    out.append(f"ltm virtual {d['name']} {{\n")
    start = len(out)
    g = d.get
    for key, word, how, own in VIRTUAL_LAYOUT:
        value = g(key)
        if value is None:
            continue
        if how == TEXT:
            if value:  # written always, blank when unset: a blank value has no line
                out.append(f"{I1}{word} {value}\n")
        elif how == VALUE:
            out.append(f"{I1}{word} {value}\n")
        elif how == FLAG:
            if value:
                out.append(f"{I1}{word}\n")
        elif how == LIST:
            out.append(list_block(word, value, I1))
        else:
            out.append(own(value))  # type: ignore[misc]
    if len(out) == start:
        out[-1] = out[-1][:-1] + " }\n"
    else:
        out.append("}\n")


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
    return f"{kind} {name!r}" if name else kind


def why_not(value: Any) -> str:
    """What keeps a value from being written as configuration text, where it is plain
    to see; else ''."""
    if isinstance(value, str):
        if value == "":
            return "an empty value has no configuration line"
        if "\n" in value or "\r" in value:
            return "it holds a line break, which ends the line it is written on"
        if value != value.strip():
            return "blanks around it are not part of a value that is read back"
        if value.strip() == "":
            return "a blank value has no configuration line"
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


def first_difference(kind: str, old: dict[str, Any], new: dict[str, Any] | None) -> ValueError:
    label = record_label(kind, old)
    if new is None:
        return ValueError(f"{label} cannot be written as configuration text: the text "
                          f"written for it is not read back as a {kind} block")
    keys = list(old) + [k for k in new if k not in old]
    for key in keys:
        a, b = old.get(key), new.get(key)
        if a == b:
            continue
        if key == "members" and kind == "Pool" and isinstance(a, list) and isinstance(b, list):
            for i, m in enumerate(a):
                if i >= len(b) or m != b[i]:
                    mkeys = list(m) + ([k for k in b[i] if k not in m] if i < len(b) else [])
                    field = next((k for k in mkeys if i >= len(b) or m.get(k) != b[i].get(k)),
                                 "name")
                    value = m.get(field)
                    reason = why_not(value) or (
                        f"it reads back as {b[i].get(field)!r}" if i < len(b) else "it is not read back")
                    return ValueError(f"{label}: member {i} ({m.get('name', '')!r}) field "
                                      f"{field!r} = {value!r} cannot be written as configuration "
                                      f"text: {reason}")
        reason = why_not(a) or (f"it reads back as {b!r}" if b is not None else
                                "it is not read back")
        return ValueError(f"{label}: field {key!r} = {a!r} cannot be written as "
                          f"configuration text: {reason}")
    return ValueError(f"{label} cannot be written as configuration text")


def read_back(kind: str, d: dict[str, Any], writer: Callable[[dict[str, Any], list[str]], None],
              reader: Callable[[str], Any]) -> dict[str, Any] | None:
    out: list[str] = []
    writer(d, out)
    try:
        return reader("".join(out)).to_dict()  # type: ignore[no-any-return]
    except RuntimeError:
        return None


def refusal(ltm_dict: dict[str, Any], back: dict[str, Any] | None) -> ValueError:
    """The error for a configuration whose text did not read back the same: the first
    record that differs, found list by list in the order written."""
    readers = {"partition": lbconf.partition, "Pool": lbconf.Pool,
               "SnatPool": lbconf.SnatPool, "Virtual": lbconf.Virtual}
    for key, kind, writer in LISTS:
        records = ltm_dict[key]
        got = back[key] if back is not None else []
        for i, d in enumerate(records):
            if back is not None and i < len(got) and got[i] == d:
                continue
            # This record, or one written before it, changed: find it by reading
            # each record on its own from here on.
            for e in records[i:]:
                alone = read_back(kind, e, writer, readers[kind])
                if alone != e:
                    return first_difference(kind, e, alone)
            if back is None:
                break
            return ValueError(f"{record_label(kind, d)} cannot be written as configuration "
                              f"text: it reads back differently among the other blocks")
        if back is not None and len(got) > len(records):
            if key == "partitions" and len(got) == len(records) + 1 and got[-1]["name"] == "Common":
                return ValueError("LTM: field 'partitions' has no partition named 'Common': "
                                  "configuration text without one reads back with one added")
            return ValueError(f"LTM: field {key!r}: the text reads back with more records")
    return ValueError("LTM cannot be written as configuration text: it does not read back the same")


# ---------------------------------------------------------------------------

def ltm_text(d: dict[str, Any]) -> str:
    out: list[str] = []
    for key, _, writer in LISTS:
        for record in d[key]:
            writer(record, out)
    return "".join(out)


def to_conf(obj: Any) -> str:
    """Configuration text for an `LTM` or one `Virtual`, `Pool`, `SnatPool` or
    `partition` record, which reads back to the same records.  Raises ValueError,
    naming the record and field, for a value that no configuration text carries back,
    and TypeError for any other object."""
    if isinstance(obj, lbconf.LTM):
        # The dictionaries hold no cycles: the cyclic collector, which would walk
        # them again and again while they are made, is paused meanwhile.
        paused = gc.isenabled()
        gc.disable()
        try:
            d = obj.to_dict()
            text = ltm_text(d)
        finally:
            if paused:
                gc.enable()
        if not any(p["name"] == "Common" for p in d["partitions"]):
            raise ValueError("LTM: field 'partitions' has no partition named 'Common': "
                             "configuration text without one reads back with one added")
        try:
            back = lbconf.LTM(text)
        except RuntimeError:
            raise refusal(d, None) from None
        if back.to_json() != obj.to_json():
            raise refusal(d, back.to_dict())
        return text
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
                raise first_difference(kind, d, None) from None
            if not same:
                raise first_difference(kind, d, cls(text).to_dict())
            return text
    raise TypeError(f"to_conf() takes an LTM, Virtual, Pool, SnatPool or partition, "
                    f"not {type(obj).__name__}")
