#include "src/rtc/engine.h"

#include "src/rtc/gst/gst_engine.h"

namespace kesh::rtc {

namespace {

Engine*& testInstance()
{
    static Engine* engine = nullptr;
    return engine;
}

} // namespace

Engine& Engine::I()
{
    if (testInstance())
        return *testInstance();
    // Test sources where the setting asks for them (machines without devices, CI).
    static auto* engine =
        new gst::GstEngine(qgetenv("KESH_MEDIA") == "test" ? gst::Backend::test : gst::Backend::devices);
    return *engine;
}

void Engine::setInstanceForTesting(Engine* engine) { testInstance() = engine; }

QCoro::Task<StreamPtr> Engine::getDisplayMedia()
{
    throw std::runtime_error("no screen capture here");
    co_return StreamPtr();
}

} // namespace kesh::rtc
