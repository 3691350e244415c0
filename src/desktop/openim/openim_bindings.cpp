/*
 * Holds the name table of the core functions and the slow path that looks up a symbol on its first
 * use.
 */
#include "src/desktop/openim/openim_bindings.h"

#include "src/desktop/openim/openim_error.h"

namespace kesh::desktop {

namespace {
// Expanded from the same list as Fn, so an enum value is also the index of its name here and of
// its slot in cache_.
constexpr const char* kNames[] = {
#define OPENIM_FN(result, name, kind, params, args) #name,
#include "src/desktop/openim/openim_functions.def"
#undef OPENIM_FN
};
static_assert(std::size(kNames) == OpenIMBindings::kFunctionCount);
} // namespace

const char* OpenIMBindings::functionName(Fn fn) { return kNames[static_cast<int>(fn)]; }

bool OpenIMBindings::isResolved(std::string_view name) const
{
    for (int i = 0; i < kFunctionCount; ++i)
        if (name == kNames[i])
            return cache_[std::size_t(i)] != nullptr;
    return false;
}

// Throws before resolve can fill the slot, so the slot stays null and the next call looks the
// symbol up again.
void* OpenIMBindings::resolveSlow(const char* name) const
{
    QString error;
    void* address = lookup_(library_, name, &error);
    if (!address)
        throw LoaderError(error.isEmpty() ? std::string("undefined symbol: ") + name : error.toStdString());
    return address;
}

} // namespace kesh::desktop
