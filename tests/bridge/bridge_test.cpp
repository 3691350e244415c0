// Drives the real callback bridge library through the runtime's port API.
#include <gtest/gtest.h>

#include <QLibrary>
#include <QTest>

#include "kesh/runtime/ports.h"
#include "kesh_native/kesh_native_api.h"

#include <thread>
#include <vector>

using namespace kesh::rt;

namespace {

// Loads the bridge library at run time and looks its functions up by name. The casts check
// nothing, so these pointer types have to match the library's C signatures exactly.
struct Bridge {
    using InitFn = intptr_t (*)(void*);
    using SetPortsFn = void (*)(int64_t, int64_t);
    using SetEventPortFn = void (*)(uint32_t, int64_t);
    using BaseCb = void (*)(const char*, int, const char*, const char*);
    using SendCb = void (*)(const char*, int, const char*, const char*, int);
    using EventCb = void (*)(int, const char*);

    QLibrary lib{QStringLiteral(KESH_BRIDGE_PATH)};
    InitFn init = nullptr;
    SetPortsFn setPorts = nullptr;
    SetEventPortFn setEventPort = nullptr;
    BaseCb baseCb = nullptr;
    SendCb sendCb = nullptr;
    EventCb eventCb[8] = {};

    Bridge()
    {
        // resolve() loads the library on first use and gives null for a missing symbol; SetUp
        // turns both failures into readable test errors.
        init = reinterpret_cast<InitFn>(lib.resolve("kesh_init_port_api"));
        setPorts = reinterpret_cast<SetPortsFn>(lib.resolve("kesh_set_ports"));
        setEventPort = reinterpret_cast<SetEventPortFn>(lib.resolve("kesh_set_event_port"));
        baseCb = reinterpret_cast<BaseCb>(lib.resolve("kesh_base_cb"));
        sendCb = reinterpret_cast<SendCb>(lib.resolve("kesh_send_cb"));
        // There are eight separate functions because an event callback receives no slot argument:
        // the function that was called is what identifies the slot.
        for (int i = 0; i < 8; ++i)
            eventCb[i] = reinterpret_cast<EventCb>(lib.resolve(("kesh_event_cb_" + std::to_string(i)).c_str()));
    }
};

// A receive port that records what arrives.
struct Recorder {
    ReceivePort port;
    QList<Value> got;
    explicit Recorder(const QString& name) : port(name)
    {
        // The listener captures this, so a Recorder must stay at its address for as long as the
        // port is listening.
        port.listen([this](const Value& v) { got << v; });
    }
    qint64 id() const { return port.nativePort(); }
};

class BridgeTest : public ::testing::Test {
protected:
    Bridge bridge;
    Recorder base{QStringLiteral("openim.base")};
    Recorder send{QStringLiteral("openim.send")};

    void SetUp() override
    {
        ASSERT_TRUE(bridge.lib.isLoaded() || bridge.lib.load()) << qPrintable(bridge.lib.errorString());
        ASSERT_TRUE(bridge.init && bridge.setPorts && bridge.setEventPort && bridge.baseCb && bridge.sendCb);
        for (auto* cb : bridge.eventCb)
            ASSERT_NE(cb, nullptr);
        // The library keeps its state from one test to the next within the process, so the ports
        // are zeroed before each test. The init call then clears the event slots and enables
        // posting again after a test that made it fail.
        bridge.setPorts(0, 0);
        ASSERT_EQ(bridge.init(nativeApiData()), 0);
    }

    // Lets posted messages arrive.
    static void settle()
    {
        // A few rounds are enough for callbacks made on this thread; the threaded test waits for a
        // message count instead.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(BridgeTest, ResultAndSendMessagesHaveTheirShape)
{
    bridge.setPorts(base.id(), send.id());
    // Null strings are passed on purpose: they have to arrive as empty strings, keeping the list
    // at four values for a result and five for a send.
    bridge.baseCb("d1-1", 0, nullptr, nullptr);
    bridge.baseCb("d1-2", -1, "bad", "{}");
    bridge.sendCb("d1-3", 0, "", "", 100);
    bridge.sendCb(nullptr, 10102, "msg", "data", -5);
    settle();
    EXPECT_EQ(base.got, (QList<Value>{ValueList{"d1-1", 0, "", ""}, ValueList{"d1-2", -1, "bad", "{}"}}));
    EXPECT_EQ(send.got, (QList<Value>{ValueList{"d1-3", 0, "", "", 100}, ValueList{"", 10102, "msg", "data", -5}}));
}

TEST_F(BridgeTest, NothingIsPostedBeforeThePortsAreSet)
{
    // SetUp has left both ports at 0 and the event slots cleared, so these calls have nowhere to
    // post and must simply return.
    bridge.baseCb("op", 0, "", "");
    bridge.sendCb("op", 0, "", "", 1);
    bridge.eventCb[0](1, "x");
    settle();
    EXPECT_TRUE(base.got.isEmpty());
    EXPECT_TRUE(send.got.isEmpty());
}

TEST_F(BridgeTest, EventCallbacksPostOnlyToTheirOwnSlot)
{
    std::vector<std::unique_ptr<Recorder>> events;
    for (int i = 0; i < 8; ++i) {
        // Held by pointer so that a growing vector moves the pointers and not the recorders, whose
        // listeners refer to their own address.
        events.push_back(std::make_unique<Recorder>(QStringLiteral("openim.events.%1").arg(i)));
        bridge.setEventPort(uint32_t(i), events.back()->id());
    }
    // Slots run from 0 to 7. The base port is used as the target so that a stray write would have
    // somewhere visible to show up.
    bridge.setEventPort(8, base.id()); // out of range: ignored
    bridge.eventCb[3](2001, "{\"a\":1}");
    bridge.eventCb[7](-2, nullptr);
    settle();
    for (int i = 0; i < 8; ++i) {
        if (i == 3)
            EXPECT_EQ(events[3]->got, (QList<Value>{ValueList{2001, "{\"a\":1}"}}));
        else if (i == 7)
            EXPECT_EQ(events[7]->got, (QList<Value>{ValueList{-2, ""}}));
        else
            EXPECT_TRUE(events[size_t(i)]->got.isEmpty()) << i;
    }
    EXPECT_TRUE(base.got.isEmpty());
}

TEST_F(BridgeTest, ReinitialisingClearsEventPortsButKeepsBaseAndSend)
{
    Recorder ev(QStringLiteral("openim.events.0"));
    bridge.setPorts(base.id(), send.id());
    bridge.setEventPort(0, ev.id());
    // The second init uses the same function table and succeeds, yet the event port must be set
    // again afterwards while base and send carry on.
    ASSERT_EQ(bridge.init(nativeApiData()), 0);
    bridge.eventCb[0](1, "gone");
    bridge.baseCb("kept", 0, "", "");
    settle();
    EXPECT_TRUE(ev.got.isEmpty());
    EXPECT_EQ(base.got.size(), 1);
}

TEST_F(BridgeTest, MajorVersionMismatchFailsAndDisablesPosting)
{
    bridge.setPorts(base.id(), send.id());
    // A changed copy of the table leaves the real one intact for later tests.
    KeshNativeApi other = *static_cast<const KeshNativeApi*>(nativeApiData());
    other.major += 1;
    // The ports set above are still valid, so the empty result below comes from the failed init
    // and not from a missing port.
    EXPECT_EQ(bridge.init(&other), -1);
    bridge.baseCb("op", 0, "", "");
    settle();
    EXPECT_TRUE(base.got.isEmpty());
}

TEST_F(BridgeTest, ConcurrentCallbacksWhilePortsChange)
{
    constexpr int kThreads = 6;
    constexpr int kPerThread = 1000;
    bridge.setPorts(base.id(), send.id());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The sender's name and a running number travel in each message, so the order can be
            // checked per thread afterwards.
            const std::string op = "t" + std::to_string(t);
            for (int i = 0; i < kPerThread; ++i)
                bridge.sendCb(op.c_str(), 0, "", "", i);
        });
    // The loop thread re-stores the same ports while the callbacks run.
    for (int i = 0; i < 1000; ++i)
        bridge.setPorts(base.id(), send.id());
    // The event loop does not run during the joins, so a callback that waited for its message to
    // be delivered would hang here.
    for (auto& th : threads)
        th.join();
    (void)QTest::qWaitFor([&] { return send.got.size() == kThreads * kPerThread; }, 10000);
    ASSERT_EQ(send.got.size(), kThreads * kPerThread);
    std::vector<int> next(kThreads, 0);
    for (const Value& v : send.got) {
        // "t3" gives thread 3. Messages of different threads may interleave freely, but within one
        // thread the numbers must run 0, 1, 2 and so on without a gap.
        const int t = v.toList()[0].toString().mid(1).toInt();
        EXPECT_EQ(v.toList()[4].toInt(), next[size_t(t)]++);
    }
}

} // namespace
