#!/usr/bin/env python3
"""Writes the seed corpus of every libFuzzer harness into OUT/<harness>/ (emptied
first): examples/sample.conf and its blocks, generated configurations
(bench/gen_config.py, small sizes, several seeds) and their blocks, the configuration
texts, paths and format texts the tests use, and each format's output of the records
of those configurations (written by the seed_formats tool, given as SEED_FORMATS).

    make_corpus.py OUT SEED_FORMATS

Only the standard library: the extension module is not needed."""
import ast
import hashlib
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import gen_config  # noqa: E402

# The block kinds, with the harness that reads each.
BLOCK_HARNESSES = {
    "auth partition": "fuzz_partition",
    "ltm snatpool": "fuzz_snat_pool",
    "ltm pool": "fuzz_pool",
    "ltm virtual": "fuzz_virtual",
}
# The Python classes by the index the format harnesses read from their first byte
# (fuzz/harness.hpp, RecordTypes).
CLASS_INDEX = {name: i for i, name in enumerate(
    ("LTM", "partition", "PoolMember", "MemberFqdn", "Pool", "Virtual", "Snat", "SnatPool", "Profile"))}
FORMAT_HARNESSES = {"json": "fuzz_json", "yaml": "fuzz_yaml", "toml": "fuzz_toml"}
GENERATED_SEEDS = (1, 2, 3, 4)


def blocks(text):
    """Top-level blocks: a line starting a block up to the next line that is just '}',
    or a block on one line."""
    return re.findall(r"^[a-z][^\n]*\{\n(?:.*\n)*?\}$|^[a-z][^\n]*\{[^\n]*\}$", text, re.M)


def test_constants():
    """Every string constant of the tests, and (class, format, text) for every
    `lbconf.Class.from_format("...")` call with a constant text."""
    strings, reads = [], []
    for f in sorted((ROOT / "tests").glob("*.py")):
        for node in ast.walk(ast.parse(f.read_text(encoding="utf-8"))):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                strings.append(node.value)
            elif (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
                  and node.func.attr in ("from_json", "from_yaml", "from_toml")
                  and isinstance(node.func.value, ast.Attribute)
                  and node.func.value.attr in CLASS_INDEX
                  and node.args and isinstance(node.args[0], ast.Constant)
                  and isinstance(node.args[0].value, str)):
                reads.append((node.func.value.attr, node.func.attr[5:], node.args[0].value))
    return strings, reads


def json_vectors():
    """(class, text) of the JSON reader's test vectors."""
    import json
    for line in (ROOT / "tests" / "data" / "json-vectors.tsv").read_text(encoding="utf-8").splitlines():
        if line.startswith("#") or not line.strip():
            continue
        cls, literal = line.split("\t")[:2]
        if cls in CLASS_INDEX:
            yield cls, json.loads(literal)


def generated(tmp):
    """Small generated configurations: whole ones of several seeds, one pool and one
    virtual server; their file names."""
    files = []
    for seed in GENERATED_SEEDS:
        text, _ = gen_config.whole_config(0.01, seed)
        files.append((f"generated-{seed}.conf", text))
    files.append(("generated-pool.conf", gen_config.one_pool(6, 1)[0]))
    files.append(("generated-virtual.conf", gen_config.one_virtual(40, 1)[0]))
    paths = []
    for name, text in files:
        path = pathlib.Path(tmp) / name
        path.write_text(text, encoding="utf-8")
        paths.append(path)
    return paths


def path_texts(configs, strings):
    """Paths: the short one-line test strings that look like paths, and every path of a
    block header or member line of the configurations; some with a default partition
    after a NUL byte."""
    for s in strings:
        if len(s) <= 80 and "\n" not in s and ("/" in s or ":" in s or "%" in s):
            yield s
    found = set()
    for text in configs:
        found.update(re.findall(r"^(?:ltm \S+|auth partition) (\S+) \{", text, re.M))
        found.update(re.findall(r"^ {8}(\S+) \{$", text, re.M))  # member entries
        found.update(re.findall(r"^ +destination (\S+)$", text, re.M))
    yield from sorted(found)
    for name in sorted(found)[:20]:
        yield name.rsplit("/", 1)[-1] + "\0Tenant1"
    yield "web_pool\0Common"
    yield "/Common/2001:db8::5%2.443\0Common"


def main():
    out = pathlib.Path(sys.argv[1])
    seed_formats = sys.argv[2]
    if out.exists():
        shutil.rmtree(out)
    seeds = {}

    def add(harness, data):
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogatepass")
        seeds.setdefault(harness, {})[hashlib.sha1(data).hexdigest()] = data

    strings, reads = test_constants()
    sample = ROOT / "examples" / "sample.conf"
    with tempfile.TemporaryDirectory() as tmp:
        config_files = [sample] + generated(tmp)
        configs = [p.read_text(encoding="utf-8") for p in config_files]
        subprocess.run([seed_formats, str(out)] + [str(p) for p in config_files], check=True,
                       stdout=subprocess.DEVNULL)

    test_configs = [s for s in strings if "ltm " in s or "auth partition" in s]
    config_texts = configs + [b for c in configs for b in blocks(c)] + test_configs
    for text in config_texts:
        add("fuzz_scan", text)
        add("fuzz_skip", text)
        for keyword, harness in BLOCK_HARNESSES.items():
            if keyword in text:
                add(harness, text)
    for text in path_texts(configs, strings):
        add("fuzz_path", text)
    for cls, fmt, text in reads:
        add(FORMAT_HARNESSES[fmt], bytes([CLASS_INDEX[cls]]) + text.encode("utf-8", "surrogatepass"))
    for cls, text in json_vectors():
        add("fuzz_json", bytes([CLASS_INDEX[cls]]) + text.encode("utf-8", "surrogatepass"))

    for harness, found in sorted(seeds.items()):
        directory = out / harness
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in found.items():
            (directory / name).write_bytes(data)
    counts = {h: len(list((out / h).iterdir())) for h in sorted(p.name for p in out.iterdir())}
    print("seeds: " + ", ".join(f"{h} {n}" for h, n in counts.items()))


if __name__ == "__main__":
    main()
