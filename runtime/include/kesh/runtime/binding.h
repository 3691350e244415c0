#pragma once

#include <memory>

#include "kesh/runtime/messenger.h"

namespace kesh::rt {

// The application's binding to the runtime. One exists per process; it decides
// which messenger the application's channels use by default.
class KESH_RUNTIME_API AppBinding {
public:
    virtual ~AppBinding();

    // The installed binding, or nullptr.
    static AppBinding* instance();
    // The installed binding; installs a plain one when there is none.
    static AppBinding& ensureInitialized();
    // Installs a binding (a subclass); fails when one is installed already.
    static AppBinding& install(std::unique_ptr<AppBinding> binding);

    BinaryMessenger* defaultMessenger() const { return messenger_; }

    // Tests only: forgets the installed binding.
    static void resetForTesting();

protected:
    AppBinding() = default;
    // The messenger factory: given the engine's platform messenger, returns the
    // messenger every application channel goes through. The binding owns
    // nothing it returns; a subclass keeps its own messenger alive.
    virtual BinaryMessenger* createMessenger(BinaryMessenger* platform);

private:
    BinaryMessenger* messenger_ = nullptr;
};

} // namespace kesh::rt
