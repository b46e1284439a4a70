#!/usr/bin/env python3
"""Write synthetic whole-device configuration listings for benchmarks.

The listings follow the recipe of examples/sample.conf: a few system blocks, then per
tenant an `auth partition` block and that tenant's nodes, monitors, profiles,
persistence profiles, rules, data groups, policies, pools (2-8 members, some with
nested metadata, some FQDN members), SNAT pools, virtual servers (profiles with and
without context, nested persist, policies, rules, vlans, source-address-translation),
virtual addresses, VLANs, self IPs and routes.

Beside the ordinary multi-line blocks that make up most of the text, they hold the
other shapes that exports show, each in a small share:
  - application folders: a quarter of the tenants keep pools and virtual servers in
    `/Tenant/app_app/...` and the SNAT pool in `/Tenant/Shared/...`; nodes stay in
    `/Tenant/...`
  - IPv6 pools: nodes, members `/T/2001:db8:1::5.80` and destinations
    `/T/2001:db8:1::9.443` (the partition's default route domain left implied)
  - members named by node and service (`/T/web1-3:http`), two ports on each address
  - members with empty bodies, trailing blanks after some value lines
  - pools, virtual servers and SNAT pools printed whole on one line, one-line
    `members { a:80 b:80 }` and `profiles { ... }` inside multi-line blocks
  - SNAT pools with a description line
  - rule bodies with braces and quotes in any mix: paired, escaped, a lone quote in
    braces (`{"}`) or after a word (`15"`), and texts that span lines and hold braces;
    descriptions that span lines on some nodes and virtual servers
Every `ltm pool`, `ltm virtual`, `ltm snatpool` and `auth partition` block is written
so that the scan reads it completely; the numbers it should find are written beside
the output as FILE.counts.json (or to stderr when writing to stdout).

Modes:
  (default)            a whole configuration of about --size-mb megabytes
  --pool-members N     one `ltm pool` block with N members
  --virtual-lines N    one `ltm virtual` block with N body lines, a mix of recognised
                       lines, unknown lines and items of one large `rules` list

The output depends only on the arguments: the same seed gives the same bytes.
"""
from __future__ import annotations

import argparse
import json
import random
import sys
import time

ADJECTIVES = ("amber", "blue", "cedar", "delta", "ember", "frost", "granite", "harbor",
              "iris", "juniper", "kestrel", "lunar", "maple", "north", "onyx", "pine",
              "quartz", "river", "sierra", "tidal", "umber", "violet", "willow", "zephyr")
NOUNS = ("widgets", "payments", "logistics", "media", "health", "travel", "insurance",
         "retail", "energy", "studio", "labs", "foods", "motors", "books", "games")
APPS = ("web", "api", "auth", "img", "search", "cart", "report", "admin", "chat", "feed",
        "ws", "batch", "upload", "cdn", "mail", "sso")
LB_MODES = ("least-connections-member", "ratio-member", "round-robin", "least-connections-node",
            "predictive-member", "observed-member", "fastest-node")
PORTS = (80, 443, 8080, 8443, 8000, 9000, 3000, 5000)


class Addr:
    """Hands out distinct IPv4 addresses in 10.0.0.0/8."""

    def __init__(self) -> None:
        self.n = 256 * 256  # start at 10.1.0.0

    def next(self) -> str:
        self.n += 1
        if self.n & 255 in (0, 255):
            self.n += 2
        n = self.n
        return f"10.{(n >> 16) & 255}.{(n >> 8) & 255}.{n & 255}"


def stamp(rng: random.Random) -> str:
    return (f"20{rng.randint(19, 24)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}:"
            f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}")


def system_head(out: list[str]) -> None:
    out.append(
        "sys global-settings {\n"
        "    console-inactivity-timeout 1200\n"
        "    gui-setup disabled\n"
        "    hostname lb01.example.net\n"
        "}\n"
        "sys management-ip 192.168.50.10/24 {\n"
        "    description configured-statically\n"
        "}\n"
        "sys ntp {\n"
        "    servers { 10.0.0.10 10.0.0.11 }\n"
        "    timezone UTC\n"
        "}\n"
        "sys sshd {\n"
        "    allow { 192.168.50.0/24 }\n"
        "    banner enabled\n"
        "    banner-text \"Authorised use only {all sessions are recorded}\"\n"
        "}\n"
        "ltm default-node-monitor {\n"
        "    rule /Common/icmp_gw\n"
        "}\n"
        "ltm monitor gateway-icmp /Common/icmp_gw {\n"
        "    defaults-from /Common/icmp_base\n"
        "    interval 5\n"
        "    timeout 16\n"
        "}\n"
        "ltm monitor tcp-half-open /Common/tcp_half_open {\n"
        "    defaults-from /Common/tcp_half_open_base\n"
        "    interval 5\n"
        "    timeout 16\n"
        "}\n"
        "net vlan /Common/external {\n"
        "    interfaces {\n"
        "        1.1 { }\n"
        "    }\n"
        "    tag 4094\n"
        "}\n"
        "net self /Common/10.1.0.5 {\n"
        "    address 10.1.0.5/24\n"
        "    allow-service {\n"
        "        default\n"
        "    }\n"
        "    traffic-group /Common/tg_local\n"
        "    vlan /Common/external\n"
        "}\n")


def system_tail(out: list[str]) -> None:
    out.append(
        "sys dns {\n"
        "    name-servers { 10.0.0.53 10.0.1.53 }\n"
        "    search { example.net }\n"
        "}\n"
        "sys provision ltm {\n"
        "    level nominal\n"
        "}\n")


def member_lines(out: list[str], rng: random.Random, part: str, ip: str, rd: int, port: int,
                 indent: str = "        ") -> None:
    """One pool member with its address line and a few optional attributes."""
    ipr = f"{ip}%{rd}" if rd else ip
    member_body(out, rng, f"/{part}/{ipr}:{port}", ipr, indent)


def member_body(out: list[str], rng: random.Random, name: str, address: str,
                indent: str = "        ", blank: str = "") -> None:
    """A pool member block named `name`; `blank` ends its address line."""
    i2 = indent + "    "
    out.append(f"{indent}{name} {{\n{i2}address {address}{blank}\n")
    r = rng.random()
    if r < 0.15:
        out.append(f"{i2}priority-group {rng.choice((5, 10, 20))}\n")
    if r > 0.8:
        out.append(f"{i2}ratio {rng.randint(2, 5)}\n")
    if rng.random() < 0.1:
        out.append(f"{i2}connection-limit {rng.choice((100, 500, 2000))}\n")
    if rng.random() < 0.08:
        out.append(f"{i2}monitor /Common/tcp_half_open\n")
    if rng.random() < 0.9:
        out.append(f"{i2}session monitor-enabled\n{i2}state up\n")
    else:
        out.append(f"{i2}session user-disabled\n{i2}state user-down\n")
    if rng.random() < 0.2:
        out.append(f"{i2}metadata {{\n{i2}    source {{\n{i2}        value declaration\n"
                   f"{i2}    }}\n{i2}}}\n")
    out.append(f"{indent}}}\n")


SERVICES = {80: "http", 443: "https"}  # ports that node-named members write by service name
MASK6 = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"


class Addr6:
    """Hands out distinct IPv6 addresses in 2001:db8::/32."""

    def __init__(self) -> None:
        self.n = 0

    def next(self) -> str:
        n = self.n
        self.n += 1
        return f"2001:db8:{(n >> 12) + 1:x}::{(n & 0xfff) + 1:x}"


def one_line(block: str) -> str:
    """A block printed whole on one line: its lines, stripped, joined by single spaces."""
    return " ".join(line.strip() for line in block.splitlines()) + "\n"


def blank(rng: random.Random) -> str:
    """Now and then the blanks that some exports leave at the end of a value line."""
    return rng.choice((" ", "\t", "  ")) if rng.random() < 0.03 else ""


def node_block(rng: random.Random, path: str, address: str) -> str:
    if rng.random() < 0.02:
        # A description with a line break: the text runs on to the next line.
        return (f"ltm node {path} {{\n    address {address}\n"
                f"    description \"rack {rng.randint(1, 40)}, row {rng.choice('ABCD')}\n"
                f"moved {{2024}} from the old hall\"\n}}\n")
    return f"ltm node {path} {{\n    address {address}\n}}\n"


def rule_block(rng: random.Random, name: str, part: str) -> str:
    """A rule; its body mixes braces with paired, escaped and lone double quotes."""
    kind = rng.randrange(6)
    if kind == 0:
        body = ("    when HTTP_REQUEST {\n"
                "        if { [HTTP::host] starts_with \"www.\" } {\n"
                "            HTTP::redirect \"https://[HTTP::host][HTTP::uri]\"\n"
                "        } else {\n"
                "            log local0. \"host {[HTTP::host]} kept\"\n        }\n    }\n")
    elif kind == 1:
        body = ("    when HTTP_REQUEST {\n"
                "        switch -glob [string tolower [HTTP::path]] {\n"
                "            \"/api/*\" {\n                log local0. \"api {hit}\"\n"
                "            }\n            default {\n"
                f"                HTTP::header insert \"X-Tenant\" \"{part}\"\n"
                "            }\n        }\n    }\n")
    elif kind == 2:
        body = ("    when HTTP_RESPONSE {\n"
                "        if { [HTTP::status] >= 500 } {\n"
                "            HTTP::respond 503 content \"<p>{busy}</p>\"\n        }\n    }\n")
    elif kind == 3:
        # Quotes without a partner on their line: a quote in braces, an inch mark, an
        # escaped quote outside any text.
        body = ("    when HTTP_REQUEST {\n"
                "        set uri [HTTP::uri]\n"
                "        regsub -all {\"} $uri {} uri\n"
                "        if { [HTTP::header exists \"X-Screen\"] } {\n"
                "            set label 15\"\n"
                "        }\n"
                "        set note a\\\"b\n"
                "        log local0. \"cleaned {$uri}\"\n"
                "    }\n")
    elif kind == 4:
        # A text that spans lines and holds an opening brace of its own.
        body = ("    when HTTP_REQUEST {\n"
                "        if { [HTTP::path] eq \"/maintenance\" } {\n"
                "            HTTP::respond 503 content \"<html><script>\n"
                "if (retry) {\n"
                "    setTimeout(reload, 5000);\n"
                "</script>\n"
                f"<body>{part} is back soon</body></html>\" noserver\n"
                "        }\n"
                "    }\n")
    else:
        # Escaped quotes inside quoted texts that also hold braces.
        body = ("    when HTTP_REQUEST {\n"
                "        set ua [HTTP::header \"User-Agent\"]\n"
                "        if { $ua contains \"\\\"bot{\" } {\n"
                "            log local0. \"blocked \\\"$ua\\\" {[IP::client_addr]}\"\n"
                "            reject\n"
                "        }\n"
                "    }\n")
    return f"ltm rule {name} {{\n{body}}}\n"


def tenant(out: list[str], rng: random.Random, addr: Addr, addr6: Addr6, idx: int,
           counts: dict) -> None:
    part = f"{rng.choice(ADJECTIVES)}-{rng.choice(NOUNS)}-{idx}"
    rd = idx % 65000 + 1
    counts["partitions"] += 1
    out.append(f"auth partition {part} {{\n    default-route-domain {rd}\n"
               f"    description \"Tenant {part}, cost centre {rng.randint(1000, 9999)}\"\n}}\n")
    vlan = f"/{part}/{part}_vlan"
    out.append(f"net route-domain /{part}/rd_{rd} {{\n    id {rd}\n    vlans {{\n        {vlan}\n"
               f"    }}\n}}\n")
    out.append(f"net vlan {vlan} {{\n    interfaces {{\n        1.{rng.randint(1, 8)} {{\n"
               f"            tagged\n        }}\n    }}\n    tag {100 + idx % 3900}\n}}\n")
    self_ip = addr.next()
    out.append(f"net self /{part}/{self_ip}%{rd} {{\n    address {self_ip}%{rd}/24\n"
               f"    traffic-group /Common/tg_local\n    vlan {vlan}\n}}\n")
    out.append(f"net route /{part}/default_{rd} {{\n    gw {addr.next()}%{rd}\n"
               f"    network default%{rd}\n}}\n")

    # monitors and profiles of this tenant
    mon_http = f"/{part}/http_{idx}"
    out.append(f"ltm monitor http {mon_http} {{\n    defaults-from /Common/http\n    interval 5\n"
               f"    recv \"HTTP/1\\.[01] 200\"\n"
               f"    send \"GET /health HTTP/1.1\\r\\nHost: {part}.example.com\\r\\n\\r\\n\"\n"
               f"    timeout 16\n}}\n")
    if rng.random() < 0.5:
        out.append(f"ltm monitor https /{part}/https_{idx} {{\n    defaults-from /Common/https\n"
                   f"    interval 10\n    recv \"200 OK\"\n"
                   f"    send \"GET /status HTTP/1.1\\r\\nHost: {part}.example.com\\r\\n\\r\\n\"\n"
                   f"    timeout 31\n}}\n")
    ssl = f"/{part}/ssl_{idx}"
    out.append(f"ltm profile client-ssl {ssl} {{\n    cert-key-chain {{\n        chain_{idx} {{\n"
               f"            cert /{part}/{part}.example.com.crt\n"
               f"            chain /Common/intermediate_ca.crt\n"
               f"            key /{part}/{part}.example.com.key\n        }}\n    }}\n"
               f"    ciphers DEFAULT:!RC4:!3DES\n    defaults-from /Common/ssl_client_base\n"
               f"    options {{ dont-insert-empty-fragments no-tlsv1 }}\n}}\n")
    http = f"/{part}/http_xff_{idx}"
    out.append(f"ltm profile http {http} {{\n    defaults-from /Common/http\n    enforcement {{\n"
               f"        max-header-count 96\n    }}\n    insert-xforwarded-for enabled\n}}\n")
    cookie = f"/{part}/cookie_{idx}"
    out.append(f"ltm persistence cookie {cookie} {{\n    cookie-name SRV{idx}\n"
               f"    defaults-from /Common/cookie\n    method insert\n}}\n")

    rules = []
    for r in range(rng.randint(1, 3)):
        name = f"/{part}/rule_{idx}_{r}"
        rules.append(name)
        out.append(rule_block(rng, name, part))
    if rng.random() < 0.3:
        out.append(f"ltm data-group internal /{part}/paths_{idx} {{\n    records {{\n"
                   f"        /admin {{ }}\n        /debug {{\n            data \"internal {{only}}\"\n"
                   f"        }}\n    }}\n    type string\n}}\n")
    n_pools = rng.randint(2, 7)
    apps = rng.sample(APPS, n_pools)
    # A share of tenants keep each application's pool and virtual server in a folder of
    # its own and the SNAT pool in a shared folder; nodes stay in the partition itself.
    folders = rng.random() < 0.25
    homes = [f"/{part}/{app}_app" if folders else f"/{part}" for app in apps]
    pools = [f"{home}/{app}_pool_{idx}" for home, app in zip(homes, apps)]
    policy = None
    if rng.random() < 0.4:
        policy = f"/{part}/policy_{idx}"
        out.append(f"ltm policy {policy} {{\n    controls {{ forwarding }}\n    requires {{ http }}\n"
                   f"    rules {{\n        default {{\n            actions {{\n                0 {{\n"
                   f"                    forward\n                    select\n"
                   f"                    pool {pools[0]}\n                }}\n"
                   f"            }}\n            ordinal 1\n        }}\n    }}\n"
                   f"    strategy /Common/first_match_wins\n}}\n")

    snat = f"/{part}/Shared/snat_{idx}" if folders else f"/{part}/snat_{idx}"
    snat_ips = [addr.next() for _ in range(rng.randint(1, 3))]
    counts["snat_pools"] += 1
    s = [f"ltm snatpool {snat} {{\n"]
    if rng.random() < 0.3:
        s.append(f"    description \"Outbound addresses of {part}\"\n")
    s.append("    members {\n")
    s.extend(f"        /{part}/{ip}%{rd}\n" for ip in snat_ips)
    s.append("    }\n}\n")
    block = "".join(s)
    out.append(one_line(block) if rng.random() < 0.1 else block)

    # nodes, pools and one virtual server per pool
    for k, app in enumerate(apps):
        pool = pools[k]
        port = rng.choice(PORTS)
        n_members = rng.randint(2, 8)
        family = rng.random()
        v6 = family < 0.12  # IPv6 nodes, members and destination
        named = family > 0.88  # nodes named by host, members by node and service name
        ports = [port]
        if rng.random() < 0.1:  # two ports on each address
            ports.append(rng.choice([q for q in PORTS if q != port]))
        bodiless = rng.random() < 0.05  # `members { a:80 b:80 }` on one line
        members: list[str] = []  # member blocks, or only their names when bodiless
        if k == 1 and not bodiless and rng.random() < 0.3:
            members.append(f"        /{part}/{app}.{part}.example.com:{port} {{\n"
                           f"            fqdn {{ autopopulate enabled name {app}.{part}.example.com }}\n"
                           f"        }}\n")
            n_members -= 1
        for h in range(n_members):
            if v6:
                ip = addr6.next()
                path, address, sep = f"/{part}/{ip}", ip, "."
            else:
                ip = addr.next()
                node = f"{app}{h + 1}-{idx}" if named else f"{ip}%{rd}"
                path, address, sep = f"/{part}/{node}", f"{ip}%{rd}", ":"
            out.append(node_block(rng, path, address))
            for p in ports:
                name = f"{path}{sep}{SERVICES.get(p, p) if named else p}"
                if bodiless:
                    members.append(name)
                elif rng.random() < 0.04:  # a member left at its defaults
                    members.append(f"        {name} {{\n        }}\n" if h % 2 else f"        {name} {{ }}\n")
                else:
                    m: list[str] = []
                    member_body(m, rng, name, address, blank=blank(rng))
                    members.append("".join(m))
        counts["pools"] += 1
        counts["pool_members"] += len(members)
        b = [f"ltm pool {pool} {{\n"]
        if rng.random() < 0.3:
            b.append(f"    description \"{app} tier of {part}\"\n")
        mode = rng.choice(LB_MODES)
        if mode != "round-robin":
            b.append(f"    load-balancing-mode {mode}\n")
        if bodiless:
            b.append(f"    members {{ {' '.join(members)} }}\n")
        else:
            b.append("    members {\n")
            b.extend(members)
            b.append("    }\n")
        if rng.random() < 0.3:
            b.append(f"    min-active-members {rng.randint(1, 2)}\n")
        if rng.random() < 0.2:
            b.append(f"    monitor min 1 of {{ {mon_http} /Common/tcp_half_open }}{blank(rng)}\n")
        else:
            b.append(f"    monitor {mon_http} and /Common/icmp_gw{blank(rng)}\n")
        if rng.random() < 0.3:
            b.append("    service-down-action reset\n    slow-ramp-time 30\n")
        b.append("}\n")
        block = "".join(b)
        out.append(one_line(block) if rng.random() < 0.05 else block)

        vip = addr6.next() if v6 else addr.next()
        vport = 443 if rng.random() < 0.6 else 80
        vs = f"{homes[k]}/vs_{app}_{idx}"
        counts["virtual_servers"] += 1
        v = [f"ltm virtual {vs} {{\n    creation-time {stamp(rng)}\n"]
        spans = rng.random() < 0.01
        if spans:
            v.append(f"    description \"{app} service of {part}\n"
                     f"owner {{web team}}, change CHG-{rng.randint(10000, 99999)}\"\n")
        elif rng.random() < 0.4:
            v.append(f"    description \"{app} service of {part}\"\n")
        if v6:
            v.append(f"    destination /{part}/{vip}.{vport}\n")
        else:
            v.append(f"    destination /{part}/{vip}%{rd}:{vport}\n")
        if rng.random() < 0.05:
            v.append("    disabled\n")
        if rng.random() < 0.1:
            v.append(f"    fw-enforced-policy /{part}/fw_{idx}\n")
        v.append(f"    ip-protocol tcp\n    last-modified-time {stamp(rng)}\n"
                 f"    mask {MASK6 if v6 else '255.255.255.255'}\n    partition {part}\n")
        if rng.random() < 0.1:
            v.append(f"    metadata {{\n        change-ticket {{\n            persist true\n"
                     f"            value CHG-{rng.randint(10000, 99999)}\n        }}\n    }}\n")
        if rng.random() < 0.6:
            v.append(f"    persist {{\n        {cookie} {{\n            default yes\n        }}\n    }}\n")
        if policy and k == 0:
            v.append(f"    policies {{\n        {policy} {{ }}\n    }}\n")
        v.append(f"    pool {pool}{blank(rng)}\n")
        if rng.random() < 0.1:
            ssl_entry = f"{ssl} {{ context clientside }} " if vport == 443 else ""
            v.append(f"    profiles {{ {http} {{ }} {ssl_entry}/Common/tcp {{ }} }}\n")
        else:
            v.append(f"    profiles {{\n        {http} {{ }}\n")
            if vport == 443:
                v.append(f"        {ssl} {{\n            context clientside\n        }}\n")
            v.append("        /Common/tcp { }\n    }\n")
        if rng.random() < 0.7:
            chosen = rng.sample(rules, rng.randint(1, len(rules)))
            v.append("    rules {\n" + "".join(f"        {r}\n" for r in chosen) + "    }\n")
        if rng.random() < 0.1:
            v.append("    security-log-profiles {\n        /Common/log_all_requests\n    }\n")
        v.append("    source ::/0\n" if v6 else f"    source 0.0.0.0%{rd}/0\n")
        if rng.random() < 0.5:
            v.append(f"    source-address-translation {{\n        pool {snat}\n        type snat\n    }}\n")
        else:
            v.append("    source-address-translation {\n        type automap\n    }\n")
        if rng.random() < 0.2:
            v.append("    source-port preserve\n")
        v.append(f"    translate-address enabled\n    translate-port enabled\n"
                 f"    vlans {{\n        {vlan}\n    }}\n    vlans-enabled\n"
                 f"    vs-index {counts['virtual_servers'] + 1}\n}}\n")
        block = "".join(v)
        # A text that spans lines keeps its line break, so that block stays on its lines.
        out.append(one_line(block) if not spans and rng.random() < 0.05 else block)
        if v6:
            out.append(f"ltm virtual-address /{part}/{vip} {{\n    address {vip}\n"
                       f"    arp enabled\n    mask {MASK6}\n"
                       f"    traffic-group /Common/tg_floating\n}}\n")
        else:
            out.append(f"ltm virtual-address /{part}/{vip}%{rd} {{\n    address {vip}%{rd}\n"
                       f"    arp enabled\n    mask 255.255.255.255\n"
                       f"    traffic-group /Common/tg_floating\n}}\n")


def new_counts() -> dict:
    return {"partitions": 0, "virtual_servers": 0, "pools": 0, "snat_pools": 0, "pool_members": 0}


def whole_config(size_mb: float, seed: int) -> tuple[str, dict]:
    """A configuration of about `size_mb` megabytes and the numbers the scan should find."""
    rng = random.Random(seed)
    addr = Addr()
    addr6 = Addr6()
    counts = new_counts()
    target = int(size_mb * 1_000_000)
    out: list[str] = []
    out.append("auth partition Common {\n    description \"Shared objects used by every tenant\"\n}\n")
    counts["partitions"] += 1
    system_head(out)
    size = sum(map(len, out))
    idx = 0
    while size < target:
        idx += 1
        start = len(out)
        tenant(out, rng, addr, addr6, idx, counts)
        size += sum(map(len, out[start:]))
    system_tail(out)
    return "".join(out), counts


def one_pool(members: int, seed: int) -> tuple[str, dict]:
    """One `ltm pool` block with `members` members."""
    rng = random.Random(seed)
    addr = Addr()
    out = ["ltm pool /Common/huge_pool {\n    description \"One very large pool\"\n"
           "    load-balancing-mode least-connections-member\n    members {\n"]
    for _ in range(members):
        member_lines(out, rng, "Common", addr.next(), 0, rng.choice(PORTS))
    out.append("    }\n    min-active-members 1\n    monitor /Common/http_health\n}\n")
    counts = new_counts()
    counts.update(pools=1, pool_members=members, partitions=1)
    return "".join(out), counts


def one_virtual(lines: int, seed: int) -> tuple[str, dict]:
    """One `ltm virtual` block with about `lines` body lines.

    Half of them are lines the grammar does not know (dropped), a quarter are
    recognised value lines (the last of each kind wins), and a quarter are the items
    of one `rules` list.
    """
    rng = random.Random(seed)
    out = ["ltm virtual /Common/vs_huge {\n    destination /Common/10.1.0.100:443\n"
           "    ip-protocol tcp\n    mask 255.255.255.255\n    pool /Common/web_pool\n"
           "    profiles {\n        /Common/http { }\n        /Common/tcp { }\n    }\n"]
    n_rules = lines // 4
    rest = lines - n_rules
    known = ("    description \"revision {n}\"\n", "    source 10.{a}.0.0/16\n",
             "    translate-address enabled\n", "    last-modified-time 2024-01-01:00:00:{s:02d}\n")
    unknown = ("    connection-limit {n}\n", "    rate-limit {n}\n", "    source-port preserve\n",
               "    serverssl-use-sni disabled\n", "    mirror disabled\n", "    vs-index {n}\n")
    for n in range(rest):
        if n == rest // 2:
            out.append("    rules {\n")
            out.extend(f"        /Common/rule_{i}\n" for i in range(n_rules))
            out.append("    }\n")
        if n % 3 == 2:
            t = known[n % len(known)]
        else:
            t = unknown[rng.randrange(len(unknown))]
        out.append(t.format(n=n, a=n % 256, s=n % 60))
    out.append("    vlans {\n        /Common/external\n    }\n    vlans-enabled\n}\n")
    counts = new_counts()
    counts.update(virtual_servers=1, partitions=1, rules=n_rules)
    return "".join(out), counts


def write(text: str, counts: dict, path: str) -> None:
    data = text.encode("utf-8")
    if path == "-":
        sys.stdout.buffer.write(data)
        sys.stdout.flush()
        print(json.dumps(counts), file=sys.stderr)
        return
    with open(path, "wb") as f:
        f.write(data)
    with open(path + ".counts.json", "w", encoding="utf-8") as f:
        json.dump(counts, f)
        f.write("\n")


def cached_configs(directory, files: int, size_mb: float) -> list:
    """Paths of `files` whole configurations of `size_mb` (seeds 1, 2, ...) in
    `directory` (a pathlib.Path), generated on first use and reused after."""
    directory.mkdir(parents=True, exist_ok=True)
    paths = []
    for seed in range(1, files + 1):
        path = directory / f"device{seed:03d}-{size_mb:g}mb.conf"
        if not path.exists():
            text, counts = whole_config(size_mb, seed)
            write(text, counts, str(path))
        paths.append(path)
    return paths


def clock(fn):
    """(seconds, value) of one call of fn."""
    start = time.perf_counter()
    value = fn()
    return time.perf_counter() - start, value


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--size-mb", type=float, default=50.0,
                    help="approximate size of a whole configuration (default 50)")
    ap.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    ap.add_argument("-o", "--output", default="-", help="output file (default: standard output)")
    mode = ap.add_mutually_exclusive_group()
    mode.add_argument("--pool-members", type=int, metavar="N",
                      help="write one ltm pool block with N members")
    mode.add_argument("--virtual-lines", type=int, metavar="N",
                      help="write one ltm virtual block with N body lines")
    args = ap.parse_args(argv)
    if args.pool_members is not None:
        text, counts = one_pool(args.pool_members, args.seed)
    elif args.virtual_lines is not None:
        text, counts = one_virtual(args.virtual_lines, args.seed)
    else:
        text, counts = whole_config(args.size_mb, args.seed)
    write(text, counts, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
