// Burn-after-reading, pins, scheduled messages and translation between two
// users through the IM service, the real core and the development server.
#include "tests/im_features_stack/features_stack_fixture.h"

#include "src/api/biz_exception.h"
#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/pins/pins.h"
#include "src/im/translator.h"
#include "src/api/messages/messages_client.h"
#include "src/api/translation/translation_client.h"

namespace kesh::test {
namespace {

// Takes everything by value, since the parameters then live in the coroutine's frame until the
// call is answered, even when the lambda that started it has long returned. Only the API behind
// the pointer has to outlive the task.
QCoro::Task<> deleteForMe(api::BizApi* api, QString conversationID, QList<qint64> seqs)
{
    auto task = api->messages().deleteMessages(std::move(conversationID), std::move(seqs), false);
    co_await std::move(task);
}

// The "ex" of a stored message is itself JSON held in a string, so it needs a second parse. A
// missing or malformed "ex", or one without "burn", gives 0.
qint64 burnOfEx(const QJsonObject& stored)
{
    return QJsonDocument::fromJson(stored.value("ex").toString().toUtf8()).object().value("burn").toInteger();
}

// Both ends of the burn run here, each on its own timer and clock: alice's in her service on
// aliceNow, bob's in a separate im::Burn on bobNow. Neither clock moves unless the test moves it,
// so deadlines can be compared to the millisecond.
TEST_F(FeaturesStack, ARead10SecondBurnMessageGoesForBothSidesAndFromTheServer)
{
    // The setting belongs to the chat and not to one side: alice sets it naming bob, and bob reads
    // the same 10 naming alice.
    await(im->burn().change(bob, 10));
    api::BizApi bobsApi = bizOf(bob);
    EXPECT_EQ(await(bobsApi.messages().burnSeconds(alice)), 10);
    EXPECT_EQ(im->burn().secondsFor(chat), 10);

    // Alice's text carries the chat's burn time.
    openim::Message text = await(im->sdk().messageManager().createTextMessage(QStringLiteral("gone soon")));
    // The tag has to be on the message before it is sent, because the burn time travels in the
    // message's own "ex". The check of the stored body below proves that it got that far.
    im->burn().tag(text, bob, QString());
    const openim::Message sent = await(im->sdk().messageManager().sendMessage(text, {}, bob, {}));
    const QString id = sent.clientMsgID.value_or(QString());
    const qint64 seq = sent.seq.value_or(0);
    // All later steps address the message by its seq, for reading, deleting and visibility, so
    // without an assigned one the rest would prove nothing.
    ASSERT_GT(seq, 0);
    const QList<QJsonObject> stored = onServer(id);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(burnOfEx(stored[0]), 10);
    EXPECT_FALSE(im->burn().remaining(id)) << "no timer before the peer read it";

    // Bob's client reads it: his receipt starts alice's timer, his own burn store his.
    const qint64 readAt = aliceNow;
    // The receipt reaches alice some time later, but her clock stands still meanwhile, so her
    // deadline is still counted from readAt.
    imCall(bob, "msg/mark_as_read", QJsonObject{{"conversationID", chat}, {"msgIDList", QJsonArray{id}}, {"hasReadSeq", seq}});
    // Captured by reference as the clock of bob's burn store, and declared before it so that it is
    // destroyed after it.
    qint64 bobNow = serverNow;
    im::Burn::Deps d;
    d.currentUserID = [this] { return std::optional<QString>(bob); };
    api::BizApi* bobs = &bobsApi;
    // The lambda only hands its arguments to deleteForMe and is no coroutine itself, so no running
    // delete depends on the lambda's captures.
    d.deleteOnServer = [bobs](QString c, QList<qint64> seqs) { return deleteForMe(bobs, std::move(c), std::move(seqs)); };
    d.clock = [&bobNow] { return bobNow; };
    im::Burn bobsBurn(std::move(d));
    bobsBurn.attach(bob);
    // Bob has no core library in this test, so the message he would have received is put together
    // by hand. Its "ex" comes from the server's stored body, so his timer uses the burn time that
    // really travelled.
    openim::Message received;
    received.clientMsgID = id;
    received.sendID = alice;
    received.recvID = bob;
    received.sessionType = 1;
    received.contentType = 101;
    received.seq = seq;
    received.status = 2;
    received.ex = stored[0].value("ex").toString();
    ASSERT_TRUE(bobsBurn.seen(received));

    ASSERT_TRUE(waitUntil([&] { return im->burn().remaining(id).has_value(); })) << "the read receipt started no timer";
    // Burn times are in seconds and deadlines in milliseconds: 10 seconds after the read is readAt
    // + 10000.
    EXPECT_EQ(im->burn().timerOf(id)->deadline, readAt + 10000);
    EXPECT_EQ(im->burn().remaining(id), 10);
    aliceNow += 9000;
    // 9000 of the 10000 ms have passed, which leaves one second, and the message must still be
    // there.
    EXPECT_EQ(im->burn().remaining(id), 1);
    EXPECT_TRUE(visibleTo(alice, seq));

    // Brings both clocks exactly to their deadlines, 9000 + 1000 ms for alice and 10000 ms for
    // bob. Advancing only one would leave the other side's timer running.
    aliceNow += 1000;
    bobNow += 10000;
    // Visibility is kept per user, so both views are asked for. The deletes are calls to the
    // server, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !visibleTo(alice, seq) && !visibleTo(bob, seq); }))
        << "alice sees it: " << visibleTo(alice, seq) << ", bob sees it: " << visibleTo(bob, seq);
    // Alice's local store is separate from the server's and may follow later, so it gets its own
    // wait.
    EXPECT_TRUE(waitUntil([&] { return await(im->findMessages(chat, {id})).isEmpty(); })) << "still in alice's local store";
    // Each side drops its timer once the server answered.
    EXPECT_TRUE(waitUntil([&] { return !im->burn().remaining(id) && !bobsBurn.remaining(id); }));
}

// Follows a pin from bob to alice by tip and by query, then fills the chat up to its limit. Six
// texts are needed: the first is pinned by bob, the next four by alice, and the last is the one
// refused.
TEST_F(FeaturesStack, APinForEveryoneReachesThePeerWithItsTipAndVersion)
{
    QStringList ids;
    QList<qint64> seqs;
    for (int i = 1; i <= 6; ++i) {
        const QJsonObject m = bobSends(QStringLiteral("note %1").arg(i));
        ids << m.value("clientMsgID").toString();
        seqs << m.value("seq").toInteger();
    }
    ASSERT_TRUE(waitUntil([&] { return arrivedCount(ids.last()) == 1; })) << "bob's texts did not arrive";

    api::BizApi& mine = im->biz();
    // Asked with an empty version to get a starting point. The version in the answer is what the
    // next query is compared against.
    const auto before = im::PinQuery::fromJson(await(mine.messages().queryMsgPins(chat, QString())));
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->pins.isEmpty());
    EXPECT_TRUE(before->canPinAll) << "either person of a one-to-one chat pins for both";

    // Bob pins for both: alice's service gets the tip, her query the pin.
    await(bizOf(bob).messages().pinMessage(chat, ids[0], seqs[0], true));
    // Compares id and seq together, so a tip about another message does not end the wait.
    const auto tipped = [&] {
        return std::any_of(arrived.begin(), arrived.end(), [&](const openim::Message& m) {
            return im::pinTipOf(m) == std::optional(std::pair{ids[0], seqs[0]});
        });
    };
    ASSERT_TRUE(waitUntil(tipped)) << "no pin tip reached alice";
    // Can be dereferenced without a check for end(), because the wait above already found a tip
    // among the arrived messages.
    const auto tip = std::find_if(arrived.begin(), arrived.end(), [](const openim::Message& m) { return im::isPinTip(m); });
    EXPECT_EQ(tip->sendID, bob);
    EXPECT_TRUE(im::pinTipText(*tip, alice).has_value());

    // Asking with the version from before the pin must give the new list and a new version. Asking
    // again with that new version below must answer "same".
    const auto after = im::PinQuery::fromJson(await(mine.messages().queryMsgPins(chat, before->version)));
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->same);
    EXPECT_NE(after->version, before->version);
    ASSERT_EQ(after->pins.size(), 1);
    EXPECT_EQ(after->pins[0].clientMsgID, ids[0]);
    EXPECT_EQ(after->pins[0].seq, seqs[0]);
    EXPECT_TRUE(after->pins[0].forAll);
    const auto again = im::PinQuery::fromJson(await(mine.messages().queryMsgPins(chat, after->version)));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->same);

    // Five for everyone at most: alice's sixth is refused with the limit.
    for (int i = 1; i < 5; ++i)
        await(mine.messages().pinMessage(chat, ids[i], seqs[i], true));
    // A try block and not EXPECT_THROW, because the limit carried by the exception is checked too.
    // Bob's one pin and alice's four make five, so the limit counts the pins of both people
    // together.
    try {
        await(mine.messages().pinMessage(chat, ids[5], seqs[5], true));
        ADD_FAILURE() << "a sixth pin for everyone was taken";
    } catch (const api::PinLimitException& e) {
        EXPECT_EQ(e.max(), 5);
    }
    // Read from bob's side, to show that the refused pin changed nothing for the chat.
    const auto full = im::PinQuery::fromJson(await(bizOf(bob).messages().queryMsgPins(chat, QString())));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pins.size(), 5);
}

TEST_F(FeaturesStack, AScheduledMessageGoesOutAtItsTimeAsItsAuthor)
{
    api::BizApi bobsApi = bizOf(bob);
    // Two minutes ahead on the server's clock, which the test then moves by exactly 120000 ms. The
    // message is therefore due at the very millisecond of its time.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(serverNow + 120000);
    const api::ScheduledMsg added =
        await(bobsApi.messages().addScheduledMsg(chat, at, api::ScheduledContent{101, {{"content", "on time"}}, QString()}));
    // The scheduled entry's id becomes the clientMsgID of the message sent, which is how the test
    // recognises it on arrival and on the server.
    ASSERT_FALSE(added.id.isEmpty());
    ASSERT_EQ(await(bobsApi.messages().scheduledMsgs(chat)).size(), 1);

    serverNow += 120000;
    ASSERT_TRUE(waitUntil([&] { return arrivedCount(added.id) > 0; })) << "the scheduler did not send it";
    const auto got = std::find_if(arrived.begin(), arrived.end(), [&](const openim::Message& m) { return m.clientMsgID == added.id; });
    EXPECT_EQ(got->sendID, bob);
    ASSERT_TRUE(got->textElem);
    EXPECT_EQ(got->textElem->content, "on time");
    EXPECT_EQ(im::burnSecondsOf(*got), 0) << "no burn time in this chat";
    EXPECT_TRUE(await(bobsApi.messages().scheduledMsgs(chat)).isEmpty());
    EXPECT_EQ(onServer(added.id).size(), 1);
}

TEST_F(FeaturesStack, AScheduledMessageOverdueAtARestartArrivesOnceStampedWithTheBurnTime)
{
    api::BizApi bobsApi = bizOf(bob);
    // The burn time is set on the chat, and nothing in the call that schedules the message
    // mentions it. The 30 found on arrival therefore comes from the chat's setting.
    await(bobsApi.messages().setBurn(alice, 30));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(serverNow + 120000);
    const api::ScheduledMsg added =
        await(bobsApi.messages().addScheduledMsg(chat, at, api::ScheduledContent{101, {{"content", "see you later"}}, QString()}));
    ASSERT_FALSE(added.id.isEmpty());

    // The server is down at the time; at its start the message is overdue.
    server.stop();
    // Moved while the server is stopped: 180000 ms against a due time of 120000 puts the message
    // one minute overdue at the start.
    serverNow += 180000;
    server.restart();
    ASSERT_TRUE(server.ok());
    useServerClock();

    // A longer wait than elsewhere, since alice's connection has to come back after the restart
    // before anything can arrive.
    ASSERT_TRUE(waitUntil([&] { return arrivedCount(added.id) > 0; }, 60000)) << "the scheduled message did not arrive";
    const auto got = std::find_if(arrived.begin(), arrived.end(), [&](const openim::Message& m) { return m.clientMsgID == added.id; });
    EXPECT_EQ(got->sendID, bob);
    EXPECT_EQ(im::burnSecondsOf(*got), 30);
    EXPECT_TRUE(await(bobsApi.messages().scheduledMsgs(chat)).isEmpty());

    // Another restart sends nothing again.
    server.restart();
    ASSERT_TRUE(server.ok());
    useServerClock();
    ASSERT_TRUE(waitUntil([&] { return im->conn() == im::ConnState::connected; }, 60000));
    // That nothing is sent again cannot be waited for. A fresh message arriving through the
    // restarted server gives the test a point at which to count.
    const QJsonObject marker = bobSends(QStringLiteral("after the restart"));
    ASSERT_TRUE(waitUntil([&] { return arrivedCount(marker.value("clientMsgID").toString()) == 1; }, 60000));
    EXPECT_EQ(arrivedCount(added.id), 1);
    EXPECT_EQ(onServer(added.id).size(), 1);
}

// Like deleteForMe, keeps its arguments in the coroutine's frame while the request runs.
QCoro::Task<QList<QJsonObject>> translateThrough(api::BizApi* api, QString conversationID, QString target,
                                                 QString trigger, QList<std::pair<QString, qint64>> items)
{
    auto task = api->translation().translateMessages(std::move(conversationID), std::move(target), std::move(trigger), std::move(items));
    co_return co_await std::move(task);
}

TEST_F(FeaturesStack, TranslationsFromTheStandInReachTheTranslator)
{
    const QJsonObject words = bobSends(QStringLiteral("good morning"));
    const QJsonObject digits = bobSends(QStringLiteral("12:30 !"));
    ASSERT_TRUE(waitUntil([&] { return arrivedCount(digits.value("clientMsgID").toString()) == 1; }));

    api::BizApi* mine = &im->biz();
    im::Translator::Deps d;
    d.translateMessages = [mine](QString c, QString target, QString trigger, QList<std::pair<QString, qint64>> items) {
        return translateThrough(mine, std::move(c), std::move(target), std::move(trigger), std::move(items));
    };
    im::Translator translator(std::move(d));

    const im::TrMsg first{words.value("clientMsgID").toString(), words.value("seq").toInteger(), "good morning"};
    EXPECT_EQ(await(translator.manual(chat, first, QStringLiteral("de"))), "ok");
    EXPECT_EQ(translator.entry(first.clientMsgID)->text, "[de] good morning");

    // Automatic ones go in one batch; a text of digits and signs stays as it is.
    const im::TrMsg second{digits.value("clientMsgID").toString(), digits.value("seq").toInteger(), "12:30 !"};
    const im::TrMsg third{words.value("clientMsgID").toString(), words.value("seq").toInteger(), "good morning"};
    // The third message has the same id as the first, whose entry still holds the German text.
    // Without the reset the wait below could end on that old entry.
    translator.reset();
    translator.autoTranslate(chat, second, QStringLiteral("ja"));
    translator.autoTranslate(chat, third, QStringLiteral("ja"));
    // Waits for "no longer loading" and not for "done", because the text of digits ends in state
    // none.
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& id : {second.clientMsgID, third.clientMsgID})
            if (!translator.entry(id) || translator.entry(id)->state == im::TrState::loading)
                return false;
        return true;
    })) << "the batch was not answered";
    EXPECT_EQ(translator.entry(third.clientMsgID)->state, im::TrState::done);
    EXPECT_EQ(translator.entry(third.clientMsgID)->text, "[ja] good morning");
    EXPECT_EQ(translator.entry(second.clientMsgID)->state, im::TrState::none);
    EXPECT_EQ(translator.entry(second.clientMsgID)->text, std::nullopt);
}

} // namespace
} // namespace kesh::test
