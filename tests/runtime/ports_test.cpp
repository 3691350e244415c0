/*
 * Posts messages through the C function table, as native code would, and checks what a ReceivePort
 * hands to its listener. postFunction() finds the entry point and postPair() sends a list of two
 * integers through it. A post only queues the message: delivery needs a listener and a running
 * event loop, so the tests spin the loop before they look at results.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "kesh/runtime/ports.h"
#include "kesh_native/kesh_native_api.h"

#include <thread>
#include <vector>

using namespace kesh::rt;

namespace {

// The table has no count; an entry with a null name ends it. Null is returned when the function is
// not found.
KeshPostMessage_Type postFunction()
{
    const auto* api = static_cast<const KeshNativeApi*>(nativeApiData());
    EXPECT_EQ(api->major, KESH_NATIVE_API_MAJOR);
    for (const KeshNativeApiEntry* e = api->functions; e->name; ++e)
        if (qstrcmp(e->name, "KeshPostMessage") == 0)
            return reinterpret_cast<KeshPostMessage_Type>(e->function);
    return nullptr;
}

// The whole message lives on this function's stack, so the post must have copied it by the time it
// returns. The result tells whether the port took the message.
bool postPair(KeshPort port, int64_t a, int64_t b)
{
    KeshNativeMessage x{KeshNativeMessage_Int64, {}};
    x.value.as_int64 = a;
    KeshNativeMessage y{KeshNativeMessage_Int64, {}};
    y.value.as_int64 = b;
    KeshNativeMessage* items[] = {&x, &y};
    KeshNativeMessage arr{KeshNativeMessage_Array, {}};
    arr.value.as_array.length = 2;
    arr.value.as_array.values = items;
    return postFunction()(port, &arr);
}

TEST(Ports, ManyThreadsEveryMessageOnceInPerThreadOrder)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    ReceivePort port(QStringLiteral("openim.base"));
    // The number expected next from each thread. Order is checked per thread only, since the
    // threads may interleave freely.
    std::vector<int64_t> next(kThreads, 0);
    int received = 0;
    bool inOrder = true;
    port.listen([&](const Value& v) {
        const auto& l = v.toList();
        const auto t = l[0].toInt();
        // Once false it stays false, so a single message out of order fails the test even if later
        // ones line up.
        inOrder = inOrder && l[1].toInt() == next[size_t(t)];
        next[size_t(t)] = l[1].toInt() + 1;
        ++received;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, id = port.nativePort()] {
            for (int i = 0; i < kPerThread; ++i)
                postPair(id, t, i);
        });
    // Joining only ends the posting; the messages may still be waiting for this thread's event
    // loop.
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return received == kThreads * kPerThread; }, 10000));
    // One more pass after the count reaches 16000, so that a message delivered twice would push it
    // over.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, kThreads * kPerThread);
    EXPECT_TRUE(inOrder);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[size_t(t)], kPerThread);
}

TEST(Ports, MessagesWaitForTheListener)
{
    ReceivePort port(QStringLiteral("early"));
    ASSERT_TRUE(postPair(port.nativePort(), 1, 2));
    ASSERT_TRUE(postPair(port.nativePort(), 3, 4));
    // Runs the loop with no listener set: the two messages must be kept, not dropped.
    QCoreApplication::processEvents();
    QList<Value> got;
    port.listen([&](const Value& v) { got << v; });
    // No event loop runs after listen(), so the backlog must be handed over, in order, before that
    // call returns.
    EXPECT_EQ(got, (QList<Value>{ValueList{1, 2}, ValueList{3, 4}}));
}

TEST(Ports, IdsAreWideAndDistinct)
{
    ReceivePort a(QStringLiteral("a")), b(QStringLiteral("b"));
    EXPECT_NE(a.nativePort(), b.nativePort());
    // An id above the 32-bit range can't pass unnoticed through code that cuts it to 32 bits.
    EXPECT_GT(a.nativePort(), qint64(UINT32_MAX));
    EXPECT_EQ(a.name(), "a");
}

TEST(Ports, ClosedOrUnknownPortsAndMalformedMessagesAreRefused)
{
    // On the heap so that it can be destroyed in the middle of the test; its id is kept to post to
    // it afterwards.
    auto* port = new ReceivePort(QStringLiteral("gone"));
    const qint64 id = port->nativePort();
    int got = 0;
    port->listen([&](const Value&) { ++got; });
    ASSERT_TRUE(postPair(id, 0, 0));
    delete port; // the queued message goes with it
    QCoreApplication::processEvents();
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(postPair(id, 0, 0));
    EXPECT_FALSE(postPair(0, 0, 0));

    // This port is open, so the refusals below can only come from the messages themselves.
    ReceivePort live(QStringLiteral("live"));
    KeshNativeMessage nullString{KeshNativeMessage_String, {}};
    nullString.value.as_string = nullptr;
    EXPECT_FALSE(postFunction()(live.nativePort(), &nullString));
    KeshNativeMessage badArray{KeshNativeMessage_Array, {}};
    badArray.value.as_array.length = 3;
    badArray.value.as_array.values = nullptr;
    EXPECT_FALSE(postFunction()(live.nativePort(), &badArray));
    EXPECT_FALSE(postFunction()(live.nativePort(), nullptr));
    KeshNativeMessage badType{99, {}};
    EXPECT_FALSE(postFunction()(live.nativePort(), &badType));
}

TEST(Ports, TextIsCopiedDuringThePost)
{
    ReceivePort port(QStringLiteral("copy"));
    QList<Value> got;
    port.listen([&](const Value& v) { got << v; });
    {
        QByteArray text("héllo");
        KeshNativeMessage m{KeshNativeMessage_String, {}};
        m.value.as_string = text.constData();
        ASSERT_TRUE(postFunction()(port.nativePort(), &m));
        // Overwrites the text after the post but before delivery; a port that had kept the pointer
        // would deliver x's.
        text.fill('x');
    }
    (void)QTest::qWaitFor([&] { return !got.isEmpty(); }, 1000);
    EXPECT_EQ(got, (QList<Value>{QStringLiteral("héllo")}));
}

TEST(Ports, AFailingHandlerLosesOnlyThatMessage)
{
    ReceivePort port(QStringLiteral("throws"));
    int seen = 0;
    port.listen([&](const Value& v) {
        // Counted before the throw, so reaching 2 shows that the second message still arrived
        // after the first one failed.
        ++seen;
        (void)v.toString(); // a list here: bad_variant_access
    });
    postPair(port.nativePort(), 1, 1);
    postPair(port.nativePort(), 2, 2);
    (void)QTest::qWaitFor([&] { return seen == 2; }, 1000);
    EXPECT_EQ(seen, 2);
}

} // namespace
