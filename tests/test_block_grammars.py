"""The partition, SNAT-pool and pool grammars, through the constructors that use
them: what each block yields, and the exact failure texts."""
import pytest

from lbconf import Pool, SnatPool, partition


def fails_with(cls, text, message):
    with pytest.raises(RuntimeError) as info:
        cls(text)
    assert str(info.value) == message


# ---- auth partition --------------------------------------------------------------

@pytest.mark.parametrize("text, name, rd, description", [
    ("auth partition Common { }", "Common", 0, ""),
    ("auth partition Common {\n}\n", "Common", 0, ""),
    ("  \r\n\tauth partition Tenant1{\n}", "Tenant1", 0, ""),
    ('auth partition Common {\n    default-route-domain 5\n    description "a  b "\n}',
     "Common", 5, '"a  b "'),
    ("auth partition P {\n    description one\n    description two\n"
     "    default-route-domain 1\n    default-route-domain +7\n}", "P", 7, "two"),
    ("auth partition P {\n    description x { y }\n}", "P", 0, "x { y }"),
    ("auth partition P {\r\n    default-route-domain 65535\r\n}\r\n", "P", 65535, ""),
    ("auth partition P { } trailing text is ignored", "P", 0, ""),
])
def test_partition_blocks(text, name, rd, description):
    p = partition(text)
    assert (p.name, p.rd, p.description) == (name, rd, description)


@pytest.mark.parametrize("text, message", [
    ("", 'Parsing Error: Error { input: "", code: Tag }'),
    ("  ltm pool p { }", 'Parsing Error: Error { input: "ltm pool p { }", code: Tag }'),
    ("auth partitionCommon { }", 'Parsing Error: Error { input: "Common { }", code: MultiSpace }'),
    ("auth partition Common {\n    inherited-traffic-group true\n}",
     'Parsing Error: Error { input: "inherited-traffic-group true\\n}", code: Tag }'),
    ("auth partition Common {\n    description\n}",
     'Parsing Error: Error { input: "description\\n}", code: Tag }'),
    ("auth partition Common {\n    metadata {\n    }\n}",
     'Parsing Error: Error { input: "metadata {\\n    }\\n}", code: Tag }'),
    # The name stops at the tab; the message escapes what follows it.
    ('auth partition "q\t\u0007\u00e9" {', 'Parsing Error: Error { input: "\\u{7}\u00e9\\" {", code: Tag }'),
])
def test_partition_grammar_failures(text, message):
    fails_with(partition, text, message)


@pytest.mark.parametrize("value, reason", [
    ("abc", "invalid digit found in string"),
    ("0 x", "invalid digit found in string"),
    ("-1", "invalid digit found in string"),
    ("70000", "number too large to fit in target type"),
    ("+", "invalid digit found in string"),
])
def test_unconvertible_route_domain_is_an_ordinary_error(value, reason):
    # The route domain comes from the caller's text: a RuntimeError naming the value,
    # never the process-ending fatal error.
    text = f"auth partition P {{\n    default-route-domain {value}\n}}"
    fails_with(partition, text, f'invalid default-route-domain value "{value}": {reason}')


# ---- ltm snatpool ----------------------------------------------------------------

@pytest.mark.parametrize("text, name, members, part", [
    ("ltm snatpool /Common/sp1 { members { /Common/10.0.0.1 /Common/10.0.0.2 } }",
     "/Common/sp1", ["/Common/10.0.0.1", "/Common/10.0.0.2"], ""),
    ("ltm snatpool /Common/sp1 {\n    members {\n        /Common/10.0.0.1\n    }\n"
     "    partition Common\n}", "/Common/sp1", ["/Common/10.0.0.1"], "Common"),
    ("ltm snatpool sp1 {\n    partition Common\n}", "sp1", [], ""),
    ("ltm snatpool /Common/sp1 {\n}", "/Common/sp1", [], ""),
    ('ltm snatpool sp { members { "a b" c } members { d } }', "sp", ["d"], ""),
    ('ltm snatpool sp { members { "a b" c "" } }', "sp", ["a b", "c", '""'], ""),
    ("ltm snatpoolsp1 { }", "sp1", [], ""),
    ("ltm snatpool sp1\u00a0 { }", "sp1", [], ""),
])
def test_snat_pool_blocks(text, name, members, part):
    s = SnatPool(text)
    assert (s.name.val(), s.members, s.partition) == (name, members, part)


@pytest.mark.parametrize("text, message", [
    ("", "Parsing requires 12 bytes/chars"),
    ("  ltm", "Parsing requires 9 bytes/chars"),
    ("ltm p", 'Parsing Error: Error { input: "ltm p", code: Tag }'),
    ("ltm snatpool sp1", "Parsing requires 1 bytes/chars"),
    ("ltm snatpool sp1 {\n    members { a }\n", "Parsing requires 1 bytes/chars"),
    # A no-break space is no separator: the name runs on into the brace.
    ("ltm snatpool sp1\u00a0{ }", 'Parsing Error: Error { input: "}", code: Tag }'),
])
def test_snat_pool_failures(text, message):
    fails_with(SnatPool, text, message)


# ---- ltm pool --------------------------------------------------------------------

POOL = """ltm pool /Tenant1/web_pool {
    load-balancing-mode least-connections-member
    min-active-members 2
    monitor min 1 of { /Common/mon1 /Common/mon2 }
    description "web tier"
    allow-nat yes
    partition Other
    members {
        /Tenant1/10.1.1.5:80 {
            address 10.1.1.5
            session user-enabled
            state user-up
            ratio 3
            priority-group 2
        }
        /Tenant1/app.example.com:8080 {
            fqdn {
                autopopulate enabled
                name app.example.com
            }
            monitor /Common/http
        }
    }
}
"""


def test_pool_block_fields():
    p = Pool(POOL)
    assert p.name.val() == "web_pool"
    assert (p.lb_mode, p.min_active_members, p.monitor, p.description) == (
        "least-connections-member", 2, "min 1 of { /Common/mon1 /Common/mon2 }", '"web tier"')
    assert p.get_partition() == "Tenant1"  # from the block path, not the partition line
    assert p.to_dict()["partition"] == "Tenant1"
    first, second = p.members
    assert (first.name.val(), first.destination, first.session, first.state, first.ratio,
            first.priority_group, first.monitor) == (
        "10.1.1.5:80", "10.1.1.5", "user-enabled", "user-up", 3, 2, "default")
    assert (first.fqdn.autopopulate, first.fqdn.name) == ("disabled", "none")
    assert (second.name.val(), second.destination, second.ratio, second.priority_group,
            second.monitor) == ("app.example.com:8080", "app.example.com", 1, 0, "/Common/http")
    assert (second.fqdn.autopopulate, second.fqdn.name) == ("enabled", "app.example.com")


@pytest.mark.parametrize("line", [
    "min-active-members abc", "min-active-members 70000", "min-active-members 2x",
    "min-active-members -1",
])
def test_unconvertible_pool_numbers_drop_the_line(line):
    p = Pool(f"ltm pool p {{\n    min-active-members 4\n    {line}\n}}")
    assert p.min_active_members == 4


# A key that differs from a known one in a single byte, wherever it lies, makes an
# unknown line that is dropped: short keys and keys of more than one word of eight.
@pytest.mark.parametrize("key, value, read", [
    ("load-balancing-mode", "ratio-member", lambda p: p.lb_mode),
    ("min-active-members", "3", lambda p: p.min_active_members),
    ("description", "d", lambda p: p.description),
    ("monitor", "http", lambda p: p.monitor),
    ("state", "down", lambda p: p.members[0].state),
    ("ratio", "4", lambda p: p.members[0].ratio),
])
def test_keys_off_by_one_byte_are_unknown_lines(key, value, read):
    def pool(k):
        return Pool(f"ltm pool p {{\n    {k} {value}\n    members {{\n        m:80 {{\n"
                    f"            {k} {value}\n        }}\n    }}\n}}")
    assert str(read(pool(key))) == value
    default = read(Pool("ltm pool p {\n    members {\n        m:80 { }\n    }\n}"))
    for i in range(len(key)):
        assert read(pool(key[:i] + "X" + key[i + 1:])) == default, i


@pytest.mark.parametrize("line, ratio, group", [
    ("ratio 0x3", 1, 0), ("ratio 3 x", 1, 0), ("priority-group 65536", 1, 0),
    ("priority-group +9", 1, 9),
])
def test_unconvertible_member_numbers_drop_the_line(line, ratio, group):
    p = Pool(f"ltm pool p {{\n    members {{\n        m:80 {{\n            {line}\n"
             "        }\n    }\n}")
    (m,) = p.members
    assert (m.ratio, m.priority_group) == (ratio, group)


def test_fqdn_block_on_one_line_and_partial_keys():
    p = Pool("ltm pool p {\n members {\n  a:80 {\n   fqdn { name h.example extra x }\n  }\n"
             "  b:80 {\n   fqdn { autopopulate enabled name h2 }\n  }\n }\n}")
    assert [(m.fqdn.autopopulate, m.fqdn.name, m.destination) for m in p.members] == [
        ("disabled", "h.example", "h.example"), ("enabled", "h2", "h2")]


def test_later_members_block_replaces_earlier():
    p = Pool("ltm pool p {\n members {\n  a:80 {\n   address 1.1.1.1\n  }\n }\n"
             " members {\n  b:80 {\n   address 2.2.2.2\n  }\n }\n}")
    assert [m.name.val() for m in p.members] == ["b:80"]


DEEP_METADATA = """ltm pool /Common/p1 {
    members {
        /Common/10.0.0.1:80 {
            address 10.0.0.1
            metadata {
                source {
                    value "declaration { with } braces"
                }
                owner { value "team" }
            }
            ratio 5
        }
    }
    profiles { x }
    monitor /Common/http
    load-balancing-mode ratio-member
}
"""


def test_nested_blocks_are_skipped_whole():
    # Nested blocks of any depth, and one-line blocks, are stepped over with their
    # braces balanced (quoted braces do not count): the lines after them stay in
    # the member and the pool.
    p = Pool(DEEP_METADATA)
    (m,) = p.members
    assert (m.destination, m.ratio) == ("10.0.0.1", 5)
    assert (p.monitor, p.lb_mode) == ("/Common/http", "ratio-member")


@pytest.mark.parametrize("text, message", [
    ("ltm pool p {\n    a b { x }\n}", 'Parsing Error: Error { input: "{ x }\\n}", code: Tag }'),
    # The nested block takes the last brace, leaving the pool unclosed.
    ("ltm pool p {\n    metadata {\n        x\n}", 'Parsing Error: Error { input: "", code: Tag }'),
    ("ltm virtual p { }", 'Parsing Error: Error { input: "ltm virtual p { }", code: Tag }'),
    ("ltm pool p", 'Parsing Error: Error { input: "", code: Tag }'),
])
def test_pool_failures(text, message):
    fails_with(Pool, text, message)


@pytest.mark.parametrize("text, message", [
    ("ltm pool //p { }", 'pool path "//p" has no name part'),
    ("ltm pool p {\n members {\n  :80 {\n   address 1.1.1.1\n  }\n }\n}",
     'pool member path ":80" has no name part'),
])
def test_paths_without_a_name_part_are_ordinary_errors(text, message):
    fails_with(Pool, text, message)


def test_pool_with_many_members_keeps_text_order():
    body = "".join(f"        /Common/10.0.{i // 256}.{i % 256}:80 {{\n"
                   f"            address 10.0.{i // 256}.{i % 256}\n        }}\n" for i in range(2000))
    p = Pool(f"ltm pool big {{\n    members {{\n{body}    }}\n}}\n")
    # members are stored in chunks of growing size: every one, in order, across them
    assert [(m.name.val(), m.destination) for m in p.members] == [
        (f"10.0.{i // 256}.{i % 256}:80", f"10.0.{i // 256}.{i % 256}") for i in range(2000)]
