"""Shapes that device exports contain and that must be read whole: double quotes in
text that is stepped over, blocks printed on one line, members without bodies, SNAT
pools with other lines, trailing blanks and a leading byte-order mark."""
import pytest

from lbconf import LTM, Pool, SnatPool, Virtual, partition


def counts(ltm):
    return len(ltm.partitions), len(ltm.virtual_servers), len(ltm.pools), len(ltm.snat_pools)


# ---- double quotes in text that is stepped over -------------------------------------

# Nested blocks the grammar does not know, each holding a double quote without a
# partner on its line.  Each must be stepped over alone, keeping the lines after it.
LONE_QUOTES = [
    'metadata {\n        height 5"\n    }',
    'metadata {\n        note a\\"b\n    }',
    'options { x" }',
    'first {\n        a"\n    }\n    monitor tcp\n    second {\n        b"\n    }',
    # a quote that starts a word but is closed on no later line
    'metadata {\n        note "open\n    }',
]


@pytest.mark.parametrize("nested", LONE_QUOTES)
def test_lone_quotes_in_a_pool_body(nested):
    p = Pool(f"ltm pool /Common/p {{\n    {nested}\n    monitor http\n    description d\n}}\n")
    assert (p.monitor, p.description) == ("http", "d")


@pytest.mark.parametrize("nested", LONE_QUOTES)
def test_lone_quotes_in_a_member_and_a_virtual_server(nested):
    p = Pool("ltm pool /Common/p {\n    members {\n        /Common/a:80 {\n"
             f"            {nested}\n            address 10.0.0.1\n            ratio 2\n"
             "        }\n    }\n    monitor http\n}\n")
    (m,) = p.members
    assert (m.destination, m.ratio, p.monitor) == ("10.0.0.1", 2, "http")
    v = Virtual(f"ltm virtual /Common/v {{\n    {nested}\n    destination /Common/1.1.1.1:80\n"
                "    pool /Common/p\n}\n")
    assert (v.destination.val(), v.pool.val()) == ("/Common/1.1.1.1:80", "/Common/p")


def test_one_line_pool_with_a_lone_quote():
    p = Pool('ltm pool /Common/p { options { x" } monitor http }')
    assert p.monitor == "http"


def rule(n, body):
    return f"ltm rule /Common/r{n} {{\n    when HTTP_REQUEST {{\n{body}    }}\n}}\n"


POOL = "ltm pool /Common/p1 {\n    monitor http\n}\n"
VIRTUAL = "ltm virtual /Common/v1 {\n    destination /Common/10.0.0.1:80\n    pool /Common/p1\n}\n"
CATCH_REGSUB = '        catch {\n            regsub -all {"} $uri {} u\n        }\n'


@pytest.mark.parametrize("body", [
    CATCH_REGSUB,
    '        if { [HTTP::uri] contains "\\"" } {\n            set q {"}\n        }\n',
    '        set x [string map {"\\"" ""} $y]\n        if { $x eq "}" } { log "{" }\n',
    '        foreach c [split $v {}] {\n            if { $c eq {"} } { incr n }\n        }\n',
])
def test_rule_bodies_with_quotes_hide_nothing_around_them(body):
    ltm = LTM(rule(1, body) + POOL + VIRTUAL + rule(2, body) + POOL)
    assert counts(ltm) == (1, 1, 2, 0)
    assert ltm.virtual_servers[0].pool.val() == "/Common/p1"


@pytest.mark.parametrize("nested, description", [
    # a quoted text that closes on its line hides its braces
    ('tags { "}" "{" }', "d"),
    ('metadata {\n        note "a } b"\n    }', "d"),
    # a quoted text that spans lines is stepped over whole, braces inside or not
    ('metadata {\n        note "first line\nsecond line"\n    }', "d"),
    ('metadata {\n        note "a {\nb"\n    }', "d"),
    ('metadata {\n        note "a }\n} b"\n    }', "d"),
    ('metadata {\n        inner {\n            note "x }\ny"\n        }\n    }', "d"),
])
def test_quoted_texts_still_hide_braces(nested, description):
    p = Pool(f"ltm pool p {{\n    {nested}\n    monitor http\n    description {description}\n}}\n"
             "ltm pool q { }\n")
    assert (p.monitor, p.description) == ("http", description)


@pytest.mark.parametrize("line, value", [
    ('description "first\nsecond"', '"first\nsecond"'),
    ('description "a }\n} b" ', '"a }\n} b"'),
    ('description "a {\r\nb"', '"a {\r\nb"'),
    # no later line closes the text: the value is the rest of its line
    ('description "open', '"open'),
])
def test_values_with_a_quoted_text_that_spans_lines(line, value):
    v = Virtual(f"ltm virtual v {{\n    {line}\n    destination /Common/1.1.1.1:80\n}}\n")
    assert (v.description, v.destination.val()) == (value, "/Common/1.1.1.1:80")


# ---- one-line forms -----------------------------------------------------------------

@pytest.mark.parametrize("one_line, lines", [
    ("ltm pool /Common/p { members { /Common/a:80 { address 10.0.0.1 } } monitor http }",
     "ltm pool /Common/p {\n    members {\n        /Common/a:80 {\n            address 10.0.0.1\n"
     "        }\n    }\n    monitor http\n}"),
    ("ltm pool /Common/p {\n    members { /Common/a:80 { address 10.0.0.1 } /Common/b:80 { ratio 3 } }\n"
     "    load-balancing-mode ratio-member\n}",
     "ltm pool /Common/p {\n    members {\n        /Common/a:80 {\n            address 10.0.0.1\n        }\n"
     "        /Common/b:80 {\n            ratio 3\n        }\n    }\n    load-balancing-mode ratio-member\n}"),
    # members without bodies, and with empty ones
    ("ltm pool p { members { a:80 b:80 } }",
     "ltm pool p {\n    members {\n        a:80 {\n        }\n        b:80 { }\n    }\n}"),
    # monitor rules, quoted texts, unknown attributes with values, nested blocks, flags
    ('ltm pool p { allow-nat yes description "two words" load-balancing-mode least-connections-member '
     "metadata { owner { value x } } min-active-members 2 monitor min 1 of { /Common/a /Common/b } "
     "service-down-action reset slow-ramp-time 10 }",
     'ltm pool p {\n    allow-nat yes\n    description "two words"\n'
     "    load-balancing-mode least-connections-member\n    metadata {\n        owner {\n"
     "            value x\n        }\n    }\n    min-active-members 2\n"
     "    monitor min 1 of { /Common/a /Common/b }\n    service-down-action reset\n"
     "    slow-ramp-time 10\n}"),
    ("ltm pool p { members { m:80 { address 10.0.0.9 fqdn { autopopulate enabled name m.example } "
     "monitor /Common/http and /Common/tcp priority-group 2 session user-disabled } } }",
     "ltm pool p {\n    members {\n        m:80 {\n            address 10.0.0.9\n            fqdn {\n"
     "                autopopulate enabled\n                name m.example\n            }\n"
     "            monitor /Common/http and /Common/tcp\n            priority-group 2\n"
     "            session user-disabled\n        }\n    }\n}"),
])
def test_one_line_pools_read_as_their_multi_line_forms(one_line, lines):
    assert Pool(one_line).to_json() == Pool(lines).to_json()
    assert LTM(one_line).to_json() == LTM(lines).to_json()


VIRTUAL_LINES = """ltm virtual /Common/vs {
    creation-time 2024-01-02:03:04:05
    description "front door"
    destination /Common/10.0.0.10:443
    ip-forward
    ip-protocol tcp
    mask 255.255.255.255
    mirror disabled
    persist {
        /Common/cookie {
            default yes
        }
    }
    policies {
        /Common/pol1 { }
    }
    pool /Common/web
    profiles {
        /Common/http { }
        /Common/clientssl {
            context clientside
        }
    }
    rules {
        /Common/r1
        /Common/r2
    }
    source 0.0.0.0/0
    source-address-translation {
        pool /Common/sp
        type snat
    }
    translate-address enabled
    translate-port enabled
    vlans {
        /Common/external
    }
    vlans-enabled
}
"""


def one_line(text):
    return " ".join(line.strip() for line in text.strip().splitlines())


def test_one_line_virtual_reads_as_its_multi_line_form():
    one = one_line(VIRTUAL_LINES)
    assert one.count("\n") == 0
    v = Virtual(one)
    assert v.to_json() == Virtual(VIRTUAL_LINES).to_json()
    assert (v.disabled, v.vlans_enabled, v.snat.pool) == (False, True, "/Common/sp")
    assert [(p.name, p.context) for p in v.profiles] == [("/Common/http", None), ("/Common/clientssl", "clientside")]
    assert LTM(one + "\n" + POOL).to_json() == LTM(VIRTUAL_LINES + POOL).to_json()


@pytest.mark.parametrize("text", [
    "ltm virtual v {\n    profiles { /Common/tcp { } /Common/http { context all } }\n    destination d\n}",
    "ltm virtual v { profiles { /Common/tcp { } /Common/http { context all } } destination d }",
])
def test_one_line_profiles(text):
    v = Virtual(text)
    assert [(p.name, p.context) for p in v.profiles] == [("/Common/tcp", None), ("/Common/http", "all")]
    assert v.destination.val() == "d"


@pytest.mark.parametrize("one_line, lines", [
    ('auth partition Tenant1 { default-route-domain 3 description "a b" }',
     'auth partition Tenant1 {\n    default-route-domain 3\n    description "a b"\n}'),
    ("ltm snatpool /Common/sp { members { /Common/10.0.0.1 /Common/10.0.0.2 } partition Common }",
     "ltm snatpool /Common/sp {\n    members {\n        /Common/10.0.0.1\n        /Common/10.0.0.2\n"
     "    }\n    partition Common\n}"),
])
def test_one_line_partitions_and_snat_pools(one_line, lines):
    assert LTM(one_line).to_json() == LTM(lines).to_json()


@pytest.mark.parametrize("text, members", [
    ("ltm pool p {\n    members {\n        a:80 {\n        }\n        b:80 { }\n"
     "        c:80 {\n            address 10.0.0.3\n        }\n    }\n}",
     [("a:80", "none", 1), ("b:80", "none", 1), ("c:80", "10.0.0.3", 1)]),
    ("ltm pool p {\n    members {\n        a:80\n        b:80 {\n            ratio 4\n        }\n    }\n}",
     [("a:80", "none", 1), ("b:80", "none", 4)]),
    ("ltm pool p { members { } }", []),
])
def test_members_with_empty_bodies_or_none(text, members):
    assert [(m.name.val(), m.destination, m.ratio) for m in Pool(text).members] == members


# ---- SNAT pools with other lines ----------------------------------------------------

@pytest.mark.parametrize("text, members, part", [
    ('ltm snatpool /Common/sp1 {\n    description "x"\n    members {\n        /Common/10.0.0.1\n    }\n}',
     ["/Common/10.0.0.1"], ""),
    ("ltm snatpool /Common/sp1 {\n    members {\n        /Common/10.0.0.1\n    }\n    metadata {\n"
     "        owner {\n            value x\n        }\n    }\n    partition Common\n}",
     ["/Common/10.0.0.1"], "Common"),
    ('ltm snatpool /Common/sp1 { description "x y" members { /Common/10.0.0.1 } }', ["/Common/10.0.0.1"], ""),
])
def test_snat_pools_step_over_other_lines(text, members, part):
    s = SnatPool(text)
    assert (s.name.val(), s.members, s.partition) == ("/Common/sp1", members, part)
    (found,) = LTM(text).snat_pools
    assert found.to_json() == s.to_json()


# ---- trailing blanks ----------------------------------------------------------------

@pytest.mark.parametrize("line, read", [
    ("monitor /Common/tcp ", lambda p: p.monitor == "/Common/tcp"),
    ("monitor /Common/tcp \t", lambda p: p.monitor == "/Common/tcp"),
    ("description a  b  ", lambda p: p.description == "a  b"),
    ("min-active-members 2 ", lambda p: p.min_active_members == 2),
    ("load-balancing-mode ratio-member\t", lambda p: p.lb_mode == "ratio-member"),
    ("members {\n        a:80 {\n            address 10.0.0.1 \n            ratio 3 \n        }\n    }",
     lambda p: (p.members[0].destination, p.members[0].ratio) == ("10.0.0.1", 3)),
])
def test_values_do_not_keep_trailing_blanks(line, read):
    assert read(Pool(f"ltm pool p {{\n    {line}\n}}"))


def test_trailing_blanks_in_partitions_and_virtual_servers():
    p = partition('auth partition P {\n    default-route-domain 4 \n    description "x" \n}')
    assert (p.rd, p.description) == (4, '"x"')
    v = Virtual("ltm virtual v {\n    ip-protocol tcp \n    creation-time t \n}")
    assert (v.ip_protocol, v.creation_time) == ("tcp", "t")


# ---- a leading byte-order mark ------------------------------------------------------

def test_a_leading_byte_order_mark_is_stepped_over():
    assert [p.name.val() for p in LTM("\ufeffltm pool /Common/first { }\nltm pool /Common/second { }\n").pools] \
        == [p.name.val() for p in LTM("ltm pool /Common/first { }\nltm pool /Common/second { }\n").pools]
    assert len(LTM("\ufeffltm pool /Common/first { }\n").pools) == 1
    assert Pool("\ufeffltm pool p {\n    monitor m\n}").monitor == "m"
    assert Virtual("\ufeffltm virtual v {\n    pool p\n}").pool.val() == "p"
    assert SnatPool("\ufeffltm snatpool s { members { a } }").members == ["a"]
    assert partition("\ufeffauth partition P { }").name == "P"


@pytest.mark.parametrize("text, pools", [
    ("ltm pool p\ufeff { }", ["p\ufeff"]),
    ("\ufeff\ufeffltm pool p { }", []),
    (" \ufeffltm pool p { }", []),
])
def test_only_a_mark_at_the_very_start_is_stepped_over(text, pools):
    assert [p.name.val() for p in LTM(text).pools] == pools
