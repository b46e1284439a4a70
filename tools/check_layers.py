#!/usr/bin/env python3
"""Checks the include graph of src/ against the layering of the source tree.

Directory = namespace = layer, from the bottom: text < grammar < records < formats
< python (src/python/classes belongs to python).  A file may include headers of its
own layer and of lower ones.  Beyond that:

- only the python layer reaches the interpreter's C API (Python.h), directly or
  through another header;
- record headers other than from_blocks.hpp, and every file of the python layer,
  reach no grammar header, so the grammar and its SIMD intrinsics stay out of the
  binding's translation units (nor does the text layer, being below the grammar).

Each breach is reported once, at the file whose own include makes it, with the
include chain that shows it.

An include names a project file when the name, taken relative to src/, is a file
there (quoted or angle form alike); a quoted include must name one, except the
files the build generates.  Run as `tools/check_layers.py [SRC]`: prints every
violation and exits 1 when there is one.
"""
from __future__ import annotations

import posixpath
import re
import sys
from collections import deque
from pathlib import Path

LAYERS = ("text", "grammar", "records", "formats", "python")
# Headers of the interpreter's C API.
PYTHON_API = frozenset({"Python.h", "structmember.h"})
# Quoted includes the build writes into its own directory.
GENERATED = frozenset({"service_table.inc"})
# The one record header that joins records to the grammar (blocks -> records).
RECORDS_FROM_GRAMMAR = "records/from_blocks.hpp"
SOURCE_SUFFIXES = (".hpp", ".cpp")

_COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)
_INCLUDE = re.compile(r"^[ \t]*#[ \t]*include\b[ \t]*(.*?)[ \t]*$", re.M)


def _blank_comments(text: str) -> str:
    """The text with comments replaced by as many line breaks as they held, so that
    a commented-out #include is not read.  String and character literals are
    matched too (and kept), so that a "//" or quote inside one starts nothing."""
    def repl(m: re.Match[str]) -> str:
        s = m.group(0)
        return s if s[0] in "\"'" else "\n" * s.count("\n")
    return _COMMENT.sub(repl, text)


def includes_of(text: str) -> list[str]:
    """The #include operands of a C++ source text as written: '"a/b.hpp"',
    '<vector>', or the bare operand of a computed include."""
    return [m.group(1) for m in _INCLUDE.finditer(_blank_comments(text))]


def scan(src: Path) -> dict[str, list[str]]:
    """Every .hpp/.cpp file under `src`, by its path relative to `src`, with the
    operands of its #include lines."""
    return {p.relative_to(src).as_posix(): includes_of(p.read_text(encoding="utf-8"))
            for p in sorted(src.rglob("*")) if p.suffix in SOURCE_SUFFIXES and p.is_file()}


def layer_of(path: str) -> str | None:
    top = path.split("/", 1)[0]
    return top if top in LAYERS and "/" in path else None


def _edges(graph: dict[str, list[str]], problems: list[str]) -> dict[str, list[str]]:
    """For each file, what it includes: project files by their path under src/, and
    other headers by their name.  Unusable operands go to `problems`."""
    edges: dict[str, list[str]] = {}
    for path, operands in graph.items():
        out = edges[path] = []
        for operand in operands:
            if len(operand) >= 2 and operand[0] + operand[-1] in ('""', "<>"):
                name = operand[1:-1].strip()
                target = posixpath.normpath(name)
                if target in graph:
                    out.append(target)
                elif operand[0] == '"' and name not in GENERATED:
                    problems.append(f"{path}: #include {operand} names no file under src/")
                else:
                    out.append(name)
            else:
                problems.append(f"{path}: #include {operand} is computed and cannot be checked")
    return edges


def _chain(edges: dict[str, list[str]], start: str, hit, through) -> list[str] | None:
    """The shortest include chain from `start` to a node for which `hit` is true,
    both ends included, passing only nodes for which `through` is true; or None."""
    if hit(start):
        return [start]
    parent: dict[str, str | None] = {start: None}
    queue = deque([start])
    while queue:
        node = queue.popleft()
        for nxt in edges.get(node, ()):
            if nxt in parent:
                continue
            parent[nxt] = node
            if hit(nxt):
                chain = [nxt]
                while parent[chain[-1]] is not None:
                    chain.append(parent[chain[-1]])
                return chain[::-1]
            if through(nxt):
                queue.append(nxt)
    return None


def _breach(edges: dict[str, list[str]], path: str, kept_out, free) -> list[str] | None:
    """For a file that must not reach what `kept_out` matches (a `free` file): the
    chain through which its own includes bring that in, or None.  The chain passes
    only files outside the rule: a free file that reaches it makes its own breach,
    reported there, so each breach is reported once, at the file that makes it."""
    def through(n: str) -> bool:
        return not free(n)
    for target in edges[path]:
        if kept_out(target) or not free(target):
            chain = _chain(edges, target, kept_out, through)
            if chain:
                return [path, *chain]
    return None


def violations(graph: dict[str, list[str]]) -> list[str]:
    """Every breach of the layering in an include graph (file -> operands as
    written), one message each, in file order."""
    problems: list[str] = []
    edges = _edges(graph, problems)
    rank = {name: i for i, name in enumerate(LAYERS)}

    def python_free(path: str) -> bool:
        return path in graph and layer_of(path) != "python"

    def grammar_free(path: str) -> bool:
        layer = layer_of(path) if path in graph else None
        return layer in ("text", "python") or (
            layer == "records" and path.endswith(".hpp") and path != RECORDS_FROM_GRAMMAR)

    def is_grammar(path: str) -> bool:
        return path in graph and layer_of(path) == "grammar"

    for path in graph:
        layer = layer_of(path)
        if layer is None:
            problems.append(f"{path}: not inside a layer directory ({', '.join(LAYERS)})")
            continue
        for target in edges[path]:
            other = layer_of(target) if target in graph else None
            if other is not None and rank[other] > rank[layer]:
                problems.append(f"{path} includes {target}: {layer} is below {other}")
        if python_free(path):
            chain = _breach(edges, path, lambda n: n in PYTHON_API, python_free)
            if chain:
                problems.append(f"{path} brings in the Python API: {' -> '.join(chain)}")
        if grammar_free(path):
            chain = _breach(edges, path, is_grammar, grammar_free)
            if chain:
                problems.append(f"{path} brings in the grammar: {' -> '.join(chain)}")
    return sorted(set(problems), key=problems.index)


def main(argv: list[str]) -> int:
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    found = violations(scan(src))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
