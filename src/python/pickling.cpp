#include "python/pickling.hpp"

namespace lbconf::python {
namespace {

Ref attribute_of(const char* module, const char* name) {
    Ref mod = check(PyImport_ImportModule(module));
    return check(PyObject_GetAttrString(mod.get(), name));
}

}  // namespace

Ref reduce_profile(const records::Profile& profile) {
    // next(map(itemgetter(0), map(attrgetter("profiles"), [virtual]))): every piece of
    // that expression pickles, and unpickling evaluates it to a copy of the profile.
    records::Virtual holder;
    holder.profiles.push_back(profile);
    Ref virtual_server = wrap<records::Virtual>(std::move(holder));
    Ref profiles = check(PyObject_CallFunction(attribute_of("operator", "attrgetter").get(), "s", "profiles"));
    Ref first = check(PyObject_CallFunction(attribute_of("operator", "itemgetter").get(), "i", 0));
    Ref holders = check(PyList_New(1));
    PyList_SET_ITEM(holders.get(), 0, virtual_server.release());
    Ref map = attribute_of("builtins", "map");
    Ref lists = check(PyObject_CallFunctionObjArgs(map.get(), profiles.get(), holders.get(), nullptr));
    Ref firsts = check(PyObject_CallFunctionObjArgs(map.get(), first.get(), lists.get(), nullptr));
    return check(Py_BuildValue("(O(O))", attribute_of("builtins", "next").get(), firsts.get()));
}

Ref reduce_path(const records::LtmPath& path) {
    // getattr(SnatPool.from_json(...), "name") gives the path with its text verbatim.
    records::SnatPool holder;
    holder.name = path;
    Ref snat_pool = wrap<records::SnatPool>(std::move(holder));
    Ref getattr = attribute_of("builtins", "getattr");
    return check(Py_BuildValue("(O(Os))", getattr.get(), snat_pool.get(), "name"));
}

}  // namespace lbconf::python
