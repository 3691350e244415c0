/*
 * Holds the process's single application binding and gives it a messenger built on the engine's
 * application end. ensureInitialized() installs a plain binding on first use and a second
 * install() throws, so a custom binding has to be installed before anything asks for one.
 */
#include "kesh/runtime/binding.h"

#include "kesh/runtime/engine.h"

#include <stdexcept>

namespace kesh::rt {

namespace {
std::unique_ptr<AppBinding> gBinding;
}

AppBinding::~AppBinding() = default;

AppBinding* AppBinding::instance() { return gBinding.get(); }

AppBinding& AppBinding::ensureInitialized()
{
    if (!gBinding)
        install(std::unique_ptr<AppBinding>(new AppBinding()));
    return *gBinding;
}

AppBinding& AppBinding::install(std::unique_ptr<AppBinding> binding)
{
    if (gBinding)
        throw std::logic_error("the application binding is installed already");
    gBinding = std::move(binding);
    // Comes after gBinding is set, so createMessenger() already finds instance() non-null.
    gBinding->messenger_ = gBinding->createMessenger(Engine::instance().platformMessenger());
    return *gBinding;
}

void AppBinding::resetForTesting() { gBinding.reset(); }

BinaryMessenger* AppBinding::createMessenger(BinaryMessenger* platform) { return platform; }

} // namespace kesh::rt
