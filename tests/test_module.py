"""The module frame: registration, class properties, argument messages."""
import subprocess
import sys

import pytest

import lbconf

PATH = lbconf.LtmPath("/Common/vs1")


def run_python(code):
    return subprocess.run([sys.executable, "-W", "error", "-c", code],
                          capture_output=True, text=True, timeout=60)


def test_module_contents():
    assert lbconf.__all__ == ["LTM", "partition", "PoolMember", "MemberFqdn", "Pool",
                              "Virtual", "Snat", "SnatPool", "LtmPath"]
    assert lbconf.__doc__ == ""
    public = {n for n in dir(lbconf) if not n.startswith("__")}
    # _from_state is what pickles name to restore a record, a path or a profile.
    assert public == set(lbconf.__all__) | {"_from_state"}


def test_import_is_silent_under_warnings_as_errors():
    result = run_python("import lbconf; print(lbconf.LtmPath.__module__)")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "lbconf\n" and result.stderr == ""


def test_second_initialisation_in_one_process_fails():
    result = run_python(
        "import sys, lbconf\n"
        "del sys.modules['lbconf']\n"
        "try:\n    import lbconf\nexcept ImportError as e:\n    print('ImportError', e)\n")
    assert result.stdout.startswith("ImportError ")
    assert "once per interpreter process" in result.stdout


CLASSES = [getattr(lbconf, name) for name in lbconf.__all__]
INSTANCES = {
    "LTM": lambda: lbconf.LTM(""),
    "partition": lambda: lbconf.partition("auth partition P { }"),
    "PoolMember": lambda: lbconf.PoolMember("m"),
    "MemberFqdn": lambda: lbconf.MemberFqdn("h"),
    "Pool": lambda: lbconf.Pool("ltm pool p { }"),
    "Virtual": lbconf.Virtual.new_default,
    "Snat": lbconf.Snat,
    "SnatPool": lbconf.SnatPool.new_default,
    "LtmPath": lambda: lbconf.LtmPath("x"),
}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_class_properties(cls):
    assert cls.__name__ == cls.__qualname__ == cls.__name__.split(".")[-1]
    assert cls.__module__ == "lbconf"
    assert cls.__doc__ is None
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    obj = INSTANCES[cls.__name__]()
    assert type(obj) is cls
    assert not hasattr(obj, "__dict__")
    with pytest.raises(AttributeError):
        obj.undeclared = 1


def test_ltm_path_has_no_hash_and_compares_identity():
    a, b = lbconf.LtmPath("a"), lbconf.LtmPath("a")
    assert lbconf.LtmPath.__hash__ is None
    with pytest.raises(TypeError):
        hash(a)
    assert (a == b) is False
    assert a.__eq__(b) is True
    assert a.__eq__(lbconf.LtmPath("b")) is False


@pytest.mark.parametrize("call, message", [
    (lambda: lbconf.LtmPath(),
     "LtmPath.__new__() missing 1 required positional argument: 'path'"),
    (lambda: lbconf.LtmPath("a", "b"),
     "LtmPath.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: lbconf.LtmPath(path="a", other="b"),
     "LtmPath.__new__() got an unexpected keyword argument 'other'"),
    (lambda: lbconf.LtmPath("a", path="b"),
     "LtmPath.__new__() got multiple values for argument 'path'"),
    (lambda: lbconf.LtmPath(5),
     "argument 'path': 'int' object cannot be converted to 'str'"),
    (lambda: PATH.full_path("a", "b"),
     "LtmPath.full_path() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda: PATH.partition(b"x"),
     "argument 'default_partition': 'bytes' object cannot be converted to 'str'"),
    (lambda: PATH.__eq__(),
     "LtmPath.__eq__() missing 1 required positional argument: 'other'"),
    (lambda: PATH.__eq__("a"),
     "argument 'other': 'str' object cannot be converted to 'LtmPath'"),
    (lambda: PATH.__eq__(other=None),
     "argument 'other': 'NoneType' object cannot be converted to 'LtmPath'"),
])
def test_argument_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_keyword_arguments_bind_by_name():
    assert lbconf.LtmPath(path=" x ").val() == "x"
    assert PATH.__eq__(other=lbconf.LtmPath("/Common/vs1")) is True
    assert lbconf.LtmPath("y").partition(default_partition="P") == "P"


def test_methods_without_parameters_refuse_arguments():
    with pytest.raises(TypeError, match="takes no arguments"):
        PATH.val(1)


def test_lone_surrogate_passes_the_interpreters_error():
    with pytest.raises(UnicodeEncodeError):
        lbconf.LtmPath("\udc80")


@pytest.mark.parametrize("name, doc", [
    ("val", "val($self)\n--\n\n"),
    ("port", "port($self)\n--\n\n"),
    ("rd", "rd($self)\n--\n\n"),
    ("name", "name($self)\n--\n\n"),
    ("address", "address($self)\n--\n\n"),
    ("partition", "partition($self, default_partition:str=None)\n--\n\n"),
    ("full_path", "full_path($self, default_partition:str=None)\n--\n\n"),
    ("__eq__", "__eq__($self, other)\n--\n\n"),
])
def test_text_signatures(name, doc):
    # The interpreter splits the stored string into its signature and an empty doc.
    method = getattr(lbconf.LtmPath, name)
    assert method.__text_signature__ == doc.split("\n")[0][len(name):]
    assert method.__doc__ is None


@pytest.mark.parametrize("cls, method, signature", [
    (lbconf.Virtual, "new_default", "()"),
    (lbconf.Pool, "from_json", "(json)"),
    (lbconf.Pool, "to_json", "($self)"),
    (lbconf.SnatPool, "try_to_csv", "($self)"),
    (lbconf.LTM, "to_dict", "($self)"),
    (lbconf.PoolMember, "get_dest_ip", "($self)"),
    (lbconf.Pool, "get_full_path", "($self, default_partition=None)"),
    (lbconf.Pool, "get_partition", "($self, default_partition=None)"),
])
def test_record_method_signatures(cls, method, signature):
    assert getattr(cls, method).__text_signature__ == signature


def test_static_readers_work_through_instances_and_by_keyword():
    snat = lbconf.Snat.from_json(json='{"type":"automap"}')
    again = snat.from_json('{"type":"snat"}')
    assert type(again) is lbconf.Snat and again.type_ == "snat"


def test_pool_partition_is_write_only():
    pool = lbconf.Pool("ltm pool /Tenant1/p { }")
    with pytest.raises(AttributeError, match="not readable"):
        pool.partition
    pool.partition = "Other"
    assert pool.to_dict()["partition"] == "Other"
