"""Running out of memory: every entry point raises MemoryError and leaves the process
usable, in the main thread, in a new thread and in a thread that existed before the
module was imported.

Each case runs memory_child.py in a child process, which calls one operation under an
address-space limit (RLIMIT_AS) that starts at the process's current size and rises
step by step until the call succeeds.  So the call's allocations fail at many
different points, and the first failure of each thread comes with memory exhausted
(the C++ runtime keeps per-thread state for the exceptions a thread throws).  The
child must end normally, with every refused call having raised MemoryError and a last
call without a limit giving the same result as in this process.

AddressSanitizer reserves terabytes of address space for its shadow memory, so limits
of this size cannot be set under it: those tests skip in the sanitizer build.
"""
import concurrent.futures
import json
import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest

import lbconf
import memory_child

CHILD = Path(__file__).with_name("memory_child.py")
CHILD_ENV = {**os.environ, "MALLOC_ARENA_MAX": "1", "MALLOC_TOP_PAD_": "0"}


def configuration(tenants):
    """A whole configuration: per tenant a partition, pools, virtual servers and a
    SNAT pool, with a node and a monitor that the scan steps over."""
    out = []
    for t in range(tenants):
        part = f"tenant{t:03d}"
        net = f"10.{t % 250}"
        out.append(f'auth partition {part} {{\n    default-route-domain {t}\n'
                   f'    description "tenant {t}"\n}}\n')
        out.append(f"ltm node /{part}/{net}.0.1%{t} {{\n    address {net}.0.1%{t}\n}}\n"
                   f"ltm monitor http /{part}/check {{\n    defaults-from /Common/http\n"
                   f'    send "GET /health\\r\\n"\n}}\n')
        for p in range(6):
            members = "".join(
                f"        /{part}/{net}.{p}.{m}%{t}:8080 {{\n"
                f"            address {net}.{p}.{m}%{t}\n        }}\n" for m in range(5))
            out.append(f"ltm pool /{part}/pool{p} {{\n"
                       f"    load-balancing-mode least-connections-member\n"
                       f"    members {{\n{members}    }}\n    monitor /{part}/check\n}}\n")
            out.append(f"ltm virtual /{part}/vs{p} {{\n"
                       f"    destination /{part}/{net}.200.{p}%{t}:443\n    ip-protocol tcp\n"
                       f"    mask 255.255.255.255\n    pool /{part}/pool{p}\n"
                       f"    profiles {{\n        /Common/tcp {{ }}\n"
                       f"        /Common/http {{\n            context clientside\n        }}\n"
                       f"    }}\n    source-address-translation {{\n        type automap\n"
                       f"    }}\n}}\n")
        out.append(f"ltm snatpool /{part}/snat {{\n    members {{\n"
                   f"        /{part}/{net}.250.1\n        /{part}/{net}.250.2\n    }}\n}}\n")
    return "".join(out)


def address(n):
    return f"10.{n // 65536 % 256}.{n // 256 % 256}.{n % 256}"


def texts(scale):
    """The inputs of the operations; `scale` 1 gives about 15 kB of configuration."""
    members = "".join(f"        /Common/{address(m)}:80 {{\n            address {address(m)}\n"
                      f"            ratio {m % 7 + 1}\n        }}\n" for m in range(40 * scale))
    rules = "".join(f"        /Common/rule_{r}\n" for r in range(50 * scale))
    profiles = "".join(f"        /Common/profile_{r} {{ }}\n" for r in range(12 * scale))
    snat_members = "".join(f"        /Common/{address(m)}\n" for m in range(120 * scale))
    return {
        "conf": configuration(scale),
        "pool_text": f"ltm pool /Common/wide {{\n    members {{\n{members}    }}\n"
                     f"    monitor http\n}}\n",
        "virtual_text": f"ltm virtual /Common/wide_vs {{\n    destination /Common/10.9.9.9:443\n"
                        f"    ip-protocol tcp\n    mask 255.255.255.255\n"
                        f"    profiles {{\n{profiles}    }}\n    rules {{\n{rules}    }}\n}}\n",
        "snat_pool_text": f"ltm snatpool /Common/wide_snat {{\n    members {{\n{snat_members}"
                          f"    }}\n}}\n",
        "partition_text": "auth partition Wide {\n    description \""
                          + "wide tenant " * (100 * scale) + "\"\n}\n",
    }


def elf_tls(path):
    """DT_FLAGS of a 64-bit little-endian ELF object and the size of its TLS segment."""
    data = Path(path).read_bytes()
    if data[:6] != b"\x7fELF\x02\x01":
        pytest.skip("not a 64-bit little-endian ELF object")
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    flags, tls_size = 0, None
    for i in range(phnum):
        kind, _, offset, _, _, filesz, memsz, _ = struct.unpack_from("<IIQQQQQQ", data,
                                                                     phoff + i * phentsize)
        if kind == 7:  # PT_TLS
            tls_size = memsz
        elif kind == 2:  # PT_DYNAMIC
            for entry in range(offset, offset + filesz, 16):
                tag, value = struct.unpack_from("<qQ", data, entry)
                if tag == 30:  # DT_FLAGS
                    flags = value
                elif tag == 0:
                    break
    return flags, tls_size


def test_the_module_asks_for_static_tls():
    # The C library then sets up the module's thread-local data (the C++ runtime's
    # exception state among it) when the module is loaded and when a thread starts,
    # instead of allocating it when a thread first throws.  The block comes out of a
    # small reserve that all loaded modules share, so it must stay small.
    flags, tls_size = elf_tls(lbconf.__file__)
    assert flags & 0x10  # DF_STATIC_TLS
    assert tls_size is not None and tls_size <= 64


def under_sanitizer():
    with open("/proc/self/maps") as f:
        return "libasan" in f.read()


limits_apply = pytest.mark.skipif(under_sanitizer(), reason=(
    "AddressSanitizer's shadow memory needs far more address space than these limits"))


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    sizes = {"small": texts(1), "large": texts(100)}
    path = tmp_path_factory.mktemp("memory") / "inputs.json"
    path.write_text(json.dumps(sizes), encoding="utf-8")
    return path, {size: memory_child.prepare(t) for size, t in sizes.items()}


@pytest.fixture(scope="module")
def children(request, inputs):
    """Starts the child of every selected case of this module at once, as many at a
    time as there are cores; a test waits for its own."""
    path, _ = inputs
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1)
    started = {}
    for item in request.session.items:
        params = getattr(getattr(item, "callspec", None), "params", {})
        if item.module is request.module and "mode" in params:
            case = (params.get("operation", "import"), params["mode"])
            started[case] = pool.submit(
                subprocess.run, [sys.executable, str(CHILD), str(path), *case],
                capture_output=True, text=True, timeout=300, env=CHILD_ENV)
    yield started
    pool.shutdown(cancel_futures=True)


def report_of(child):
    assert child.returncode == 0, (child.returncode, child.stderr[-3000:])
    return json.loads(child.stdout)


# Every operation in the main thread and in new threads; in a thread that existed
# before the import, one operation of each kind (grammar, reader, writer, copy).
CASES = ([(op, mode) for op in memory_child.OPERATIONS for mode in ("main", "thread")]
         + [(op, "early-thread") for op in ("LTM(text)", "LTM.from_yaml", "to_json", "copy.deepcopy")])


@limits_apply
@pytest.mark.parametrize("operation, mode", CASES)
def test_running_out_of_memory_raises_memory_error(inputs, children, operation, mode):
    report = report_of(children[operation, mode].result())
    assert report["large"]["kinds"].get("MemoryError", 0) > 0, report  # the limit bit
    for size, ns in inputs[1].items():
        sweep = report[size]
        assert sweep["others"] == [], size
        assert set(sweep["kinds"]) <= {"ok", "MemoryError"}, (size, sweep)
        expected = memory_child.digest(eval(memory_child.OPERATIONS[operation], ns))
        assert sweep["digest"] == expected, size


@limits_apply
@pytest.mark.parametrize("mode", ["main", "thread", "early-thread"])
def test_an_import_that_runs_out_of_memory_can_be_repeated(children, mode):
    sweep = report_of(children["import", mode].result())["import"]
    # The interpreter's import system refuses first when it cannot allocate its lock.
    others = [e for e in sweep["others"] if not e.endswith("RuntimeError: can't allocate lock")]
    assert others == []
    assert sweep["kinds"]["MemoryError"] > 0
    assert sweep["digest"] == memory_child.digest(lbconf)
