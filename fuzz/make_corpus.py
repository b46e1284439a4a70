"""Writes the seed inputs of each harness into fuzz/corpus/<harness>/ (or the
directory given as the first argument): the blocks of examples/sample.conf, the
configuration texts and paths the tests use, and each record class's JSON, YAML
and TOML output for the records of the sample."""
import ast
import hashlib
import pathlib
import re
import sys

import lbconf

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = (ROOT / "examples" / "sample.conf").read_text()
MAX_SEED = 8 * 1024  # keeps the committed seeds small; the whole sample is the exception

sys.path.insert(0, str(ROOT / "fuzz"))
from record_classes import CLASSES  # noqa: E402


def blocks(text):
    """Top-level blocks: from a line starting a block to the next line that is just '}'."""
    return re.findall(r"^[a-z][^\n]*\{\n(?:.*\n)*?\}$|^[a-z][^\n]*\{[^\n]*\}$", text, re.M)


def test_strings():
    for f in sorted((ROOT / "tests").glob("*.py")):
        for node in ast.walk(ast.parse(f.read_text())):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                yield f.name, node.value


def config_texts():
    yield SAMPLE
    yield from blocks(SAMPLE)
    for _, s in test_strings():
        if ("ltm " in s or "auth partition" in s) and len(s) <= MAX_SEED:
            yield s


def path_texts():
    for _, s in test_strings():
        if len(s) <= 80 and "\n" not in s and ("/" in s or ":" in s or "%" in s):
            yield s
    for b in blocks(SAMPLE):
        m = re.match(r"\S+ (?:\S+ )?(/\S+) \{", b)
        if m:
            yield m.group(1)
    yield "/Common/vs1\0Tenant"
    yield "10.1.1.1:80\0Common"


def records():
    ltm = lbconf.LTM(SAMPLE)
    yield ltm
    for group in (ltm.partitions, ltm.pools, ltm.virtual_servers, ltm.snat_pools):
        yield from group[:3]
    for pool in ltm.pools:
        for m in pool.members[:2]:
            yield m
            yield m.fqdn
    for v in ltm.virtual_servers:
        yield v.snat
        yield from v.profiles[:2]


def reader_texts():
    for r in records():
        index = CLASSES.index(type(r))
        for fmt in ("json", "yaml", "toml"):
            text = getattr(r, "to_" + fmt)()
            if len(text) <= MAX_SEED:
                yield bytes([index]) + text.encode()


def write(directory, seeds):
    directory.mkdir(parents=True, exist_ok=True)
    count = 0
    for seed in seeds:
        data = seed if isinstance(seed, bytes) else seed.encode("utf-8", "surrogatepass")
        target = directory / hashlib.sha1(data).hexdigest()
        if not target.exists():
            target.write_bytes(data)
            count += 1
    return count


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "fuzz" / "corpus"
    for name, seeds in (("fuzz_config", config_texts()), ("fuzz_paths", path_texts()),
                        ("fuzz_readers", reader_texts())):
        print(f"{name}: {write(out / name, seeds)} new seeds")


if __name__ == "__main__":
    main()
