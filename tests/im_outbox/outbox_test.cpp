// The outbox over a scriptable core: error classes, upload retries, recovery
// from duplicate ids, the queue and its run, the busy counter and the sender
// check after an account switch.
#include <gtest/gtest.h>

#include <QObject>

#include "kesh/runtime/codec.h"
#include "tests/im_outbox/fake_core.h"
#include "tests/support/await.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

using im::Outbox;

// Packs the error as an exception_ptr because the classifiers under test take one rather than a
// typed exception, so each case can carry a different exception type.
std::exception_ptr coreError(const QString& code, const QString& message = QStringLiteral("why"))
{
    return std::make_exception_ptr(openim::OpenIMError(code, message));
}

// Members are initialised in declaration order, so the core has to stay above the box that is
// built from its hooks. The three lists record what the outbox publishes, which is a separate
// channel from what submit() returns or throws.
class OutboxTest : public ::testing::Test {
protected:
    FakeCore core;
    std::unique_ptr<Outbox> box = std::make_unique<Outbox>(core.hooks());
    QObject context;
    QList<openim::Message> sent;
    // Message id and reason. An empty reason means that the failure was published without any text
    // to show.
    QList<std::pair<QString, std::optional<QString>>> failed;
    // Old id first, then the id of the message that took its place.
    QList<std::pair<QString, QString>> replaced;

    // Failures and replacements are cut down to ids and reasons here, so tests can compare them
    // with literal lists. Sent messages are kept whole because a test also looks at their status.
    void SetUp() override
    {
        box->sent.listen(&context, [this](const openim::Message& m) { sent << m; });
        box->failed.listen(&context, [this](const std::pair<openim::Message, std::optional<QString>>& f) {
            failed << std::pair{f.first.clientMsgID.value_or(QString()), f.second};
        });
        box->replaced.listen(&context, [this](const std::pair<QString, openim::Message>& r) {
            replaced << std::pair{r.first, r.second.clientMsgID.value_or(QString())};
        });
    }

    // Runs one submit to its end. A message in the result went through, an empty result means that
    // the outbox kept it or already has it under way, and an error is rethrown to the test.
    std::optional<openim::Message> submit(const openim::Message& m, std::optional<QString> peer = QStringLiteral("bob"),
                                          std::optional<QString> group = std::nullopt)
    {
        return await(box->submit(m, std::move(peer), std::move(group)));
    }

    // The run the connection's return started has ended.
    void settle() { ASSERT_TRUE(waitUntil([this] { return !box->flushing(); }, 5000)); }

    // Keeps the order of publication, which the tests on queue order depend on.
    QStringList sentIDs() const
    {
        QStringList out;
        for (const auto& m : sent)
            out << m.clientMsgID.value_or(QString());
        return out;
    }
};

// The table probes both sides of each boundary: 999 and 10000 are no refusals while 1000 and 9999
// are, and 19999 is none while 20000 is. 10204 lies between these ranges and is the code classed
// as a duplicate.
TEST(OutboxClasses, CodesAreClassedAsRefusalDuplicateOrNeither)
{
    struct Case {
        std::exception_ptr error;
        std::optional<qint64> code;
        bool refusal;
        bool repeated;
    };
    // The code comes from the exception's type and not from its text: a PlatformException with
    // "1500" has one, a runtime_error saying "1000" has none. Text that is no number, such as
    // "desktop", gives no code either. The last row is a null pointer, which has to be caught
    // before any rethrow, since rethrowing null is undefined.
    const Case cases[] = {
        {coreError("999"), 999, false, false},
        {coreError("1000"), 1000, true, false},
        {coreError("9999"), 9999, true, false},
        {coreError("10000"), 10000, false, false},
        {coreError("10204"), 10204, false, true},
        {coreError("19999"), 19999, false, false},
        {coreError("20000"), 20000, true, false},
        {coreError("desktop"), std::nullopt, false, false},
        {std::make_exception_ptr(rt::PlatformException("1500", "kicked")), 1500, true, false},
        {std::make_exception_ptr(std::runtime_error("1000")), std::nullopt, false, false},
        {std::exception_ptr(), std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const std::string label = c.code ? std::to_string(*c.code) : "no code";
        EXPECT_EQ(Outbox::codeOf(c.error), c.code) << label;
        EXPECT_EQ(Outbox::isRefusal(c.error), c.refusal) << label;
        EXPECT_EQ(Outbox::isRepeated(c.error), c.repeated) << label;
    }
}

TEST(OutboxClasses, FailReasonIsTheTrimmedTextOfARefusal)
{
    EXPECT_EQ(Outbox::failReasonOf(coreError("1000", "  blocked by the peer \n")), QStringLiteral("blocked by the peer"));
    // A refusal whose text is blank after trimming has no reason, so callers get an empty optional
    // and not an empty string.
    EXPECT_EQ(Outbox::failReasonOf(coreError("1000", "   ")), std::nullopt);
    // These texts are not blank; they are held back because the codes are not refusals.
    EXPECT_EQ(Outbox::failReasonOf(coreError("19999", "busy")), std::nullopt);
    EXPECT_EQ(Outbox::failReasonOf(coreError("10000", "offline")), std::nullopt);
}

TEST(OutboxClasses, OnlyPicturesVoiceVideoAndFilesAreUploads)
{
    // Types on both sides of the range 102 to 105 are checked, so widening it by one in either
    // direction fails here.
    for (int type : {101, 106, 108, 109, 110, 114, 115, 1501})
        EXPECT_FALSE(Outbox::isUploadMessage(message("m", type))) << type;
    for (int type : {102, 103, 104, 105})
        EXPECT_TRUE(Outbox::isUploadMessage(message("m", type))) << type;
}

// Shows that for a text the code alone decides: the first attempt is also the last, and the
// message is either kept or handed back as an error.
TEST_F(OutboxTest, ATextIsRefusedQueuedOrFailedByTheCode)
{
    enum class Then { refused, queued, failed };
    struct Case {
        QString code;
        Then then;
    };
    // The queued codes are not one range: 10001 and 10003 are kept for later, but 10002 between
    // them fails.
    const Case cases[] = {
        {"1000", Then::refused}, {"9999", Then::refused}, {"20000", Then::refused},
        {"10000", Then::queued}, {"10001", Then::queued}, {"10003", Then::queued}, {"10004", Then::queued},
        {"19999", Then::failed}, {"10002", Then::failed},
    };
    for (const Case& c : cases) {
        // Each case needs its own core and outbox. With a shared one, a message left in the queue
        // by an earlier case would hold back the next, which would then not reach the core.
        FakeCore fresh;
        Outbox outbox(fresh.hooks());
        fresh.script = {fails(c.code, "reason")};
        // Two levels of optional: the outer one stays empty when submit throws, the inner one is
        // empty when the message was queued.
        std::optional<std::optional<openim::Message>> result;
        std::optional<QString> error;
        try {
            result = await(outbox.submit(message("t1"), QStringLiteral("bob"), std::nullopt));
        } catch (const openim::OpenIMError& e) {
            error = e.codeText();
        }
        EXPECT_EQ(fresh.delivered.size(), 1) << c.code.toStdString();
        EXPECT_TRUE(fresh.waits.isEmpty()) << "a text is never retried: " << c.code.toStdString();
        switch (c.then) {
        case Then::queued:
            ASSERT_TRUE(result.has_value()) << c.code.toStdString();
            EXPECT_FALSE(result->has_value());
            EXPECT_TRUE(outbox.has("t1"));
            break;
        // To the caller both look alike: the error arrives with its code unchanged and nothing
        // stays in the queue. They differ in class, which matters for the reason shown and for
        // upload retries.
        case Then::refused:
        case Then::failed:
            EXPECT_EQ(error, c.code);
            EXPECT_FALSE(outbox.has("t1"));
            break;
        }
    }
}

TEST_F(OutboxTest, AQueuedTextGoesOutOnceWhenTheConnectionReturns)
{
    // The flag must go down first, because it is the change back to true that starts the run.
    core.online.set(false);
    // Only the first delivery is scripted. The test counts on the core accepting deliveries once
    // the script is used up, as many tests below do.
    core.script = {fails("10000")};
    EXPECT_EQ(submit(message("t1")), std::nullopt);
    EXPECT_TRUE(box->has("t1"));
    EXPECT_TRUE(sent.isEmpty());

    core.online.set(true);
    settle();
    EXPECT_EQ(sentIDs(), QStringList{"t1"});
    // What is published is the copy that came back from the delivery, here with status 2.
    EXPECT_EQ(sent[0].status, 2);
    EXPECT_FALSE(box->has("t1"));
    // Two deliveries of the same id: the one that failed in submit and the one made by the run.
    EXPECT_EQ(core.deliveredIDs(), (QStringList{"t1", "t1"}));

    // Coming back again sends nothing more.
    core.online.set(false);
    core.online.set(true);
    settle();
    EXPECT_EQ(core.delivered.size(), 2);
}

// Code 19999 would fail a text at once. For an upload with the connection up it means another try,
// until the attempts are used up.
TEST_F(OutboxTest, AnUploadIsTriedFourTimesThreeTenAndThirtySecondsApart)
{
    // The last failure has its own text, which proves that the caller gets the error of the final
    // attempt and not that of the first.
    core.script = {fails("19999"), fails("19999"), fails("19999"), fails("19999", "gave up")};
    try {
        submit(message("p1", 102));
        FAIL() << "the fourth failure reaches the caller";
    } catch (const openim::OpenIMError& e) {
        EXPECT_EQ(e.codeText(), "19999");
        EXPECT_EQ(e.message(), "gave up");
    }
    // Each time is the sum of the waits so far: 3000, then 3000 + 10000 = 13000, then 13000 +
    // 30000 = 43000.
    EXPECT_EQ(core.deliveredAt(), (QList<qint64>{0, 3000, 13000, 43000}));
    // The upload ends once, after the last attempt. Ending it per attempt would drop the busy
    // count to zero during the waits.
    EXPECT_EQ(core.ended, QStringList{"p1"});
    EXPECT_EQ(core.busy, (QList<bool>{true, false}));
    EXPECT_EQ(box->busyCount(), 0);
}

TEST_F(OutboxTest, AnUploadThatGoesThroughOnItsThirdTryGivesTheServersCopy)
{
    core.script = {fails("19999"), fails("19999"), ok()};
    const auto result = submit(message("p1", 104));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 2);
    // Success on the third try leaves the 30 second wait unused.
    EXPECT_EQ(core.waits, (QList<int>{3000, 10000}));
    EXPECT_EQ(core.ended, QStringList{"p1"});
}

// Here the connection flag outweighs the code: the same 19999 that is retried while online puts
// the upload in the queue while offline, without a single wait.
TEST_F(OutboxTest, AnUploadFailingWhileOfflineIsQueuedNotRetried)
{
    core.online.set(false);
    core.script = {fails("19999")};
    EXPECT_EQ(submit(message("p1", 105)), std::nullopt);
    EXPECT_TRUE(core.waits.isEmpty());
    EXPECT_TRUE(box->has("p1"));
    // Still started: the run ends it.
    EXPECT_TRUE(core.ended.isEmpty());
    // A queued upload still counts as busy, so the count goes down when the run has dealt with it
    // and not when submit returns.
    EXPECT_EQ(box->busyCount(), 1);
    core.online.set(true);
    settle();
    EXPECT_EQ(core.ended, QStringList{"p1"});
    EXPECT_EQ(box->busyCount(), 0);
}

// The refusal is checked before the retry rule, and the busy state is lowered again although
// submit leaves by an exception.
TEST_F(OutboxTest, ARefusedUploadIsNeverRetried)
{
    core.script = {fails("1000", "too big")};
    EXPECT_THROW(submit(message("p1", 102)), openim::OpenIMError);
    EXPECT_EQ(core.delivered.size(), 1);
    EXPECT_TRUE(core.waits.isEmpty());
    EXPECT_EQ(core.busy, (QList<bool>{true, false}));
}

// A duplicate id error does not tell whether the earlier delivery succeeded, so the outbox looks
// up the stored message and goes by its status. Status 2 settles it without another delivery.
TEST_F(OutboxTest, ADuplicateAlreadySentGivesTheStoredCopy)
{
    openim::Message stored = message("d1");
    stored.status = 2;
    // Marks the stored copy: finding 41 in the result shows that it was returned and not the
    // message passed in.
    stored.seq = 41;
    core.script = {fails("10204")};
    core.stored = {stored};
    const auto result = submit(message("d1"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->seq, 41);
    EXPECT_EQ(core.delivered.size(), 1);
    EXPECT_TRUE(replaced.isEmpty());
    EXPECT_EQ(core.recreated, 0);
}

// Status 3 means that the earlier delivery under this id failed, so the same id is delivered again
// and no new message is made.
TEST_F(OutboxTest, ADuplicateStoredAsFailedIsDeliveredOnceMore)
{
    openim::Message stored = message("d1");
    stored.status = 3;
    core.script = {fails("10204"), ok()};
    core.stored = {stored};
    ASSERT_TRUE(submit(message("d1")));
    EXPECT_EQ(core.deliveredIDs(), (QStringList{"d1", "d1"}));
    EXPECT_EQ(core.recreated, 0);

    // A second duplicate error of that delivery passes on.
    core.script = {fails("10204"), fails("10204", "again")};
    core.stored = {stored};
    try {
        submit(message("d2"));
        FAIL() << "the second duplicate error reaches the caller";
    } catch (const openim::OpenIMError& e) {
        EXPECT_EQ(e.message(), "again");
    }
}

// Status 1 leaves the outcome open, so the outbox waits for it to change. When it does not, a copy
// under a new id is the way past the duplicate error.
TEST_F(OutboxTest, ADuplicateStillSendingIsLookedAtFourTimesThenRecreated)
{
    openim::Message sending = message("d1");
    sending.status = 1;
    core.script = {fails("10204")};
    // One answer for each look-up. All of them say still sending, so no early exit is taken.
    core.stored = {sending, sending, sending, sending};
    const auto result = submit(message("d1"));
    ASSERT_TRUE(result);
    // Three waits lie between four look-ups: look, 1000, look, 2000, look, 3000, look. There is no
    // wait after the last one.
    EXPECT_EQ(core.waits, (QList<int>{1000, 2000, 3000}));
    EXPECT_EQ(core.lookUps, 4);
    EXPECT_EQ(core.recreated, 1);
    EXPECT_EQ(replaced, (QList<std::pair<QString, QString>>{{"d1", "d1-new"}}));
    EXPECT_EQ(core.deliveredIDs(), (QStringList{"d1", "d1-new"}));
    // The replacement goes to the core marked as sending, not with a status left from a failure.
    EXPECT_EQ(core.delivered[1].message.status, 1);
    EXPECT_EQ(result->clientMsgID, "d1-new");
    // The outbox remembers the pair of ids, so a caller still holding the old message can find the
    // new one. An id without a replacement comes back as it was.
    EXPECT_EQ(box->current(message("d1")).clientMsgID, "d1-new");
    EXPECT_EQ(box->current(message("other")).clientMsgID, "other");

    // Sending the old message again sends its replacement.
    submit(message("d1"));
    EXPECT_EQ(core.deliveredIDs().last(), "d1-new");
}

// No stored message is scripted, so the single look-up finds nothing. There is no status that
// could still change, and the copy is made without waiting.
TEST_F(OutboxTest, ADuplicateNotFoundOrLookedUpInVainIsRecreatedAtOnce)
{
    core.script = {fails("10204")};
    ASSERT_TRUE(submit(message("d1")));
    EXPECT_EQ(core.lookUps, 1);
    EXPECT_TRUE(core.waits.isEmpty());
    EXPECT_EQ(core.recreated, 1);
    EXPECT_EQ(replaced.size(), 1);
}

// The message fails in submit and again in the first run, so it is queued while the connection is
// up. No further change of the flag will come, and the repeated submit has to start the next run.
TEST_F(OutboxTest, AMessageAlreadyQueuedIsNotQueuedTwiceAndStartsARun)
{
    core.online.set(false);
    core.script = {fails("10000")};
    submit(message("t1"));
    // Back online, but the run meets the core still offline: t1 stays.
    core.script = {fails("10000")};
    core.online.set(true);
    settle();
    ASSERT_TRUE(box->has("t1"));
    EXPECT_EQ(core.delivered.size(), 2);

    EXPECT_EQ(submit(message("t1")), std::nullopt);
    // Joins the run that the submit above started, so the checks below see its result.
    await(box->flush());
    EXPECT_EQ(sentIDs(), QStringList{"t1"});
    // The submit, the run that failed and the run that succeeded make three. A second queue entry
    // would have made a fourth.
    EXPECT_EQ(core.delivered.size(), 3);
    EXPECT_EQ(box->queued(), 0);
}

// Covers the time between handing a message over and its answer, when it is in no queue and only
// the in-flight check can spot the repeat.
TEST_F(OutboxTest, AMessageInFlightIsNotHandedToTheCoreTwice)
{
    OneShot<bool> answer;
    // An outcome with a gate: the delivery hangs until answer is completed.
    core.script = {Outcome{std::nullopt, {}, answer}};
    // Not awaited on purpose. A QCoro task starts running when called, so this one is already
    // waiting on the core when the second submit comes.
    auto first = box->submit(message("t1"), QStringLiteral("bob"), std::nullopt);
    EXPECT_EQ(submit(message("t1")), std::nullopt);
    answer.complete(true);
    const auto result = await(std::move(first));
    ASSERT_TRUE(result);
    EXPECT_EQ(core.delivered.size(), 1);
}

TEST_F(OutboxTest, ANewMessageNeverOvertakesQueuedOnes)
{
    core.online.set(false);
    core.script = {fails("10000")};
    submit(message("t1"));
    // The connection flag lags: the core is reachable, the queue is not empty.
    EXPECT_EQ(submit(message("t2")), std::nullopt);
    // The script is used up, so a delivery of t2 would have succeeded and put it ahead of t1. It
    // has to join the queue without an attempt.
    EXPECT_EQ(core.delivered.size(), 1);
    core.online.set(true);
    settle();
    EXPECT_EQ(sentIDs(), (QStringList{"t1", "t2"}));
}

// Three queued messages; the second meets the given error in the run.
struct RunCase {
    QString code;
    QStringList sent;
    QList<std::pair<QString, std::optional<QString>>> failed;
    // The ids still queued after the run.
    QStringList left;
};

// Joins the fixture to a parameter, so each RunCase gets a new core, outbox and set of lists.
class OutboxRun : public OutboxTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(OutboxRun, TheSecondOfThreeQueued)
{
    const RunCase c = GetParam();
    core.online.set(false);
    // One failure is enough for three messages: q1 meets it, and q2 and q3 line up behind q1
    // without reaching the core.
    core.script = {fails("10000")};
    for (const QString id : {"q1", "q2", "q3"})
        submit(message(id));
    ASSERT_EQ(box->queued(), 3);

    // Sets the fate of q1 and q2; q3 goes through when the run gets that far. The blanks around
    // the text show that a published reason is trimmed too.
    core.script = {ok(), fails(c.code, " not allowed ")};
    core.online.set(true);
    settle();
    EXPECT_EQ(sentIDs(), c.sent);
    EXPECT_EQ(failed, c.failed);
    for (const QString& id : c.left)
        EXPECT_TRUE(box->has(id)) << id.toStdString();
    // Together with the loop above this proves that the queue holds the listed ids and nothing
    // else.
    EXPECT_EQ(box->queued(), c.left.size());
}

INSTANTIATE_TEST_SUITE_P(Outbox, OutboxRun,
                         ::testing::Values(
                             // A refusal is published with its reason and the run goes on.
                             RunCase{"1000", {"q1", "q3"}, {{"q2", QStringLiteral("not allowed")}}, {}},
                             // A transient failure is published without a reason.
                             RunCase{"19999", {"q1", "q3"}, {{"q2", std::nullopt}}, {}},
                             // An offline error stops the run; the order stays.
                             RunCase{"10000", {"q1"}, {}, {"q2", "q3"}}));

// Each upload started must be ended exactly once, whichever way it leaves the queue. A missed end
// would leave the busy state on for good.
TEST_F(OutboxTest, BusyIsReportedOnceForManyUploadsWhateverBecomesOfThem)
{
    core.online.set(false);
    core.script = {fails("10000")};
    submit(message("p1", 102));
    submit(message("p2", 103));
    // Queued although the sender is another user, because the sender is checked when a message is
    // about to be delivered and not when it lines up behind others.
    submit(message("p3", 104, "dave"));
    submit(message("t1", 101));
    EXPECT_EQ(core.busy, QList<bool>{true});
    // The text t1 is queued as well but does not count; only uploads raise the number.
    EXPECT_EQ(box->busyCount(), 3);
    EXPECT_EQ(core.started, (QStringList{"p1", "p2", "p3"}));

    // p1 goes out, p2 is refused, p3 is dropped as another account's (sender check).
    core.script = {ok(), fails("1000")};
    core.online.set(true);
    settle();
    EXPECT_EQ(core.ended, (QStringList{"p1", "p2", "p3"}));
    // The report follows the change between zero and not zero: true at 0 to 1, false at 1 to 0,
    // nothing for the steps between.
    EXPECT_EQ(core.busy, (QList<bool>{true, false}));
    EXPECT_EQ(box->busyCount(), 0);
}

TEST_F(OutboxTest, AQueuedEntryOfThePreviousUserFailsWithoutReasonAndIsNeverSent)
{
    core.online.set(false);
    core.script = {fails("10000")};
    submit(message("a1", 101, "alice"));
    // The switch happens while a1 is in the queue, so a check made only at submit time would let
    // it go out under the new account.
    core.user = QStringLiteral("carol");
    submit(message("c1", 101, "carol"));

    core.online.set(true);
    settle();
    // The run goes on past the dropped entry, and the failure is published so that the message
    // does not stay pending without a word.
    EXPECT_EQ(failed, (QList<std::pair<QString, std::optional<QString>>>{{"a1", std::nullopt}}));
    EXPECT_EQ(sentIDs(), QStringList{"c1"});
    // a1 reached the core only while alice was signed in.
    EXPECT_EQ(core.deliveredIDs(), (QStringList{"a1", "c1"}));
}

// With an empty queue the message is about to be delivered at once, so the sender check throws
// straight to the caller.
TEST_F(OutboxTest, AMessageOfAnotherSenderNeverReachesTheCore)
{
    try {
        submit(message("x1", 101, "mallory"));
        FAIL() << "another sender's message is refused";
    } catch (const im::OutboxError& e) {
        // The error carries no code, so it is classed neither as a refusal nor as a duplicate.
        // current_exception() works here because the handler is still active.
        EXPECT_FALSE(Outbox::codeOf(std::current_exception()));
    }
    EXPECT_TRUE(core.delivered.isEmpty());
    // Without a sender it is the signed-in user's.
    openim::Message unsigned_ = message("x2");
    // A missing sender passes the check; a sender that is present must match.
    unsigned_.sendID.reset();
    EXPECT_TRUE(submit(unsigned_));
}

TEST_F(OutboxTest, AFlushWhileARunIsGoingJoinsIt)
{
    core.online.set(false);
    core.script = {fails("10000")};
    submit(message("q1"));
    OneShot<bool> answer;
    core.script = {Outcome{std::nullopt, {}, answer}};
    core.online.set(true);  // starts the run, which waits on the core
    auto a = box->flush();
    auto b = box->flush();
    // One delivery from the submit and one from the run. The two flushes wait for that run; a run
    // of their own would hand q1 over again while its answer is still open.
    EXPECT_EQ(core.delivered.size(), 2);
    answer.complete(true);
    await(std::move(a));
    await(std::move(b));
    EXPECT_EQ(sentIDs(), QStringList{"q1"});
    EXPECT_EQ(core.delivered.size(), 2);
}

} // namespace
} // namespace kesh::test
