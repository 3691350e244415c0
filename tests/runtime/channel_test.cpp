/*
 * Sends method calls between the host and platform ends of a named channel and checks what comes
 * back: a value, an error thrown again at the caller, or a missing implementation. Handlers are
 * coroutines, so a reply may come later than the call, and await() waits for it. The fixture's
 * tests each have their own engine; the binding test works on process-wide state instead and
 * resets it before and after.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <qcoro/qcorotask.h>

#include "kesh/runtime/binding.h"
#include "tests/support/await.h"
#include "kesh/runtime/engine.h"
#include "kesh/runtime/method_channel.h"

using namespace kesh::rt;

namespace {

struct Channels : ::testing::Test {
    Engine engine;
    MethodChannel host{QStringLiteral("test/chan"), engine.hostMessenger()};
    MethodChannel app{QStringLiteral("test/chan"), engine.platformMessenger()};
};

TEST_F(Channels, SuccessReplyCarriesTheValue)
{
    host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<Value> {
        co_return ValueList{call.method, call.arguments};
    });
    const Value reply = kesh::test::await(app.invokeMethod(QStringLiteral("echo"), ValueMap{{"a", 1}}));
    EXPECT_EQ(reply, Value(ValueList{"echo", ValueMap{{"a", 1}}}));
}

TEST_F(Channels, ErrorRepliesFailThePlatformWay)
{
    host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<Value> {
        if (call.method == "platform")
            throw PlatformException(QStringLiteral("42"), QStringLiteral("nope"), 7);
        if (call.method == "missing")
            throw MissingPluginException(QStringLiteral("not here"));
        // An exception of another type reaches the caller as a PlatformException with code "error"
        // and what() as its message.
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine, so the exceptions above are kept in
        // the task and not thrown straight out of the call.
        co_return {};
    });
    try {
        kesh::test::await(app.invokeMethod(QStringLiteral("platform")));
        FAIL();
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code, "42");
        EXPECT_EQ(e.message, "nope");
        EXPECT_EQ(e.details, Value(7));
    }
    EXPECT_THROW(kesh::test::await(app.invokeMethod(QStringLiteral("missing"))), MissingPluginException);
    try {
        kesh::test::await(app.invokeMethod(QStringLiteral("other")));
        FAIL();
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code, "error");
        EXPECT_EQ(e.message, "boom");
    }
}

TEST_F(Channels, NoHandlerIsMissingImplementation)
{
    EXPECT_THROW(kesh::test::await(app.invokeMethod(QStringLiteral("x"))), MissingPluginException);
    host.setMethodCallHandler([](MethodCall) -> QCoro::Task<Value> { co_return 1; });
    EXPECT_EQ(kesh::test::await(app.invokeMethod(QStringLiteral("x"))), Value(1));
    // An empty handler takes the old one away, and calls fail again as they did before one was
    // set.
    host.setMethodCallHandler({});
    EXPECT_THROW(kesh::test::await(app.invokeMethod(QStringLiteral("x"))), MissingPluginException);
}

TEST_F(Channels, BothDirectionsAndOtherChannelsStayApart)
{
    app.setMethodCallHandler([](MethodCall call) -> QCoro::Task<Value> { co_return QStringLiteral("app:") + call.method; });
    // A handler answers for one channel name, so the one on test/chan is not found from here.
    MethodChannel otherHost{QStringLiteral("test/other"), engine.hostMessenger()};
    EXPECT_EQ(kesh::test::await(host.invokeMethod(QStringLiteral("hotKey"))), Value(QStringLiteral("app:hotKey")));
    EXPECT_THROW(kesh::test::await(otherHost.invokeMethod(QStringLiteral("hotKey"))), MissingPluginException);
}

TEST_F(Channels, RepliesMayComeBackOutOfOrder)
{
    host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<Value> {
        if (call.method == "slow") {
            QTimer t;
            t.setSingleShot(true);
            t.start(20);
            co_await t;
        }
        co_return call.method;
    });
    QStringList order;
    // The channel and name are parameters, which the coroutine keeps in its own frame. The
    // captured order belongs to the lambda, so run has to outlive both tasks.
    auto run = [&order](MethodChannel* ch, QString m) -> QCoro::Task<> {
        const Value v = co_await ch->invokeMethod(m);
        order << v.toString();
    };
    // Both calls are under way before either is awaited. The slow handler sleeps 20 ms, so the
    // fast reply overtakes it; awaiting slow before starting fast would hide that.
    auto slow = run(&app, QStringLiteral("slow"));
    auto fast = run(&app, QStringLiteral("fast"));
    kesh::test::await(std::move(slow));
    kesh::test::await(std::move(fast));
    EXPECT_EQ(order, (QStringList{"fast", "slow"}));
}

TEST(Binding, MessengerFactoryDecidesTheDefaultMessenger)
{
    struct Wrapping : BinaryMessenger {
        BinaryMessenger* inner = nullptr;
        int sends = 0;
        QCoro::Task<Reply> send(QString channel, QByteArray message) override
        {
            ++sends;
            return inner->send(std::move(channel), std::move(message));
        }
        void setMessageHandler(const QString& channel, MessageHandler handler) override
        {
            inner->setMessageHandler(channel, std::move(handler));
        }
    };
    // Static because a local class cannot use its function's automatic variables, and
    // createMessenger() below hands out its address.
    static Wrapping wrapping;
    struct TestBinding : AppBinding {
        BinaryMessenger* createMessenger(BinaryMessenger* platform) override
        {
            wrapping.inner = platform;
            return &wrapping;
        }
    };
    AppBinding::resetForTesting();
    AppBinding::install(std::make_unique<TestBinding>());
    EXPECT_THROW(AppBinding::install(std::make_unique<TestBinding>()), std::logic_error);
    EXPECT_EQ(AppBinding::ensureInitialized().defaultMessenger(), &wrapping);

    MethodChannel hostSide(QStringLiteral("kesh/desktop"), Engine::instance().hostMessenger());
    hostSide.setMethodCallHandler([](MethodCall) -> QCoro::Task<Value> { co_return true; });
    // Given no messenger, this channel takes the binding's default, so its one call is counted in
    // wrapping.sends and passed on to the engine. The host side names its messenger and is not
    // counted.
    MethodChannel appSide(QStringLiteral("kesh/desktop"));
    EXPECT_EQ(kesh::test::await(appSide.invokeMethod(QStringLiteral("hideWindow"))), Value(true));
    EXPECT_EQ(wrapping.sends, 1);
    AppBinding::resetForTesting();
}

} // namespace
