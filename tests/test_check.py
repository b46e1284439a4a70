"""check(): every block that gave no record is reported, and nothing else."""
import importlib.util
import pathlib
import random

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import lbconf
from lbconf_tools import Finding, check

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = (ROOT / "examples" / "sample.conf").read_text(encoding="utf-8")

_spec = importlib.util.spec_from_file_location("gen_config", ROOT / "bench" / "gen_config.py")
gen_config = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_config)


def found(text, **kw):
    return [(f.kind, f.line, f.header, f.message) for f in check(text, **kw).findings]


def test_the_sample_reads_whole():
    report = check(SAMPLE, "sample.conf")
    assert report.ok and report.findings == [] and report.to_text() == ""
    counts = {"partitions": 3, "virtual_servers": 13, "pools": 12, "snat_pools": 4}
    assert report.records == counts and report.headers == counts


POOL = "ltm pool /T/web {\n    monitor tcp\n}\n"


@pytest.mark.parametrize("text, expected", [
    # A header the grammar rejects: the block's own constructor says where.
    (POOL + "ltm pool /T/p junk {\n    monitor tcp\n}\n",
     [("not_read", 4, "ltm pool /T/p junk",
       'not read: Parsing Error: Error { input: "junk {\\n    monitor tcp\\n}\\n", code: Tag }')]),
    ("ltm virtual {\n    destination /T/10.0.0.1:80\n}\n" + POOL,
     [("not_read", 1, "ltm virtual", 'not read: Parsing Error: Error { input: '
       '"destination /T/10.0.0.1:80\\n}\\n", code: Tag }')]),
    ("auth partition {\n}\n" + POOL,
     [("not_read", 1, "auth partition", 'not read: Parsing Error: Error { input: "{\\n}\\n", code: IsNot }')]),
    ("ltm snatpool /T/s /x {\n}\n" + POOL,
     [("not_read", 1, "ltm snatpool /T/s /x", 'not read: Parsing Error: Error { input: "/x {\\n}\\n", code: Tag }')]),
    # One-line blocks are found too.
    ("ltm pool /T/p junk { monitor tcp }\n",
     [("not_read", 1, "ltm pool /T/p junk", 'not read: Parsing Error: Error { input: "junk { monitor tcp }\\n", code: Tag }')]),
    # A text that ends inside a block: the block is named, read or not.
    (POOL + "ltm pool /T/cut {\n    members {\n        /T/10.0.0.1:80 {\n",
     [("cut_off", 4, "ltm pool /T/cut", "the text ends inside this block; it was not read")]),
    (POOL + "ltm pool /T/one { monitor tcp }\nltm rule /T/r {\n    when HTTP_REQUEST {\n",
     [("cut_off", 5, "ltm rule /T/r", "the text ends inside this block")]),
    # Blank lines and comments after the last block are no cut.
    (POOL + "\n# end of export\n\n", []),
    # References to objects the configuration does not hold.
    (POOL + "ltm virtual /T/vs {\n    destination /T/10.0.0.9:80\n    pool /T/nope\n"
            "    profiles {\n        /T/missing_http { }\n        /Common/http { }\n        tcp { }\n    }\n"
            "    source-address-translation {\n        pool /T/no_snat\n        type snat\n    }\n}\n",
     [("dangling", 4, "ltm virtual /T/vs", "pool /T/nope is not in the configuration"),
      ("dangling", 4, "ltm virtual /T/vs", "SNAT pool /T/no_snat is not in the configuration"),
      ("dangling", 4, "ltm virtual /T/vs", "profile /T/missing_http is not in the configuration")]),
    # Relative references resolve in the virtual server's folder or partition; a
    # profile defined in the text is found.
    ("ltm pool /T/app/web { }\nltm pool /T/shared { }\nltm snatpool /T/app/out {\n    members {\n"
     "        /T/10.0.0.5\n    }\n}\nltm profile http /T/app/xff {\n}\n"
     "ltm virtual /T/app/vs {\n    destination /T/10.0.0.9:80\n    pool web\n"
     "    profiles {\n        /T/app/xff { }\n    }\n"
     "    source-address-translation {\n        pool out\n        type snat\n    }\n}\n"
     "ltm virtual /T/app/vs2 {\n    destination /T/10.0.0.9:81\n    pool shared\n}\n", []),
    # A reference to a block that was found but not read is not reported again.
    ("ltm pool /T/p junk {\n}\nltm virtual /T/vs {\n    destination /T/10.0.0.9:80\n    pool /T/p\n}\n",
     [("not_read", 1, "ltm pool /T/p junk", 'not read: Parsing Error: Error { input: "junk {\\n}\\n", code: Tag }')]),
    # Objects defined twice.
    (POOL + "ltm pool /T/other { }\n" + POOL,
     [("duplicate", 5, "ltm pool /T/web", "pool /T/web is defined again (first at line 1)")]),
    ("auth partition T { }\nauth partition T { }\n",
     [("duplicate", 2, "auth partition T", "partition T is defined again (first at line 1)")]),
    # A dropped block and a later one of the same path: the dropped one is reported.
    ("ltm pool /T/web junk {\n}\n" + POOL,
     [("not_read", 1, "ltm pool /T/web junk", 'not read: Parsing Error: Error { input: "junk {\\n}\\n", code: Tag }')]),
    # A byte-order mark before the first block changes nothing.
    ("\ufeff" + POOL + "ltm pool /T/p junk {\n}\n",
     [("not_read", 4, "ltm pool /T/p junk", 'not read: Parsing Error: Error { input: "junk {\\n}\\n", code: Tag }')]),
    # Other blocks alone are a configuration without LTM objects, not an error.
    ("sys ntp {\n    servers { 10.0.0.1 }\n}\n", []),
])
def test_findings(text, expected):
    assert found(text) == expected
    # The same with CRLF line ends.
    crlf = found(text.replace("\n", "\r\n"))
    assert [(k, line, header) for k, line, header, _ in crlf] == [(k, line, header) for k, line, header, _ in expected]


@pytest.mark.parametrize("text, message", [
    ("", "the text is empty: no configuration was read"),
    (" \n\t\n", "the text is empty: no configuration was read"),
    ("hello, world\n", "no configuration block found: this is not a configuration text"),
    ('name = "web {x}"\n', "no configuration block found: this is not a configuration text"),
    (lbconf.LTM(SAMPLE).to_json(), "no configuration block found: the text is lbconf's own JSON "
                                   "(read it with LTM.from_json, or `lbconf convert --from json`)"),
    (lbconf.LTM(SAMPLE).to_yaml(), "no configuration block found: the text is lbconf's own YAML "
                                   "(read it with LTM.from_yaml, or `lbconf convert --from yaml`)"),
    (lbconf.LTM(SAMPLE).to_toml(), "no configuration block found: the text is lbconf's own TOML "
                                   "(read it with LTM.from_toml, or `lbconf convert --from toml`)"),
])
def test_text_without_blocks(text, message):
    assert found(text) == [("no_blocks", 0, "", message)]


def test_a_configuration_that_cannot_be_read_names_the_block_that_fails():
    text = POOL + "auth partition T {\n    default-route-domain 99999\n}\n"
    error = 'invalid default-route-domain value "99999": number too large to fit in target type'
    report = check(text, "x.conf")
    assert found(text) == [
        ("unreadable", 0, "", "the configuration cannot be read, no record was taken from it: " + error),
        ("not_read", 4, "auth partition T", "not read: " + error)]
    assert report.records == {"partitions": 0, "pools": 0, "virtual_servers": 0, "snat_pools": 0}
    assert report.to_text() == (
        f"x.conf: the configuration cannot be read, no record was taken from it: {error}\n"
        f"x.conf:4: auth partition T: not read: {error}\n")


def test_report_forms():
    report = check(POOL + "ltm pool /T/p junk {\n}\n", "a.conf")
    assert not report.ok and report.dropped == report.findings
    finding = report.findings[0]
    assert str(finding) == 'line 4: ltm pool /T/p junk: not read: Parsing Error: Error { input: "junk {\\n}\\n", code: Tag }'
    assert report.to_dict() == {
        "source": "a.conf", "ok": False,
        "records": {"partitions": 1, "pools": 1, "virtual_servers": 0, "snat_pools": 0},
        "headers": {"partitions": 0, "pools": 2, "virtual_servers": 0, "snat_pools": 0},
        "findings": [finding.to_dict()]}
    assert finding.to_dict() == {"kind": "not_read", "line": 4, "header": "ltm pool /T/p junk",
                                 "message": finding.message}


def test_a_given_configuration_is_used_as_is():
    # check(text, ltm=...) trusts the caller's LTM: an empty one leaves every header unread.
    findings = check(POOL, ltm=lbconf.LTM.new_default()).findings
    assert [(f.kind, f.line) for f in findings] == [("not_read", 1)]
    assert "the scan of the whole text stepped over it" in findings[0].message


def test_only_text_is_checked():
    with pytest.raises(TypeError, match="check\\(\\) needs the configuration as str, not bytes"):
        check(POOL.encode())


# ---------------------------------------------------------------------------
# Property: in generated configurations, blocks planted to fail are each reported and
# nothing else is.

def planted(rng, n, part):
    """A block that gives no record or breaks a reference, and what check() must say
    about it: (kind, line offset of the header within the block, header)."""
    kind = rng.randrange(6)
    if kind == 0:
        return (f"ltm pool /{part}/planted_{n} junk {{\n    monitor tcp\n}}\n",
                ("not_read", f"ltm pool /{part}/planted_{n} junk"))
    if kind == 1:
        return ("ltm virtual {\n    destination /Common/10.255.0.1:80\n}\n", ("not_read", "ltm virtual"))
    if kind == 2:
        return ("auth partition {\n}\n", ("not_read", "auth partition"))
    if kind == 3:
        return (f"ltm snatpool /{part}/planted_{n} /x {{ }}\n",
                ("not_read", f"ltm snatpool /{part}/planted_{n} /x"))
    if kind == 4:
        return (f"ltm virtual /{part}/planted_vs_{n} {{\n    destination /{part}/10.255.0.{n % 250}:80\n"
                f"    pool /{part}/no_such_pool_{n}\n}}\n",
                ("dangling", f"ltm virtual /{part}/planted_vs_{n}"))
    return (f"ltm pool /{part}/planted_{n} {{ monitor tcp }}\nltm pool /{part}/planted_{n} {{ }}\n",
            ("duplicate", f"ltm pool /{part}/planted_{n}", 1))


def top_level_starts(text):
    """Offsets where a top-level block of the generated text begins."""
    starts = [0]
    i = text.find("\n")
    while i >= 0:
        if text.startswith(("ltm ", "auth ", "net ", "sys "), i + 1):
            starts.append(i + 1)
        i = text.find("\n", i + 1)
    return starts


GENERATED = settings(max_examples=30, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@GENERATED
@given(seed=st.integers(0, 2**32 - 1), size=st.sampled_from([0.005, 0.02, 0.05]),
       plants=st.integers(0, 6), cut=st.booleans())
def test_planted_failures_are_reported_exactly(seed, size, plants, cut):
    text, _ = gen_config.whole_config(size, seed)
    rng = random.Random(seed)
    starts = top_level_starts(text)
    chosen = sorted(rng.sample(starts, min(plants, len(starts))))
    pieces, expected, prev = [], [], 0
    for n, at in enumerate(chosen):
        pieces.append(text[prev:at])
        block, what = planted(rng, n, "Common")
        line = "".join(pieces).count("\n") + 1 + (what[2] if len(what) > 2 else 0)
        expected.append((what[0], line, what[1]))
        pieces.append(block)
        prev = at
    pieces.append(text[prev:])
    if cut:
        pieces.append("ltm pool /Common/cut_short {\n    members {\n        /Common/10.0.0.1:80 {\n")
        expected.append(("cut_off", "".join(pieces[:-1]).count("\n") + 1, "ltm pool /Common/cut_short"))
    report = check("".join(pieces))
    assert sorted((f.kind, f.line, f.header) for f in report.findings) == sorted(expected)
    assert all(isinstance(f, Finding) and f.message for f in report.findings)
