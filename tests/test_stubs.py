"""The type stubs: they match the module, ship with it, and type real use.

mypy reads the stubs from the installed package (the lbconf-stubs directory
beside the extension), so these tests also show that the wheel carries them.
"""
import ast
import importlib.util
import pathlib
import subprocess
import sys
import sysconfig

import pytest

pytestmark = pytest.mark.skipif(
    importlib.util.find_spec("mypy") is None,
    reason="mypy is not installed (it comes with the 'test' extra)")

DATA = pathlib.Path(__file__).resolve().parent / "data"
SOURCE_STUB = DATA.parent.parent / "src" / "lbconf.pyi"


@pytest.fixture(scope="module")
def mypy_cache(tmp_path_factory):
    return tmp_path_factory.mktemp("mypy-cache")


def run(*args, cwd):
    return subprocess.run([sys.executable, "-m", *args], cwd=cwd, capture_output=True,
                          text=True, timeout=300)


def mypy_strict(target_args, cache, cwd):
    return run("mypy", "--strict", "--no-error-summary", "--cache-dir", str(cache),
               *target_args, cwd=cwd)


def test_installed_stub_is_the_source_stub():
    installed = pathlib.Path(sysconfig.get_paths()["purelib"]) / "lbconf-stubs" / "__init__.pyi"
    assert installed.is_file(), "the stubs are not installed; rebuild with 'make build'"
    assert installed.read_text() == SOURCE_STUB.read_text(), "installed stubs are stale"


def stub_members():
    tree = ast.parse(SOURCE_STUB.read_text())
    members = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names = members.setdefault(node.name, set())
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AnnAssign)):
                    names.add(item.name if isinstance(item, ast.FunctionDef) else item.target.id)
    return members


def test_stub_classes_declare_exactly_the_runtime_members():
    # stubtest accepts declared attributes that the runtime lacks, so the member
    # sets are compared directly (the text slots keep object's types and are
    # not declared); Profile is reached through a virtual server.
    import lbconf
    profile_class = type(lbconf.Virtual("ltm virtual v {\n profiles { p { } }\n}\n").profiles[0])
    runtime = {name: getattr(lbconf, name) for name in lbconf.__all__} | {"Profile": profile_class}
    declared = stub_members()
    assert set(declared) == set(runtime)
    for name, cls in runtime.items():
        assert declared[name] == set(vars(cls)) - {"__doc__", "__module__", "__repr__", "__str__"}, name


def test_stubtest_matches_the_runtime_module(tmp_path):
    # Run outside the work tree so that only the installed module and stubs are seen.
    # Profile is declared @type_check_only, so stubtest accepts that the module lacks it.
    result = run("mypy.stubtest", "lbconf", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def undocumented(tree):
    """Classes, methods and attributes of the stub without a docstring (property
    setters excepted: the getter holds the text)."""
    def documented(body):
        return (bool(body) and isinstance(body[0], ast.Expr) and isinstance(body[0].value, ast.Constant)
                and isinstance(body[0].value.value, str) and bool(body[0].value.value.strip()))

    missing = []
    for cls in (n for n in tree.body if isinstance(n, ast.ClassDef)):
        if not documented(cls.body):
            missing.append(cls.name)
        for i, item in enumerate(cls.body):
            if isinstance(item, ast.FunctionDef):
                setter = any(isinstance(d, ast.Attribute) and d.attr == "setter" for d in item.decorator_list)
                if not setter and not documented(item.body):
                    missing.append(f"{cls.name}.{item.name}")
            elif isinstance(item, ast.AnnAssign) and item.target.id != "__hash__":
                if not documented(cls.body[i + 1:i + 2]):
                    missing.append(f"{cls.name}.{item.target.id}")
    return missing


def test_every_class_method_and_attribute_has_a_docstring():
    tree = ast.parse(SOURCE_STUB.read_text())
    assert ast.get_docstring(tree)
    assert undocumented(tree) == []
    # The check itself catches a missing one.
    assert undocumented(ast.parse("class A:\n    x: int\n    def f(self) -> None: ...\n")) == ["A", "A.x", "A.f"]


def test_the_tools_pass_strict_checking_against_the_stubs(mypy_cache, tmp_path):
    # The installed package (with its py.typed marker) and the installed stubs.
    checked = mypy_strict(["-p", "lbconf_tools"], mypy_cache, tmp_path)
    assert (checked.returncode, checked.stdout) == (0, ""), checked.stdout + checked.stderr


def test_typed_usage_passes_strict_checking_and_runs(mypy_cache, tmp_path):
    usage = DATA / "typed_usage.py"
    checked = mypy_strict([str(usage)], mypy_cache, tmp_path)
    assert (checked.returncode, checked.stdout) == (0, ""), checked.stdout + checked.stderr
    executed = subprocess.run([sys.executable, str(usage)], capture_output=True, text=True,
                              timeout=60)
    assert executed.returncode == 0, executed.stderr


@pytest.mark.parametrize("code, message", [
    # Text attributes take text only.
    ('Pool("x").monitor = 3',
     'Incompatible types in assignment (expression has type "int", variable has type "str")'),
    # Path attributes of Pool take an LtmPath, not text ...
    ('Pool("x").name = "p"',
     'Incompatible types in assignment (expression has type "str", variable has type "LtmPath")'),
    # ... while those of Virtual read as LtmPath and take text.
    ('Virtual.new_default().name = LtmPath("x")',
     'Incompatible types in assignment (expression has type "LtmPath", variable has type "str")'),
    ('x: str = Virtual.new_default().pool',
     'Incompatible types in assignment (expression has type "LtmPath", variable has type "str")'),
    ('Virtual.new_default().vlans_enabled = 1',
     'Incompatible types in assignment (expression has type "int", variable has type "bool")'),
    ('partition("x").rd = "1"',
     'Incompatible types in assignment (expression has type "str", variable has type "SupportsIndex")'),
    ('Virtual.new_default().vlans = [1]',
     'List item 0 has incompatible type "int"; expected "str"'),
    ('x: list[str] = Virtual.new_default().policies',
     'Incompatible types in assignment (expression has type "list[tuple[str, list[str]]]", '
     'variable has type "list[str]")'),
    ('Virtual.new_default().creation_time.upper()',
     'Item "None" of "str | None" has no attribute "upper"'),
    ('LtmPath(3)', 'Argument 1 to "LtmPath" has incompatible type "int"; expected "str"'),
    ('LtmPath("a").port() + 1', 'Unsupported operand types for + ("None" and "int")'),
    ('LtmPath("a").__eq__("a")', 'Unsupported operand types for == ("LtmPath" and "str")'),
    ('LtmPath("a").full_path(1)',
     'Argument 1 to "full_path" of "LtmPath" has incompatible type "int"; expected "str | None"'),
    ('Snat("x")', 'Too many arguments for "Snat"'),
    ('Pool.new_default()', '"type[Pool]" has no attribute "new_default"'),
    ('MemberFqdn.from_json(text="{}")', 'Unexpected keyword argument "text" for "from_json" of "MemberFqdn"'),
    ('x: int = PoolMember("m").get_dest_ip()',
     'Incompatible types in assignment (expression has type "str", variable has type "int")'),
])
def test_mypy_rejects_wrong_use(code, message, mypy_cache, tmp_path):
    program = ("from lbconf import LtmPath, MemberFqdn, Pool, PoolMember, Snat, Virtual, partition\n"
               + code + "\n")
    result = mypy_strict(["-c", program], mypy_cache, tmp_path)
    assert result.returncode == 1, result.stdout + result.stderr
    errors = [line.split(": error: ", 1) for line in result.stdout.splitlines()
              if ": error: " in line]
    assert [(where, text.rsplit("  [", 1)[0]) for where, text in errors] == [("<string>:2", message)]
