#pragma once

// Reaches the control object of a loaded test double of the core library.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "tests/support/fake_openim/fake_openim_control.h"

namespace kesh::test {

// The control object of the double at path (loading it if needed; the
// binding's own dlopen of the same path gets the same library).
inline fake_openim::Control& fakeCore(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(std::string("cannot load the core double: ") + dlerror());
    using ControlFn = fake_openim::Control* (*)();
    auto control = reinterpret_cast<ControlFn>(dlsym(handle, "fake_openim_control"));
    if (!control)
        throw std::runtime_error("the core double has no fake_openim_control");
    return *control();
}

} // namespace kesh::test
