#pragma once

#include <QString>

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "src/desktop/openim/native_library.h"

#define KESH_OPENIM_NO_DECLARATIONS
#include "src/desktop/openim/openim_core_api.h"

namespace kesh::desktop {

namespace bindings_detail {

// How a native type travels on the application side: integers as
// 64-bit values, a uint8 result as 0 to 255, doubles and pointers unchanged.
template <typename T> struct AppSide { using type = T; };
template <> struct AppSide<int> { using type = qint64; };
template <> struct AppSide<long long> { using type = qint64; };
template <> struct AppSide<unsigned char> { using type = int; };

template <typename P> inline P toC(typename AppSide<P>::type v) { return v; }
// An int parameter receives the low 32 bits (two's complement).
template <> inline int toC<int>(qint64 v) { return static_cast<int>(static_cast<quint32>(static_cast<quint64>(v))); }

template <typename Fn> struct Caller;
template <typename R, typename... P> struct Caller<R (*)(P...)> {
    using Result = typename AppSide<R>::type;
    static Result call(R (*fn)(P...), typename AppSide<P>::type... args)
    {
        if constexpr (std::is_void_v<R>)
            fn(toC<P>(args)...);
        else
            return static_cast<Result>(fn(toC<P>(args)...));
    }
};

} // namespace bindings_detail

// The 119 C functions of the core library, each resolved by name
// at its first call and kept. A missing symbol fails only the calls of its
// function, each time anew. Used on the event loop only.
class OpenIMBindings {
public:
    // The loader's lookup: the address, or null with the loader's message in *error.
    using Lookup = void* (*)(void* library, const char* name, QString* error);

    enum class Fn : int {
#define OPENIM_FN(result, name, kind, params, args) name,
#include "src/desktop/openim/openim_functions.def"
#undef OPENIM_FN
        Count
    };
    static constexpr int kFunctionCount = static_cast<int>(Fn::Count);
    static_assert(kFunctionCount == 119, "the core has 119 functions");

    // The native signature of each function.
    struct Signature {
#define OPENIM_FN(result, name, kind, params, args) using name = result(*) params;
#include "src/desktop/openim/openim_functions.def"
#undef OPENIM_FN
    };

    // Resolves nothing and cannot fail.
    explicit OpenIMBindings(void* library, Lookup lookup = &lookupSymbol) : library_(library), lookup_(lookup) {}

    // One operation per C function, with its parameters in order.
#define OPENIM_FN(result, name, kind, params, args)                                                             \
    template <typename... A> auto name(A&&... a)                                                               \
    {                                                                                                          \
        return bindings_detail::Caller<Signature::name>::call(resolve<Signature::name>(Fn::name, #name),        \
                                                               std::forward<A>(a)...);                          \
    }
#include "src/desktop/openim/openim_functions.def"
#undef OPENIM_FN

    static const char* functionName(Fn fn);
    // Whether the function's pointer has been resolved (tests).
    bool isResolved(std::string_view name) const;

private:
    template <typename F> F resolve(Fn fn, const char* name)
    {
        void*& slot = cache_[static_cast<std::size_t>(fn)];
        if (!slot)
            slot = resolveSlow(name);
        return reinterpret_cast<F>(slot);
    }
    void* resolveSlow(const char* name) const;

    void* library_;
    Lookup lookup_;
    std::array<void*, kFunctionCount> cache_{};
};

} // namespace kesh::desktop
