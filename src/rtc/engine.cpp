#include "src/rtc/engine.h"

#include <stdexcept>

namespace kesh::rtc {

namespace {

Engine*& testInstance()
{
    static Engine* engine = nullptr;
    return engine;
}

// Until a media back end is built in: every request for media fails.
class NoMedia : public Engine {
public:
    QCoro::Task<StreamPtr> getUserMedia(MediaConstraints) override
    {
        throw std::runtime_error("no media devices");
        co_return {};
    }
    QCoro::Task<PeerConnectionPtr> createPeerConnection(RtcConfiguration) override
    {
        throw std::runtime_error("no peer connections");
        co_return {};
    }
    QCoro::Task<> switchCamera(TrackPtr) override { co_return; }
    QCoro::Task<> setSpeakerphoneOn(bool) override { co_return; }
};

} // namespace

Engine& Engine::I()
{
    if (testInstance())
        return *testInstance();
    static NoMedia engine;
    return engine;
}

void Engine::setInstanceForTesting(Engine* engine) { testInstance() = engine; }

} // namespace kesh::rtc
