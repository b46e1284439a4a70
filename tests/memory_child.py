"""The child process of test_memory.py: runs one operation under an address-space
limit that rises step by step, and prints what the calls did as one JSON line.

    python memory_child.py INPUTS OPERATION MODE

OPERATION is a key of OPERATIONS, or "import" for the module's first import.

INPUTS is a JSON file {"small": texts, "large": texts}, each texts a dict with the
keys of `prepare`.  For each size in turn the child prepares its objects without a
limit, then calls the operation with zero headroom, with doubling headroom until a
call succeeds, and at evenly spaced headrooms below that, so that allocations fail
all along the call: on small inputs in the set-up of readers and writers, on large
ones in the middle of long loops.  A last call without a limit gives the result
whose digest the parent compares with its own.

MODE says where the calls run: "main" (the main thread), "thread" (a new thread for
every call) or "early-thread" (one thread, started before the module was imported).

Before each call the child takes the free memory the process already holds (largest
pieces first), so that the headroom is all the call can get.  Run it with
MALLOC_ARENA_MAX=1: otherwise a new thread allocates from a heap of its own that was
reserved before the limit and does not run out at these sizes; and with
MALLOC_TOP_PAD_=0, so that the heap grows by the pages a request needs rather than
by 128 kB more, which would make every small request fail alike below that.
"""
import ctypes
import gc
import hashlib
import json
import os
import queue
import resource
import sys
import threading

OPERATIONS = {
    "LTM(text)": "lbconf.LTM(conf)",
    "Pool(text)": "lbconf.Pool(pool_text)",
    "Virtual(text)": "lbconf.Virtual(virtual_text)",
    "SnatPool(text)": "lbconf.SnatPool(snat_pool_text)",
    "partition(text)": "lbconf.partition(partition_text)",
    "LTM.from_json": "lbconf.LTM.from_json(json_text)",
    "LTM.from_yaml": "lbconf.LTM.from_yaml(yaml_text)",
    "LTM.from_toml": "lbconf.LTM.from_toml(toml_text)",
    "LTM.from_toml, full parser": "lbconf.LTM.from_toml(toml_full)",
    "Pool.from_yaml": "lbconf.Pool.from_yaml(pool_yaml)",
    "to_json": "ltm.to_json()",
    "to_yaml": "ltm.to_yaml()",
    "to_toml": "ltm.to_toml()",
    "to_dict": "ltm.to_dict()",
    "copy.copy": "copy.copy(ltm)",
    "copy.deepcopy": "copy.deepcopy(ltm)",
    "pickle.dumps": "pickle.dumps(ltm)",
    "pickle.loads": "pickle.loads(pickled)",
    "ltm.pools": "ltm.pools",
    "ltm.virtual_servers": "ltm.virtual_servers",
    "pool.members": "pool.members",
    "Virtual.profiles": "virtual.profiles",
    "setting pool.members": "assigned(pool, 'members', pool_members)",
    "str()": "[str(v) for v in virtuals]",
    "try_to_csv": "[p.try_to_csv() for p in partitions]",
    "LtmPath": "[(p.full_path('Common'), p.port(), p.address()) for p in map(lbconf.LtmPath, paths)]",
    # Refused input: the messages are built while memory is short too.
    "partition(bad text)": "refusal(lambda: lbconf.partition(bad_partition))",
    "LTM.from_json(bad)": "refusal(lambda: lbconf.LTM.from_json(bad_json))",
    "LTM.from_yaml(bad)": "refusal(lambda: lbconf.LTM.from_yaml(bad_yaml))",
    "LTM.from_toml(bad)": "refusal(lambda: lbconf.LTM.from_toml(bad_toml))",
}

# For each size: the first headroom of the doubling search, and how many evenly
# spaced headrooms are tried below the one that was enough.
SEARCH = {"small": (1024, 64), "large": (1024 * 1024, 32)}


def prepare(texts):
    """The namespace the operations run in."""
    import copy
    import pickle

    import lbconf

    ns = dict(texts, copy=copy, pickle=pickle, lbconf=lbconf)
    ns["ltm"] = ltm = lbconf.LTM(texts["conf"])
    ns["pool"] = pool = lbconf.Pool(texts["pool_text"])
    ns["virtual"] = lbconf.Virtual(texts["virtual_text"])
    ns["json_text"] = ltm.to_json()
    ns["yaml_text"] = ltm.to_yaml()
    ns["toml_text"] = ltm.to_toml()
    # A hexadecimal integer is beyond the fast TOML parser: the full one reads this.
    ns["toml_full"] = ns["toml_text"].replace("default-route-domain = 0\n",
                                              "default-route-domain = 0x0\n", 1)
    ns["pool_yaml"] = pool.to_yaml()
    ns["pickled"] = pickle.dumps(ltm)
    ns["pool_members"] = pool.members
    ns["virtuals"] = ltm.virtual_servers
    ns["partitions"] = ltm.partitions
    ns["paths"] = [m.name.val() for m in pool.members]
    # Each refused where the whole text has been read, or with all of it in the message.
    ns["bad_partition"] = ("auth partition P {\n    inherited-traffic-group true\n"
                           + texts["partition_text"] + "}")
    ns["bad_json"] = ns["json_text"][:-1] + ",}"
    ns["bad_yaml"] = ns["yaml_text"] + "partitions: [\n"
    ns["bad_toml"] = ns["toml_text"] + "\n[[pools]]\nname = \n"
    ns["assigned"] = assigned
    ns["refusal"] = refusal
    return ns


def assigned(obj, name, value):
    setattr(obj, name, value)
    return obj


def refusal(call):
    """The message of the RuntimeError that the call raises."""
    try:
        call()
    except RuntimeError as e:
        return str(e)
    raise AssertionError("the call did not fail")


def digest(value):
    def plain(v):
        if isinstance(v, list):
            return [plain(x) for x in v]
        if hasattr(v, "to_json"):
            return v.to_json()
        return v
    return hashlib.sha256(repr(plain(value)).encode()).hexdigest()


libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
libc.malloc_trim.argtypes = [ctypes.c_size_t]
PAGE = os.sysconf("SC_PAGE_SIZE")
ballast = (ctypes.c_void_p * 100_000)()


def address_space():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * PAGE


def attempt(code, ns, headroom):
    """Evaluates `code` with `headroom` bytes of address space to spare; gives the
    exception it raised, or None."""
    gc.collect()
    libc.malloc_trim(0)
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    size = address_space()
    resource.setrlimit(resource.RLIMIT_AS, (size, hard))
    taken = 0
    piece = 1 << 24
    try:
        while piece >= 16 and taken < len(ballast):
            p = libc.malloc(piece)
            if p:
                ballast[taken] = p
                taken += 1
            else:
                piece //= 2
    except MemoryError:
        pass
    error = None
    resource.setrlimit(resource.RLIMIT_AS, (size + headroom, hard))
    try:
        eval(code, ns)
    except BaseException as e:  # noqa: B036 - every kind is reported
        error = e
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        for i in range(taken):
            libc.free(ballast[i])
    return error


def outcome(fn):
    """What calling fn gives: (value, None) or (None, exception)."""
    try:
        return fn(), None
    except BaseException as e:  # noqa: B036 - handed to the caller
        return None, e


def result(pair):
    value, error = pair
    if error is not None:
        raise error
    return value


class MainThread:
    def run(self, fn):
        return fn()


class NewThread:
    def run(self, fn):
        out = []
        t = threading.Thread(target=lambda: out.append(outcome(fn)))
        t.start()
        t.join()
        return result(out[0])


class EarlyThread:
    """One thread that takes calls from a queue; started at construction."""

    def __init__(self):
        self.jobs = queue.Queue()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            fn, out, done = self.jobs.get()
            out.append(outcome(fn))
            done.set()

    def run(self, fn):
        out, done = [], threading.Event()
        self.jobs.put((fn, out, done))
        done.wait()
        return result(out[0])


def sweep(runner, code, ns, first, points, step=None):
    """Calls with zero headroom, then with doubling headroom from `first` until a call
    succeeds, then at evenly spaced headrooms below that one.  With `step`, calls
    with headroom growing by `step` until one succeeds (or the headroom reaches
    1 MiB) instead, for operations that work only until they first succeed."""
    kinds, others = {}, []

    def call(headroom):
        error = runner.run(lambda: attempt(code, ns, headroom))
        name = "ok" if error is None else type(error).__name__
        kinds[name] = kinds.get(name, 0) + 1
        if error is not None and not isinstance(error, MemoryError) and len(others) < 20:
            others.append(f"headroom {headroom}: {name}: {error}"[:300])
        return error is None

    enough = 0
    if step is not None:
        while not call(enough) and enough < (1 << 20):
            enough += step
    elif not call(0):
        enough = first
        while not call(enough) and enough < (1 << 32):
            enough *= 2
        for i in range(1, points):
            call(enough * i // points)
    final = runner.run(lambda: digest(eval(code, ns)))
    return {"kinds": kinds, "others": others, "enough": enough, "digest": final}


def main(path, operation, mode):
    # The runner comes first: an early thread must exist before the import.
    runner = {"main": MainThread, "thread": NewThread, "early-thread": EarlyThread}[mode]()
    if operation == "import":
        # The first import of the module, which runs its initialisation.  The
        # shared object is loaded beforehand, as mapping it takes more memory than
        # anything the initialisation does.
        import importlib.util
        ctypes.CDLL(importlib.util.find_spec("lbconf").origin)
        code = compile("__import__('lbconf')", operation, "eval")
        print(json.dumps({"import": sweep(runner, code, {}, 0, 0, step=256)}))
        return
    with open(path, encoding="utf-8") as f:
        inputs = json.load(f)
    code = compile(OPERATIONS[operation], operation, "eval")
    report = {}
    for size, (first, points) in SEARCH.items():
        ns = prepare(inputs[size])
        report[size] = sweep(runner, code, ns, first, points)
        del ns
    print(json.dumps(report))


if __name__ == "__main__":
    main(*sys.argv[1:])
