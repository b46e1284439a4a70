"""The libFuzzer harnesses (fuzz/fuzz_*.cpp) build, and each runs once over its
generated seed corpus without mutation, so that neither their build nor their
invariants can rot unnoticed.  `make fuzz` runs them for real."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
HARNESSES = sorted(p.stem for p in (ROOT / "fuzz").glob("fuzz_*.cpp"))
OUT = ROOT / "build" / "fuzz"


def missing_toolchain():
    """Why the harnesses cannot be built here, or None."""
    if shutil.which("clang++") is None:
        return "clang++ is not installed (make test and make fuzz install clang and libclang-rt-14-dev)"
    runtime = subprocess.run(["clang++", "-print-runtime-dir"], capture_output=True, text=True,
                             env=clean_env()).stdout.strip()
    if not any(os.path.exists(os.path.join(runtime, f"libclang_rt.fuzzer-{arch}.a"))
               for arch in ("x86_64", "aarch64")):
        return f"clang's libFuzzer runtime is missing in {runtime} (libclang-rt-14-dev)"
    return None


def clean_env():
    # The suite's sanitizer run preloads GCC's runtime; clang and the harnesses must
    # not get it.
    env = dict(os.environ)
    for name in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        env.pop(name, None)
    return env


@pytest.fixture(scope="module")
def harness_run(tmp_path_factory):
    reason = missing_toolchain()
    if reason:
        pytest.skip(reason)
    build = subprocess.run(
        ["make", "--no-print-directory", "-f", "fuzz/build.mk", f"OUT={OUT}", f"PYTHON={sys.executable}",
         f"-j{os.cpu_count() or 2}"],
        cwd=ROOT, capture_output=True, text=True, env=clean_env(), timeout=1800)
    assert build.returncode == 0, build.stdout[-3000:] + build.stderr[-3000:]
    corpus = tmp_path_factory.mktemp("fuzz-corpus")
    seeds = subprocess.run([sys.executable, str(ROOT / "fuzz" / "make_corpus.py"), str(corpus),
                            str(OUT / "bin" / "seed_formats")],
                           capture_output=True, text=True, env=clean_env(), timeout=300)
    assert seeds.returncode == 0, seeds.stderr[-3000:]

    def run(harness):
        seed_dir = corpus / harness
        count = len(list(seed_dir.iterdir()))
        result = subprocess.run([str(OUT / "bin" / harness), "-runs=0", str(seed_dir)],
                                capture_output=True, text=True, errors="replace", env=clean_env(), timeout=600)
        return count, result
    return run


@pytest.mark.parametrize("harness", HARNESSES)
def test_harness_passes_its_seeds(harness_run, harness):
    count, result = harness_run(harness)
    assert count >= 10, f"{harness} has only {count} seeds"
    assert result.returncode == 0, result.stderr[-4000:]
    # libFuzzer's INITED line counts the inputs it ran: every seed, once.
    inited = re.search(r"#(\d+)\s+INITED", result.stderr)
    assert inited and int(inited.group(1)) >= count, result.stderr[-2000:]
