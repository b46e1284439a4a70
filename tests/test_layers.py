"""The source tree keeps its layers: text < grammar < records < formats < python, the
interpreter's API only in the python layer, and the grammar out of record headers
and the binding.  The checker is tools/check_layers.py; these tests run it on src/
and show on made-up include graphs and a small tree that it catches each breach."""
import importlib.util
import subprocess
import sys

import pytest

from conftest import ROOT

_spec = importlib.util.spec_from_file_location("check_layers", ROOT / "tools" / "check_layers.py")
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)


def test_source_tree_keeps_its_layers(root):
    graph = check_layers.scan(root / "src")
    # the scan sees the edges the rules are about
    assert "<Python.h>" in graph["python/pyref.hpp"]
    assert '"grammar/pool.hpp"' in graph["records/from_blocks.hpp"]
    assert '"records/ltm.hpp"' in graph["python/classes/classes.hpp"]
    assert check_layers.violations(graph) == []


# A small clean tree that each case below changes in one place.
CLEAN = {
    "text/unicode.hpp": ["<cstdint>", "<string_view>"],
    "grammar/lexical.hpp": ["<emmintrin.h>", '"text/unicode.hpp"'],
    "grammar/pool.hpp": ['"grammar/lexical.hpp"'],
    "records/path.hpp": ['"text/unicode.hpp"'],
    "records/pool.hpp": ['"records/path.hpp"'],
    "records/from_blocks.hpp": ['"grammar/pool.hpp"', '"records/pool.hpp"'],
    "records/ltm.cpp": ['"grammar/pool.hpp"', '"records/from_blocks.hpp"'],
    "records/service_names.cpp": ['"service_table.inc"'],
    "formats/json.hpp": ['"records/pool.hpp"'],
    "python/pyref.hpp": ["<Python.h>"],
    "python/frame.hpp": ['"python/pyref.hpp"'],
    "python/classes/classes.hpp": ['"python/frame.hpp"', '"records/pool.hpp"', '"formats/json.hpp"'],
    "python/classes/pool.cpp": ['"python/classes/classes.hpp"', "<structmember.h>"],
}


def changed(path, *operands):
    graph = {k: list(v) for k, v in CLEAN.items()}
    graph.setdefault(path, []).extend(operands)
    return graph


@pytest.mark.parametrize("graph, expected", [
    pytest.param(CLEAN, [], id="clean"),
    pytest.param(changed("text/unicode.hpp", '"grammar/lexical.hpp"'),
                 ["text/unicode.hpp includes grammar/lexical.hpp: text is below grammar",
                  "text/unicode.hpp brings in the grammar: text/unicode.hpp -> grammar/lexical.hpp"],
                 id="text-includes-grammar"),
    pytest.param(changed("grammar/pool.hpp", '"records/path.hpp"'),
                 ["grammar/pool.hpp includes records/path.hpp: grammar is below records"],
                 id="grammar-includes-records"),
    pytest.param(changed("records/path.hpp", '"formats/json.hpp"'),
                 ["records/path.hpp includes formats/json.hpp: records is below formats"],
                 id="records-includes-formats"),
    pytest.param(changed("formats/json.hpp", '"python/classes/classes.hpp"'),
                 ["formats/json.hpp includes python/classes/classes.hpp: formats is below python",
                  "formats/json.hpp brings in the Python API: formats/json.hpp -> "
                  "python/classes/classes.hpp -> python/frame.hpp -> python/pyref.hpp -> Python.h"],
                 id="formats-includes-python-classes"),
    pytest.param(changed("records/path.hpp", "<Python.h>"),
                 ["records/path.hpp brings in the Python API: records/path.hpp -> Python.h"],
                 id="python-api-directly"),
    pytest.param(changed("grammar/lexical.hpp", "<structmember.h>"),
                 ["grammar/lexical.hpp brings in the Python API: grammar/lexical.hpp -> structmember.h"],
                 id="other-python-api-header"),
    # reported once, at the file that makes the breach, not at every file above it
    pytest.param(changed("text/unicode.hpp", '"python/pyref.hpp"'),
                 ["text/unicode.hpp includes python/pyref.hpp: text is below python",
                  "text/unicode.hpp brings in the Python API: text/unicode.hpp -> python/pyref.hpp -> Python.h"],
                 id="python-api-through-a-python-header"),
    pytest.param(changed("records/pool.hpp", '"grammar/pool.hpp"'),
                 ["records/pool.hpp brings in the grammar: records/pool.hpp -> grammar/pool.hpp"],
                 id="record-header-includes-grammar"),
    pytest.param(changed("records/path.hpp", '"records/from_blocks.hpp"'),
                 ["records/path.hpp brings in the grammar: records/path.hpp -> records/from_blocks.hpp "
                  "-> grammar/pool.hpp"],
                 id="record-header-through-from-blocks"),
    pytest.param(changed("python/frame.hpp", '"records/ltm.cpp"'),
                 ["python/frame.hpp brings in the grammar: python/frame.hpp -> records/ltm.cpp -> "
                  "grammar/pool.hpp"],
                 id="binding-includes-a-records-unit"),
    pytest.param(changed("formats/json.hpp", '"grammar/lexical.hpp"'),
                 ["python/classes/classes.hpp brings in the grammar: python/classes/classes.hpp -> "
                  "formats/json.hpp -> grammar/lexical.hpp"],
                 id="binding-through-a-formats-header"),
    # what the compiler would find beside the including file does not count
    pytest.param(changed("records/pool.hpp", '"path.hpp"'),
                 ['records/pool.hpp: #include "path.hpp" names no file under src/'],
                 id="quoted-include-not-relative-to-src"),
    pytest.param(changed("records/pool.hpp", '"records/../python/frame.hpp"'),
                 ["records/pool.hpp includes python/frame.hpp: records is below python",
                  "records/pool.hpp brings in the Python API: records/pool.hpp -> python/frame.hpp -> "
                  "python/pyref.hpp -> Python.h"],
                 id="dot-dot-path"),
    pytest.param(changed("records/path.hpp", "<formats/json.hpp>"),
                 ["records/path.hpp includes formats/json.hpp: records is below formats"],
                 id="angle-include-of-a-project-header"),
    pytest.param(changed("records/path.hpp", "LBCONF_EXTRA_HEADER"),
                 ["records/path.hpp: #include LBCONF_EXTRA_HEADER is computed and cannot be checked"],
                 id="computed-include"),
    pytest.param(changed("util/strings.hpp", "<string>"),
                 ["util/strings.hpp: not inside a layer directory (text, grammar, records, formats, python)"],
                 id="outside-the-layers"),
    pytest.param(changed("module.cpp", '"python/frame.hpp"'),
                 ["module.cpp: not inside a layer directory (text, grammar, records, formats, python)"],
                 id="top-of-src"),
])
def test_violations(graph, expected):
    assert check_layers.violations(graph) == expected


def test_tree_scan_and_command(tmp_path):
    src = tmp_path / "src"
    files = {
        "text/unicode.hpp": "#pragma once\n#include <cstdint>\n",
        "records/path.hpp": (
            "#pragma once\n"
            "// #include \"python/pyref.hpp\"\n"
            "/* an older version had\n"
            "#include <Python.h>\n"
            "*/\n"
            "#  include \"text/unicode.hpp\"  // code points\n"
            "inline const char* kSep = \"//\"; inline char kQuote = '\"';\n"
            "#include <formats/json.hpp>\n"),
        "formats/json.hpp": "#pragma once\n#include \"records/path.hpp\"\n",
        "python/pyref.hpp": "#pragma once\n#include <Python.h>\n",
        "python/classes/pool.cpp": "#include \"python/pyref.hpp\"\n#include \"formats/json.hpp\"\n",
    }
    for name, text in files.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_text(text)
    (src / "lbconf.pyi").write_text("#include <Python.h>\n")  # not C++: not read

    graph = check_layers.scan(src)
    assert graph == {
        "formats/json.hpp": ['"records/path.hpp"'],
        "python/classes/pool.cpp": ['"python/pyref.hpp"', '"formats/json.hpp"'],
        "python/pyref.hpp": ["<Python.h>"],
        "records/path.hpp": ['"text/unicode.hpp"', "<formats/json.hpp>"],
        "text/unicode.hpp": ["<cstdint>"],
    }
    result = subprocess.run([sys.executable, str(ROOT / "tools" / "check_layers.py"), str(src)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 1
    assert result.stdout == "records/path.hpp includes formats/json.hpp: records is below formats\n"

    (src / "records/path.hpp").write_text('#pragma once\n#include "text/unicode.hpp"\n')
    result = subprocess.run([sys.executable, str(ROOT / "tools" / "check_layers.py"), str(src)],
                            capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout) == (0, "")
