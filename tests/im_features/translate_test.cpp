/*
 * Checks how message translations are queued, batched, retried and cached, how a draft is joined
 * with its translation, and how the user's settings choose the target language. Both fixtures
 * replace the server with small coroutines and the clock with FakeTimers, so a queued request
 * leaves only when a test fires the batch timer. The usual path is to queue with autoTranslate,
 * fire the timer, let the event loop run and then read the entry by message id. Tr contains a
 * Translator and clears its cache when the target language or the account changes.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

#include "src/im/tr.h"
#include "src/util/json_strict.h"
#include "src/im/translator.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"

using namespace kesh::im;
using kesh::test::await;

namespace {

struct Call {
    QString conversationID;
    QString target;
    QString trigger;
    QStringList ids;
};

// A translator whose server replies with a status per message id; ids not
// listed get "[target] " and their id.
class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translator::Deps d;
        // The lambda only forwards to a static coroutine. Captures of a coroutine lambda live in
        // the lambda object and not in the coroutine frame, while parameters are copied or moved
        // into the frame and stay valid across a suspension.
        d.translateMessages = [this](QString c, QString target, QString trigger, QList<std::pair<QString, qint64>> items) {
            return reply(this, std::move(c), std::move(target), std::move(trigger), std::move(items));
        };
        // Answers with the text itself, unlike the message reply, which answers with the id. This
        // lets a test tell which of the two routes was taken.
        d.translateDraft = [](QString text, QString target) -> QCoro::Task<QJsonObject> {
            co_return QJsonObject{{QStringLiteral("text"), QStringLiteral("[") + target + QStringLiteral("] ") + text},
                                  {QStringLiteral("via"), QStringLiteral("stand-in")}};
        };
        d.timers = timers.factory();
        tr = std::make_unique<Translator>(d);
    }

    static QCoro::Task<QList<QJsonObject>> reply(TranslatorTest* t, QString c, QString target, QString trigger,
                                                 QList<std::pair<QString, qint64>> items)
    {
        Call call{c, target, trigger, {}};
        for (const auto& [id, seq] : items)
            call.ids << id;
        // Recorded before the offline check, so a request that fails is still counted.
        t->calls << call;
        // Thrown inside the coroutine, so the error reaches the translator when it awaits the
        // task, as a network failure would.
        if (t->offline)
            throw std::runtime_error("offline");
        QList<QJsonObject> out;
        for (const auto& [id, seq] : items) {
            const QString status = t->status.value(id, QStringLiteral("ok"));
            QJsonObject o{{QStringLiteral("clientMsgID"), id}, {QStringLiteral("status"), status}};
            // An id in noText gets status "ok" but no text, which is how a test scripts an
            // incomplete answer.
            if (status == QLatin1String("ok") && !t->noText.contains(id))
                o.insert(QStringLiteral("text"), QStringLiteral("[") + target + QStringLiteral("] ") + id);
            o.insert(QStringLiteral("via"), t->via.value(id, QStringLiteral("stand-in")));
            out << o;
        }
        co_return out;
    }

    // The number serves as both id and sequence, so msg(3) is "m3" with sequence 3. Passing
    // another text for the same number imitates an edit.
    TrMsg msg(int i, const QString& text = QStringLiteral("hello")) { return {QStringLiteral("m%1").arg(i), i, text}; }
    // Firing the timer starts the batch; processing events then lets continuations that wait on
    // the event loop finish before the test looks at the results.
    void flushAndSettle()
    {
        timers.fire(Translator::kBatchMs);
        QCoreApplication::processEvents();
    }

    // Declared before tr and so destroyed after it, because the translator gets its timers from
    // this object's factory.
    kesh::test::FakeTimers timers;
    std::unique_ptr<Translator> tr;
    QList<Call> calls;
    QHash<QString, QString> status;
    QHash<QString, QString> via;
    QSet<QString> noText;
    bool offline = false;
};

TEST_F(TranslatorTest, BatchesOf20AndGroupsByConversationAndTarget)
{
    // The queue holds 25 messages for c1 in en, one for c2 in en and one for c1 in ja. With at
    // most 20 per request and one conversation and target each, that makes 20 + 5 + 1 + 1, four
    // requests.
    for (int i = 0; i < 25; ++i)
        tr->autoTranslate(QStringLiteral("c1"), msg(i), QStringLiteral("en"));
    tr->autoTranslate(QStringLiteral("c2"), msg(100), QStringLiteral("en"));
    tr->autoTranslate(QStringLiteral("c1"), msg(101), QStringLiteral("ja"));
    // All the queued messages share a single timer, and nothing is sent before it fires.
    EXPECT_EQ(timers.armedCount(Translator::kBatchMs), 1);
    EXPECT_TRUE(calls.isEmpty());
    flushAndSettle();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].ids.size(), 20);
    EXPECT_EQ(calls[1].ids.size(), 5);
    EXPECT_EQ(calls[2].conversationID, QStringLiteral("c2"));
    EXPECT_EQ(calls[3].target, QStringLiteral("ja"));
    EXPECT_EQ(calls[0].trigger, QStringLiteral("auto"));
    EXPECT_EQ(tr->entry(QStringLiteral("m24"))->text, QStringLiteral("[en] m24"));
    EXPECT_EQ(tr->entry(QStringLiteral("m24"))->state, TrState::done);

    // Asked once per text; an edited text is asked again.
    tr->autoTranslate(QStringLiteral("c1"), msg(3), QStringLiteral("en"));
    // No timer is armed, because m3 already has a result for this text and target.
    EXPECT_EQ(timers.armedCount(Translator::kBatchMs), 0);
    tr->autoTranslate(QStringLiteral("c1"), msg(3, QStringLiteral("edited")), QStringLiteral("en"));
    flushAndSettle();
    EXPECT_EQ(calls.size(), 5);
}

TEST_F(TranslatorTest, ScrollAwayAndBusyRetry)
{
    tr->autoTranslate(QStringLiteral("c"), msg(1), QStringLiteral("en"));
    // Leaving before the batch goes out removes both the queued message and its entry, so the
    // flush sends no request.
    tr->leave(QStringLiteral("m1"));
    EXPECT_FALSE(tr->entry(QStringLiteral("m1")));
    flushAndSettle();
    EXPECT_TRUE(calls.isEmpty());

    status.insert(QStringLiteral("m2"), QStringLiteral("busy"));
    status.insert(QStringLiteral("m3"), QStringLiteral("busy"));
    tr->autoTranslate(QStringLiteral("c"), msg(2), QStringLiteral("en"));
    tr->autoTranslate(QStringLiteral("c"), msg(3), QStringLiteral("en"));
    flushAndSettle();
    // Each busy message waits on its own retry timer, so one can be left while the other goes on.
    EXPECT_EQ(timers.armedCount(Translator::kBusyRetryMs), 2);
    tr->leave(QStringLiteral("m3"));
    // Clears the scripted "busy", so the next request for m2 is answered with "ok".
    status.clear();
    timers.fire(Translator::kBusyRetryMs);
    EXPECT_FALSE(tr->entry(QStringLiteral("m3")));  // left while waiting
    // The retry only puts m2 back into the queue; the batch timer has to fire once more before it
    // is sent.
    flushAndSettle();
    // The first request carried m2 and m3, the second only m2.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].ids, QStringList{QStringLiteral("m2")});
    EXPECT_EQ(tr->entry(QStringLiteral("m2"))->state, TrState::done);
}

TEST_F(TranslatorTest, RepliesAndManualResults)
{
    // Three scripted oddities: m1 comes back unchanged, m2 is "ok" without a text, and m3 is
    // skipped by the server.
    via.insert(QStringLiteral("m1"), QStringLiteral("same"));
    noText.insert(QStringLiteral("m2"));
    status.insert(QStringLiteral("m3"), QStringLiteral("skip"));
    // No timer is fired in this test, so manual requests must go out without waiting for a batch.
    // Unchanged and skipped messages both report "same", while a missing text and a thrown error
    // both report "failed".
    EXPECT_EQ(await(tr->manual(QStringLiteral("c"), msg(1), QStringLiteral("en"))), QStringLiteral("same"));
    EXPECT_EQ(tr->entry(QStringLiteral("m1"))->state, TrState::none);
    EXPECT_EQ(await(tr->manual(QStringLiteral("c"), msg(2), QStringLiteral("en"))), QStringLiteral("failed"));
    EXPECT_EQ(tr->entry(QStringLiteral("m2"))->state, TrState::failed);
    EXPECT_EQ(await(tr->manual(QStringLiteral("c"), msg(3), QStringLiteral("en"))), QStringLiteral("same"));
    offline = true;
    EXPECT_EQ(await(tr->manual(QStringLiteral("c"), msg(4), QStringLiteral("en"))), QStringLiteral("failed"));
    offline = false;

    EXPECT_EQ(await(tr->manual(QStringLiteral("c"), msg(5), QStringLiteral("en"))), QStringLiteral("ok"));
    EXPECT_EQ(calls.last().trigger, QStringLiteral("manual"));
    // Hiding keeps the stored translation, so asking again shows it with the call count unchanged.
    tr->hide(QStringLiteral("m5"));
    const auto before = calls.size();
    EXPECT_EQ(await(tr->manual(QStringLiteral("c"), msg(5), QStringLiteral("en"))), QStringLiteral("ok"));
    EXPECT_EQ(calls.size(), before);
    EXPECT_FALSE(tr->entry(QStringLiteral("m5"))->hidden);

    EXPECT_EQ(await(tr->manualText(msg(6, QStringLiteral("caption")), QStringLiteral("ja"))), QStringLiteral("ok"));
    // The result repeats the text and not the id "m6", which shows that manualText goes through
    // translateDraft.
    EXPECT_EQ(tr->entry(QStringLiteral("m6"))->text, QStringLiteral("[ja] caption"));
}

TEST(ComposeBody, Forms)
{
    // In "both" mode the original comes first, then a line break and the translation. The last row
    // has identical texts, and the body holds that text once.
    EXPECT_EQ(composeBody(QStringLiteral("hi"), QStringLiteral("[en] hi"), QStringLiteral("x"), QStringLiteral("both")),
              QStringLiteral("hi\n[en] hi"));
    EXPECT_EQ(composeBody(QStringLiteral("hi"), QStringLiteral("[en] hi"), QStringLiteral("x"), QStringLiteral("translated")),
              QStringLiteral("[en] hi"));
    EXPECT_EQ(composeBody(QStringLiteral("123"), QStringLiteral("123"), QStringLiteral("same"), QStringLiteral("translated")),
              QStringLiteral("123"));
}

// Settings over a scripted server; loads wait until the test releases them.
class TrTest : public ::testing::Test {
protected:
    // Tr gets its language through a function and its user through a pointer to an observable, so
    // a test can change either after construction and see how Tr reacts.
    void SetUp() override
    {
        Tr::Deps d;
        d.getSettings = [this] { return get(this); };
        d.putSettings = [this](QJsonObject o) { return put(this, std::move(o)); };
        d.putAuto = [](QString, bool) -> QCoro::Task<> { co_return; };
        // The translated text is the target followed directly by the id, such as "enm1"; the tests
        // below only look at whether an entry exists.
        d.translator.translateMessages = [](QString, QString target, QString, QList<std::pair<QString, qint64>> items)
            -> QCoro::Task<QList<QJsonObject>> {
            QList<QJsonObject> out;
            for (const auto& [id, seq] : items)
                out << QJsonObject{{QStringLiteral("clientMsgID"), id}, {QStringLiteral("status"), QStringLiteral("ok")},
                                   {QStringLiteral("text"), target + id}, {QStringLiteral("via"), QStringLiteral("x")}};
            co_return out;
        };
        d.translator.timers = timers.factory();
        d.appLang = [this] { return appLang; };
        d.userID = &user;
        tr = std::make_unique<Tr>(d);
    }

    // The answer is copied before the wait, so a held load returns the settings as they were when
    // it was asked. The counter also rises before the wait, so loads counts requests made and not
    // answers received.
    static QCoro::Task<QJsonObject> get(TrTest* t)
    {
        ++t->loads;
        const QJsonObject answer = t->server;
        if (t->gate)
            co_await qCoro(t->gate.get(), &kesh::ObservableSignal::changed);
        co_return answer;
    }
    // Keeps each body as sent, so a test can check that only the changed setting goes to the
    // server.
    static QCoro::Task<> put(TrTest* t, QJsonObject o)
    {
        t->puts << o;
        co_return;
    }

    // Declared before tr so that it outlives the Tr that holds its address.
    kesh::Observable<std::optional<QString>> user{QStringLiteral("alice")};
    kesh::test::FakeTimers timers;
    QString appLang = QStringLiteral("en");
    // The empty mode is deliberate: the load test expects it to be read as "both".
    QJsonObject server{{QStringLiteral("available"), true}, {QStringLiteral("lang"), QStringLiteral("ja")},
                       {QStringLiteral("auto"), QJsonArray{QStringLiteral("c1")}}, {QStringLiteral("mode"), QString()}};
    // While this is null a load answers at once; once set, a load waits until changed is emitted.
    std::unique_ptr<kesh::ObservableSignal> gate;
    int loads = 0;
    QList<QJsonObject> puts;
    std::unique_ptr<Tr> tr;
};

TEST_F(TrTest, LoadAppliesAndIsSharedUntilForced)
{
    await(tr->load());
    EXPECT_TRUE(tr->available);
    EXPECT_EQ(tr->target(), QStringLiteral("ja"));
    EXPECT_EQ(tr->mode, QStringLiteral("both"));
    EXPECT_TRUE(tr->isAuto(QStringLiteral("c1")));
    // A second load reuses the first result, so the count stays at 1; only the forced one asks the
    // server again.
    await(tr->load());
    EXPECT_EQ(loads, 1);
    await(tr->load(true));
    EXPECT_EQ(loads, 2);
}

TEST_F(TrTest, ApplyStopsAtAValueOfTheWrongType)
{
    // The list for "auto" holds a number where a string is expected, which throws. Settings read
    // before it, available and lang, stay applied, and draftButton after it is never reached, so
    // apply is not all or nothing.
    EXPECT_THROW(tr->apply(QJsonObject{{QStringLiteral("available"), true}, {QStringLiteral("lang"), QStringLiteral("ko")},
                                       {QStringLiteral("auto"), QJsonArray{1}}, {QStringLiteral("draftButton"), true}}),
                 kesh::JsonTypeError);
    EXPECT_TRUE(tr->available);
    EXPECT_EQ(tr->lang, QStringLiteral("ko"));
    EXPECT_FALSE(tr->draftButton);
}

TEST_F(TrTest, SetLangKeepsTheCacheOnlyForTheSameTarget)
{
    // No language is set yet, so the target is the application's, "en".
    tr->translator().autoTranslate(QStringLiteral("c"), {QStringLiteral("m1"), 1, QStringLiteral("hi")}, tr->target());
    timers.fire(Translator::kBatchMs);
    QCoreApplication::processEvents();
    // Stops the test if nothing was cached, since the later check that the entry is gone would
    // then prove nothing.
    ASSERT_TRUE(tr->translator().entry(QStringLiteral("m1")));
    await(tr->setLang(QStringLiteral("en")));  // the application's language: same target
    EXPECT_TRUE(tr->translator().entry(QStringLiteral("m1")));
    // The cached texts are in the old target language, so a real change of target must drop them.
    await(tr->setLang(QStringLiteral("ja")));
    EXPECT_FALSE(tr->translator().entry(QStringLiteral("m1")));
    EXPECT_EQ(puts.last(), (QJsonObject{{QStringLiteral("lang"), QStringLiteral("ja")}}));
}

TEST_F(TrTest, DraftTarget)
{
    // With no draft language set, the target depends on the application language: "en" gives zh-CN
    // and "ja" gives en. An explicit draftLang wins over both.
    EXPECT_EQ(tr->draftTarget(), QStringLiteral("zh-CN"));
    appLang = QStringLiteral("ja");
    EXPECT_EQ(tr->draftTarget(), QStringLiteral("en"));
    tr->draftLang = QStringLiteral("ko");
    EXPECT_EQ(tr->draftTarget(), QStringLiteral("ko"));
}

TEST_F(TrTest, AnAccountSwitchResetsSettingsAndDropsTheLoadInFlight)
{
    // Loads real settings and caches a translation first, so that the reset below has something to
    // clear.
    await(tr->load());
    tr->translator().autoTranslate(QStringLiteral("c"), {QStringLiteral("m1"), 1, QStringLiteral("hi")}, tr->target());
    timers.fire(Translator::kBatchMs);
    QCoreApplication::processEvents();
    ASSERT_TRUE(tr->translator().entry(QStringLiteral("m1")));

    // Alice asks again; before the answer Bob signs in.
    gate = std::make_unique<kesh::ObservableSignal>();
    // The gate has to be set before this call, or the load would finish at once and there would be
    // no answer in flight during the switch.
    auto aliceLoad = tr->load(true);
    user.set(QStringLiteral("bob"));
    // The checks follow user.set directly with no event processing between, so the reset must
    // happen inside that call.
    EXPECT_FALSE(tr->available);
    EXPECT_TRUE(tr->lang.isEmpty());
    EXPECT_TRUE(tr->autoOn.isEmpty());
    EXPECT_FALSE(tr->translator().entry(QStringLiteral("m1")));
    // Releases the held answer for the previous account. It must be discarded on arrival, or Bob
    // would end up with Alice's language and chats.
    emit gate->changed();
    await(std::move(aliceLoad));
    EXPECT_FALSE(tr->available);
    EXPECT_FALSE(tr->isAuto(QStringLiteral("c1")));

    // Bob own load applies.
    gate.reset();
    const int before = loads;
    await(tr->load());
    // A plain load asks the server again, so neither the first account's result nor its discarded
    // load counts as loaded for the new one.
    EXPECT_EQ(loads, before + 1);
    EXPECT_TRUE(tr->available);
}

} // namespace
