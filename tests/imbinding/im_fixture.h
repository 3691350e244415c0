#pragma once

// The fixture of the binding tests: the real bridge library and the core
// double, both loaded by path through DesktopIMBinding::ensureInitialized.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <dlfcn.h>

#include <functional>

#include "kesh/runtime/binding.h"
#include "kesh/runtime/codec.h"
#include "kesh/runtime/engine.h"
#include "kesh/runtime/method_channel.h"
#include "openim/client/openim_channel.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "tests/support/await.h"
#include "tests/support/fake_openim/fake_core.h"

namespace kesh::test {

using kesh::rt::MethodCall;
using kesh::rt::Value;
using kesh::rt::ValueList;
using kesh::rt::ValueMap;

inline QString channelName() { return QLatin1String(openim::kChannelName); }

// Lets posted port messages and queued calls arrive.
inline void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// Waits (bounded) until pred holds, running the event loop.
inline bool waitFor(const std::function<bool()>& pred, int ms = 5000) { return QTest::qWaitFor(pred, ms); }

// The bridge library's exports, as the core would call them.
struct BridgeExports {
    void* handle = dlopen(KESH_BRIDGE_PATH, RTLD_NOW | RTLD_LOCAL);
    OpenIMBaseCallback baseCb = reinterpret_cast<OpenIMBaseCallback>(dlsym(handle, "kesh_base_cb"));
    OpenIMSendCallback sendCb = reinterpret_cast<OpenIMSendCallback>(dlsym(handle, "kesh_send_cb"));
    OpenIMListenerCallback eventCb(int n) const
    {
        return reinterpret_cast<OpenIMListenerCallback>(dlsym(handle, ("kesh_event_cb_" + std::to_string(n)).c_str()));
    }
};

// How many tests this process has set up so far (ctest runs each test alone).
inline int& testsInProcess()
{
    static int count = 0;
    return count;
}

class ImBindingTest : public ::testing::Test {
protected:
    fake_openim::Control& fake = fakeCore(FAKE_OPENIM_PATH);
    BridgeExports bridgeLib;
    kesh::desktop::DesktopIMBinding* binding = nullptr;
    // What the client's channel handler received: the listener calls.
    QList<MethodCall> delivered;

    virtual const char* corePath() const { return FAKE_OPENIM_PATH; }

    void SetUp() override
    {
        ++testsInProcess();
        fake.reset();
        kesh::rt::AppBinding::resetForTesting();
        binding = &kesh::desktop::DesktopIMBinding::ensureInitialized(QStringLiteral(KESH_BRIDGE_PATH),
                                                                       QString::fromUtf8(corePath()));
    }

    void TearDown() override
    {
        fake.waitIdle();
        settle();
        if (listening_)
            channel().setMethodCallHandler({});
        kesh::rt::AppBinding::resetForTesting();
        fake.reset();
    }

    kesh::desktop::OpenIMChannelBridge& bridge() { return *binding->messenger()->bridge(); }
    kesh::desktop::OpenIMNative& native() { return bridge().native(); }

    // The IM channel on the application binding's default messenger, as the client has it.
    const kesh::rt::MethodChannel& channel()
    {
        if (!channel_)
            channel_ = std::make_unique<kesh::rt::MethodChannel>(channelName());
        return *channel_;
    }

    // Registers the client's handler of the channel, recording every listener call.
    void listen()
    {
        listening_ = true;
        channel().setMethodCallHandler([this](MethodCall call) -> QCoro::Task<Value> {
            delivered << call;
            co_return Value();
        });
    }

    // One call of the channel with "ManagerName" added (unless manager is empty).
    Value call(const QString& manager, const QString& method, ValueMap arguments = {})
    {
        if (!manager.isEmpty())
            arguments.set(QStringLiteral("ManagerName"), manager);
        return await(channel().invokeMethod(method, Value(std::move(arguments))));
    }

    // The raw reply bytes of one call (nothing for the null reply).
    kesh::rt::Reply rawCall(const QString& method, Value arguments)
    {
        QByteArray message =
            kesh::rt::StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)});
        return await(binding->messenger()->send(channelName(), std::move(message)));
    }

    // The platform error a call fails with.
    kesh::rt::PlatformException failure(const QString& manager, const QString& method, ValueMap arguments = {})
    {
        try {
            call(manager, method, std::move(arguments));
        } catch (const kesh::rt::PlatformException& e) {
            return e;
        }
        ADD_FAILURE() << "the call did not fail";
        return kesh::rt::PlatformException(QString());
    }

    static QString text(const fake_openim::Arg& a) { return QString::fromStdString(a.text); }

private:
    std::unique_ptr<kesh::rt::MethodChannel> channel_;
    bool listening_ = false;
};

} // namespace kesh::test
