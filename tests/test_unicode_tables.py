"""The committed Unicode tables are exactly what their generator writes."""
import difflib
import subprocess
import sys
import unicodedata


def test_committed_tables_match_the_generator(root, tmp_path):
    out = tmp_path / "unicode_tables.hpp"
    subprocess.run([sys.executable, str(root / "tools" / "gen_unicode_tables.py"), str(out)],
                   check=True, timeout=120)
    committed = (root / "src" / "text" / "unicode_tables.hpp").read_text()
    generated = out.read_text()
    # the tables follow the interpreter's Unicode database, so a different
    # interpreter is named before the difference it makes
    assert f"from Unicode {unicodedata.unidata_version};" in committed.splitlines()[0]
    diff = "".join(difflib.unified_diff(committed.splitlines(True), generated.splitlines(True),
                                        "committed", "generated", n=1))
    assert committed == generated, diff[:4000]
