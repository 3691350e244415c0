#pragma once

namespace kesh::calls {

// Native call push. This platform has none: it is never enabled and never
// rings by itself, so incoming calls always ring through the ringer.
class CallPush {
public:
    static CallPush& I();
    bool enabled() const { return false; }
    // At sign-in and before sign-out; consults enabled() and does nothing more.
    void attach();
    bool ringsNative() const { return false; }
};

} // namespace kesh::calls
