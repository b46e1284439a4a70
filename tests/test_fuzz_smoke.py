"""Each fuzz harness runs briefly on its seeds and exits cleanly."""
import importlib.util
import os
import subprocess
import sys

import pytest

# Only looked up, not imported: importing atheris into the test process installs its
# interceptors, which change how other native code there behaves.
pytestmark = pytest.mark.skipif(importlib.util.find_spec("atheris") is None,
                                reason="atheris is not installed")

HARNESSES = ["fuzz_config", "fuzz_paths", "fuzz_readers"]


@pytest.mark.parametrize("harness", HARNESSES)
def test_harness_runs_clean(root, tmp_path, harness):
    fuzz = root / "fuzz"
    # new inputs go to tmp_path, never into the committed seeds
    result = subprocess.run(
        [sys.executable, str(fuzz / f"{harness}.py"), str(tmp_path), str(fuzz / "corpus" / harness),
         "-runs=2000", "-seed=1", f"-artifact_prefix={tmp_path}/"],
        capture_output=True, text=True, timeout=300, env=os.environ.copy())
    assert result.returncode == 0, result.stderr[-4000:]
    assert "Done 2000 runs" in result.stderr
