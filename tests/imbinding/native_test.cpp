// Native core calls and pending operations, through the real
// bridge library and the core double.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <cstring>

#include "kesh/runtime/ports.h"
#include "kesh_native/kesh_native_api.h"
#include "src/desktop/openim/openim_error.h"
#include "src/desktop/openim/openim_native.h"
#include "tests/imbinding/im_fixture.h"

using kesh::desktop::ArenaStrings;
using kesh::desktop::FormatError;
using kesh::desktop::LoaderError;
using kesh::desktop::OpenIMError;
using kesh::desktop::OpenIMNative;
using kesh::desktop::StateError;
using kesh::test::await;
using kesh::test::settle;
using kesh::test::waitFor;

namespace {

// A test scripts the double's answer through fake, starts a call through native and then runs the
// event loop until the outcome is in. bridgeLib reaches the bridge's callbacks directly, so a test
// can also send a report that the double did not produce.
class Native : public ::testing::Test {
protected:
    // Held by reference, not owned: replies scripted by one test would still be there for the
    // next, which is why both SetUp and TearDown reset it.
    fake_openim::Control& fake = kesh::test::fakeCore(FAKE_OPENIM_PATH);
    kesh::test::BridgeExports bridgeLib;
    std::unique_ptr<OpenIMNative> native;

    void SetUp() override
    {
        fake.reset();
        native = OpenIMNative::open(QStringLiteral(KESH_BRIDGE_PATH), QStringLiteral(FAKE_OPENIM_PATH));
    }
    void TearDown() override
    {
        // The order matters. The double finishes its outstanding answers first, then settle lets
        // those already posted be handled while the binding still exists, and only then is the
        // binding destroyed.
        fake.waitIdle();
        settle();
        native.reset();
        fake.reset();
    }

    // An asynchronous call of get_self_user_info (no arguments).
    QCoro::Task<QString> selfInfo()
    {
        // The function passed to call runs before call hands back its task, so a test can read the
        // recorded identifier right after selfInfo() without awaiting anything.
        return native->call([this](OpenIMBaseCallback cb, const char* op, ArenaStrings&) {
            native->bindings().get_self_user_info(cb, op);
        });
    }
    QCoro::Task<QString> send(OpenIMNative::ProgressHandler progress)
    {
        // Passing {} as progress gives callSend an empty handler; one test relies on that.
        return native->callSend(
            [this](OpenIMSendCallback cb, const char* op, ArenaStrings& arena) {
                native->bindings().send_message(cb, op, arena.str(QByteArrayView("{}")), arena.str(QByteArrayView("u")),
                                                arena.str(QByteArrayView("")), arena.str(QByteArrayView("")), 0);
            },
            std::move(progress));
    }
    // Fits only functions whose first parameter is the callback, which puts the identifier at
    // index 1. Functions without a callback, such as create_text_message, have it at index 0.
    QString opOf(const fake_openim::Call& call) { return QString::fromStdString(call.args[1].text); }
};

TEST_F(Native, OperationIdentifiersAreDMillisecondsDashCounter)
{
    // The clock is read on both sides of the calls, so the stamp inside each identifier can be
    // bounded without knowing it exactly.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    await(selfInfo());
    await(selfInfo());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const auto calls = fake.calls("get_self_user_info");
    ASSERT_EQ(calls.size(), 2u);
    static const QRegularExpression form(QStringLiteral("^d(\\d+)-(\\d+)$"));
    const auto first = form.match(opOf(calls[0]));
    const auto second = form.match(opOf(calls[1]));
    ASSERT_TRUE(first.hasMatch()) << opOf(calls[0]).toStdString();
    ASSERT_TRUE(second.hasMatch());
    EXPECT_EQ(first.captured(2), QStringLiteral("1")); // the first identifier of the object ends in -1
    EXPECT_EQ(second.captured(2), QStringLiteral("2"));
    EXPECT_GE(first.captured(1).toLongLong(), before);
    EXPECT_LE(second.captured(1).toLongLong(), after);
}

TEST_F(Native, TwoCallsInOneMillisecondDifferOnlyInTheCounter)
{
    // With inline answers nothing is left waiting on a core thread, so the two calls can follow
    // each other as closely as possible.
    fake.setDefaultReply({fake_openim::Answer::Inline});
    for (int attempt = 0; attempt < 100; ++attempt) {
        fake.clearCalls();
        auto a = selfInfo();
        auto b = selfInfo();
        const auto calls = fake.calls();
        // The part before the dash is compared first and the counter after it second: d1700-5 and
        // d1700-6 share the prefix d1700, and 6 must equal 5 + 1.
        const QString x = opOf(calls[0]);
        const QString y = opOf(calls[1]);
        // Neither task is awaited, so the answers are handled here, before a and b go out of scope
        // at the end of the pass.
        settle();
        const QString xPrefix = x.section(u'-', 0, 0);
        if (xPrefix != y.section(u'-', 0, 0))
            continue; // crossed a millisecond; try again
        EXPECT_EQ(y.section(u'-', 1).toLongLong(), x.section(u'-', 1).toLongLong() + 1);
        return;
    }
    FAIL() << "never two calls in one millisecond";
}

TEST_F(Native, AReportForAnUnknownIdentifierIsIgnored)
{
    // Hold keeps the answer back until release(), which leaves a window in which exactly one
    // operation is pending.
    fake.setDefaultReply({fake_openim::Answer::Hold, 0, "", std::string("done")});
    auto pending = selfInfo();
    EXPECT_EQ(native->pendingCount(), 1);
    // The first stray identifier has the right form but was not issued here; the second lacks the
    // form and carries an error code. Neither a stray success nor a stray failure may touch the
    // waiting call.
    bridgeLib.baseCb("d1-999", 0, "", "other");
    bridgeLib.baseCb("never-issued", -1, "x", "");
    settle();
    EXPECT_EQ(native->pendingCount(), 1);
    EXPECT_EQ(fake.release(), 1u);
    EXPECT_EQ(await(std::move(pending)), QStringLiteral("done"));
    EXPECT_EQ(native->pendingCount(), 0);
}

TEST_F(Native, EmptyDataCompletesWithTheEmptyText)
{
    fake.setDefaultReply({fake_openim::Answer::Async, 0, "", std::string("")});
    EXPECT_EQ(await(selfInfo()), QString());
    // Here the double passes null pointers instead of empty strings. QString compares null and
    // empty as equal, so both cases are checked against QString().
    fake.setDefaultReply({fake_openim::Answer::Async, 0, "", std::nullopt, /*nullTexts*/ true});
    EXPECT_EQ(await(selfInfo()), QString());
}

TEST_F(Native, ACoreErrorFailsWithOpenIMError)
{
    fake.setDefaultReply({fake_openim::Answer::Async, -1, "x"});
    // Caught by hand instead of with EXPECT_THROW, because the code, the message and the combined
    // text are checked as well.
    try {
        await(selfInfo());
        FAIL();
    } catch (const OpenIMError& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.message(), QStringLiteral("x"));
        EXPECT_STREQ(e.what(), "OpenIMError(-1, x)");
    }
}

TEST_F(Native, OnlyTheFirstReportSettles)
{
    // The await takes the first report. The repeats arrive when the entry is already gone and must
    // neither crash nor bring the count away from 0.
    fake.setDefaultReply({fake_openim::Answer::Async, 0, "", std::string("once"), false, {}, /*repeat*/ 3});
    EXPECT_EQ(await(selfInfo()), QStringLiteral("once"));
    fake.waitIdle();
    settle();
    EXPECT_EQ(native->pendingCount(), 0);
}

TEST_F(Native, AnswersBeforeTheFunctionReturnsFindTheirEntry)
{
    // Both replies arrive while the core function is still running. They are found only if the
    // entry is stored before the function is invoked; one stored afterwards would miss its answer
    // and the await would not finish.
    fake.setDefaultReply({fake_openim::Answer::Early, 0, "", std::string("early")});
    EXPECT_EQ(await(selfInfo()), QStringLiteral("early"));
    fake.setDefaultReply({fake_openim::Answer::Inline, 0, "", std::string("inline")});
    EXPECT_EQ(await(selfInfo()), QStringLiteral("inline"));
}

TEST_F(Native, ASendReportsProgressThenCompletes)
{
    // The list {10, 50} is reported as progress before the final text. Afterwards both the pending
    // entry and the handler must be gone, hence the two counts.
    fake.setReply("send_message",
                  {fake_openim::Answer::Async, 0, "", std::string("{\"clientMsgID\":\"c\"}"), false, {10, 50}});
    QList<qint64> seen;
    const QString result = await(send([&](qint64 p) { seen << p; }));
    EXPECT_EQ(result, QStringLiteral("{\"clientMsgID\":\"c\"}"));
    EXPECT_EQ(seen, (QList<qint64>{10, 50}));
    EXPECT_EQ(native->progressCount(), 0);
    EXPECT_EQ(native->pendingCount(), 0);
}

TEST_F(Native, SendMessagesAsTheBridgePostsThem)
{
    // The double records the call but stays silent, so the test itself plays the core and controls
    // each report.
    fake.setReply("send_message", {fake_openim::Answer::Never});
    QList<qint64> seen;
    auto pending = send([&](qint64 p) { seen << p; });
    const std::string op = fake.calls("send_message")[0].args[1].text;
    // Reports with code 0 and empty or null texts count as progress, so 10 and 50 reach the
    // handler. The report with a text and 100 ends the send and is not passed on as progress,
    // which is why seen holds two values, not three.
    bridgeLib.sendCb(op.c_str(), 0, "", "", 10);
    bridgeLib.sendCb(op.c_str(), 0, nullptr, nullptr, 50);
    bridgeLib.sendCb(op.c_str(), 0, "", "{\"ok\":1}", 100);
    bridgeLib.sendCb(op.c_str(), 0, "", "", 70); // after the end: dropped
    EXPECT_EQ(await(std::move(pending)), QStringLiteral("{\"ok\":1}"));
    settle();
    EXPECT_EQ(seen, (QList<qint64>{10, 50}));
}

TEST_F(Native, AFailedSendRemovesItsProgressHandler)
{
    // The non-zero code ends the send although its text is empty. Progress reported before the
    // failure is still delivered.
    fake.setReply("send_message", {fake_openim::Answer::Async, 10102, "offline", std::string(""), false, {5}});
    QList<qint64> seen;
    EXPECT_THROW(await(send([&](qint64 p) { seen << p; })), OpenIMError);
    EXPECT_EQ(seen, (QList<qint64>{5}));
    EXPECT_EQ(native->progressCount(), 0);
}

TEST_F(Native, AProgressReportWithoutHandlerIsDroppedAndTheSendStaysPending)
{
    // The reply has code 0 and an empty text, and the send is still pending after it. A plain call
    // given an empty text completes with it.
    fake.setReply("send_message", {fake_openim::Answer::Async, 0, "", std::string(""), false, {30}});
    auto pending = send({});
    fake.waitIdle();
    settle();
    EXPECT_EQ(native->pendingCount(), 1);
    EXPECT_EQ(native->progressCount(), 0);
    native.reset(); // a destroyed binding fails what is still pending
    // The task outlives the binding, and awaiting it afterwards rethrows the error stored when the
    // binding was destroyed.
    EXPECT_THROW(await(std::move(pending)), StateError);
}

// The task is not awaited, so the exception has to leave call itself, and the entry made for the
// operation has to be removed on the way out.
TEST_F(Native, AThrowingInvokeLeavesNothingPending)
{
    // The exception propagates to the caller of call.
    EXPECT_THROW(native->call([](OpenIMBaseCallback, const char*, ArenaStrings&) { throw std::invalid_argument("bad"); }),
                 std::invalid_argument);
    EXPECT_EQ(native->pendingCount(), 0);
}

TEST_F(Native, SyncCallsGiveTheTakenText)
{
    // The é takes two bytes in UTF-8, so the comparison also fails if the text is decoded byte by
    // byte.
    fake.setText("create_text_message", {fake_openim::TextResult::Kind::Text, "{\"a\":\"é\"}"});
    const QString text = native->sync([this](const char* op, ArenaStrings& arena) {
        return native->bindings().create_text_message(op, arena.str(QStringLiteral("hi")));
    });
    EXPECT_EQ(text, QStringLiteral("{\"a\":\"é\"}"));
    const auto calls = fake.calls("create_text_message");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(calls[0].args[0].text).startsWith(u'd'));
    EXPECT_EQ(calls[0].args[1].text, "hi");
}

// A global, because the replacement free function is a plain function pointer and cannot capture a
// counter.
int gFreed = 0;
void countingFree(void* p)
{
    ++gFreed;
    std::free(p);
}

TEST_F(Native, TakeFreesOnlyNonEmptyTexts)
{
    // take releases a text only after decoding it. Null and empty texts are not freed, and neither
    // is one that fails to decode, so the test frees those itself.
    OpenIMNative::setFreeFunctionForTesting(&countingFree);
    gFreed = 0;
    EXPECT_EQ(OpenIMNative::take(nullptr), QString());
    EXPECT_EQ(gFreed, 0);
    char* empty = static_cast<char*>(std::malloc(1));
    empty[0] = '\0';
    EXPECT_EQ(OpenIMNative::take(empty), QString());
    EXPECT_EQ(gFreed, 0);
    std::free(empty);
    char* abc = static_cast<char*>(std::malloc(4));
    std::memcpy(abc, "abc", 4);
    EXPECT_EQ(OpenIMNative::take(abc), QStringLiteral("abc"));
    EXPECT_EQ(gFreed, 1);
    char* bad = static_cast<char*>(std::malloc(3));
    // The byte c3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so decoding
    // must fail. The third byte copied is the terminator.
    std::memcpy(bad, "\xc3\x28", 3);
    EXPECT_THROW(OpenIMNative::take(bad), FormatError);
    EXPECT_EQ(gFreed, 1);
    std::free(bad);
    // The hook is static and would outlive this test's binding, so it is cleared here.
    OpenIMNative::setFreeFunctionForTesting(nullptr);
}

TEST_F(Native, TheNinthListenerFails)
{
    // Listeners take the bridge's eight event callbacks in order: the first gets index 0, the
    // eighth index 7. A ninth has no callback left, and the refused attempt must not raise the
    // count.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(native->listener([](qint64, const QString&) {}), bridgeLib.eventCb(i));
    try {
        native->listener([](qint64, const QString&) {});
        FAIL();
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "too many listeners");
    }
    EXPECT_EQ(native->listenerCount(), 8);
}

TEST_F(Native, ListenerEventsArriveInOrderFromTheCoreThreads)
{
    QList<qint64> codes;
    QStringList texts;
    // The handler writes to locals by reference, so the test must not return before the events are
    // in; waitFor sees to that.
    const OpenIMListenerCallback cb = native->listener([&](qint64 code, const QString& text) {
        codes << code;
        texts << text;
    });
    native->bindings().set_user_listener(cb);
    for (int i = 0; i < 200; ++i)
        fake.fireEvent("set_user_listener", i, std::to_string(i));
    fake.fireEvent("set_user_listener", -7, std::nullopt);
    // There is no task to await for events, so the count is polled: 200 numbered events plus the
    // one with code -7 and no text, which arrives as an empty string.
    ASSERT_TRUE(waitFor([&] { return codes.size() == 201; }));
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(codes[i], i);
        EXPECT_EQ(texts[i], QString::number(i));
    }
    EXPECT_EQ(codes.last(), -7);
    EXPECT_EQ(texts.last(), QString());
}

TEST_F(Native, MessagesOfAnotherShapeSettleNothing)
{
    fake.setDefaultReply({fake_openim::Answer::Hold, 0, "", std::string("fine")});
    auto pending = selfInfo();
    // The post function is taken from the runtime's API table to bypass the bridge, which would
    // not build a malformed message.
    const auto* api = static_cast<const KeshNativeApi*>(kesh::rt::nativeApiData());
    auto post = reinterpret_cast<KeshPostMessage_Type>(api->functions[0].function);
    // The identifier is that of the waiting call, so only the wrong shape can keep the message
    // from settling it.
    const std::string op = fake.calls()[0].args[1].text;
    KeshNativeMessage id{KeshNativeMessage_String, {}};
    id.value.as_string = op.c_str();
    KeshNativeMessage code{KeshNativeMessage_String, {}}; // a text where the code belongs
    code.value.as_string = "0";
    KeshNativeMessage* items[] = {&id, &code, &id, &id};
    KeshNativeMessage array{KeshNativeMessage_Array, {}};
    array.value.as_array.length = 4;
    array.value.as_array.values = items;
    // Posting succeeds because the port exists; the message is discarded later, when it is
    // handled.
    EXPECT_TRUE(post(native->basePortId(), &array));
    settle();
    EXPECT_EQ(native->pendingCount(), 1);
    fake.release();
    EXPECT_EQ(await(std::move(pending)), QStringLiteral("fine"));
}

TEST_F(Native, LibrariesThatCannotBeLoadedFailToOpen)
{
    // The binding from SetUp stays open meanwhile, so a failed open happens beside a working one.
    // First the core path is wrong, then the bridge path.
    EXPECT_THROW(OpenIMNative::open(QStringLiteral(KESH_BRIDGE_PATH), QStringLiteral("/nonexistent/libopenimsdk.so")),
                 LoaderError);
    EXPECT_THROW(OpenIMNative::open(QStringLiteral("/nonexistent/libkesh_bridge.so"), QStringLiteral(FAKE_OPENIM_PATH)),
                 LoaderError);
    // A "bridge" without the bridge's exports.
    EXPECT_THROW(OpenIMNative::open(QStringLiteral(FAKE_OPENIM_PATH), QStringLiteral(FAKE_OPENIM_PATH)), LoaderError);
}

TEST_F(Native, PortsAreNamedAndHandedToTheBridge)
{
    // Results posted by the bridge reach this object's base and send ports.
    fake.setDefaultReply({fake_openim::Answer::Async, 0, "", std::string("via base")});
    EXPECT_EQ(await(selfInfo()), QStringLiteral("via base"));
    // Plain calls and sends report through separate ports, so the two ids must differ.
    EXPECT_NE(native->basePortId(), native->sendPortId());
}

} // namespace
