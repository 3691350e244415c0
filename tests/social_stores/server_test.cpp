// The stores and adapters against the in-process development server, with two users.
#include "server/im/im_module.h"
#include "src/api/live/live_client.h"
#include "src/api/moments/moments_client.h"
#include "src/api/pairs/pairs_client.h"
#include "src/api/biz_exception.h"
#include "src/im/live/live_shares.h"
#include "src/im/moments/moments.h"
#include "src/im/live/live_tip.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/streaks/streaks.h"
#include "src/im/us/biz_us_adapters.h"
#include "src/platform/preferences.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::im;
using kesh::api::BizApi;
using kesh::test::await;

namespace {

// gtest builds this object anew for each test, so every test starts from its own fixture with the
// users amy, ben and cal and a token for each.
class SocialServer : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once and gtest then skips the test body, so no test runs
    // against a fixture that did not come up.
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* id : {"amy", "ben", "cal"}) {
            fixture.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens[id] = fixture.server().issueToken(id, devserver::TokenKind::Im);
        }
    }

    // The token is looked up now and copied into the lambda, so the client holds no reference to
    // this fixture. For an id that SetUp did not create, value() gives an empty token.
    BizApi api(const QString& user)
    {
        const QString token = tokens.value(user);
        return BizApi([token] { return token; }, [] { return QString(); });
    }

    // The messages of the one-to-one chat as the server stores them.
    QList<openim::Message> chat(const QString& a, const QString& b)
    {
        auto* im = devserver::ImModule::of(fixture.server());
        // The first user is also the one whose view is read, so the order of the arguments
        // matters: chat("ben", "amy") is what ben sees.
        const QString conv = devserver::singleConversationId(a, b);
        QList<openim::Message> out;
        for (const QJsonValue& v : im->store().messagesBySeq(conv, a, 1, 1000))
            out.append(openim::Message::fromJson(v.toObject()));
        return out;
    }

    // The client is taken by value on purpose. A coroutine keeps its parameters in its own frame,
    // so biz lives until the answer is there, whereas a reference could outlast the client it
    // points to.
    static QCoro::Task<kesh::api::PairsStatus> loadPairs(BizApi biz) { co_return co_await biz.pairs().pairs(); }

    kesh::test::DevServerFixture fixture;
    QHash<QString, QString> tokens;
};

TEST_F(SocialServer, APairMadeByInvitationAndAcceptance)
{
    BizApi amy = api("amy");
    BizApi ben = api("ben");
    Pairs bensPairs([ben] { return loadPairs(ben); });
    bensPairs.attach();
    QSignalSpy changed(&bensPairs, &Pairs::changed);
    // Takes in the answer to attach(), so that the next wait can be ended only by the later
    // load(). Ben has no pairs yet, which means that changed is sent for an empty first answer
    // too.
    ASSERT_TRUE(changed.wait(5000));

    await(amy.pairs().invitePair("ben", "couple", true, "2024-05-20"));
    bensPairs.load(); // what the "renka.pairs" notice runs
    ASSERT_TRUE(changed.wait(5000));
    // An invitation alone makes no pair: amy is listed as incoming, and isCouple stays false until
    // ben accepts.
    ASSERT_TRUE(bensPairs.status().incomingFrom("amy"));
    EXPECT_FALSE(bensPairs.isCouple("amy"));

    // The tip is in both users' view of the chat, and ben can answer it.
    const auto forAmy = chat("amy", "ben");
    const auto forBen = chat("ben", "amy");
    ASSERT_EQ(forAmy.size(), 1);
    ASSERT_EQ(forBen.size(), 1);
    EXPECT_EQ(coupleTipOf(forBen[0]), (CoupleTip{"couple", "invite", "2024-05-20", ""}));
    EXPECT_TRUE(coupleTipAnswerable(forBen[0], "ben", bensPairs.status()));
    // The same message in amy's view is her own invitation, which she cannot answer.
    EXPECT_FALSE(coupleTipAnswerable(forAmy[0], "amy", bensPairs.status()));
}

TEST_F(SocialServer, AcceptanceMakesTheCoupleAndRefusesASecondOne)
{
    BizApi amy = api("amy");
    BizApi ben = api("ben");
    await(amy.pairs().invitePair("ben", "couple", true, "2024-05-20"));
    // Both sides pass true and the pair is then public: isPublic is set below, and cal, who is no
    // part of it, finds it through publicPairs.
    await(ben.pairs().acceptPair("amy", true));
    const auto status = await(ben.pairs().pairs());
    ASSERT_TRUE(status.isCouple("amy"));
    EXPECT_TRUE(status.of("amy")->isPublic);
    EXPECT_TRUE(status.incoming.isEmpty());
    const auto tips = chat("amy", "ben");
    // One message for the invitation and one for the acceptance. The second carries ben as its
    // sender, since ben took that step.
    ASSERT_EQ(tips.size(), 2);
    EXPECT_EQ(coupleTipOf(tips[1])->op, "accept");
    EXPECT_EQ(tips[1].sendID, "ben");

    // EXPECT_THROW would check the type of the exception but not its status, hence the try block.
    // The refusal comes at the invitation already, before ben could accept, and 409 is the HTTP
    // status for a conflict.
    try {
        await(api("cal").pairs().invitePair("ben", "couple", false));
        FAIL() << "a second couple was accepted";
    } catch (const kesh::api::BizException& e) {
        EXPECT_EQ(e.status(), 409);
    }
    EXPECT_EQ(await(api("cal").pairs().publicPairs("amy")).size(), 1);
    // One side is enough to end a pair. It leaves amy's list as well and moves to her history as
    // one ended record.
    await(ben.pairs().endPair("amy"));
    EXPECT_TRUE(await(amy.pairs().pairs()).pairs.isEmpty());
    EXPECT_EQ(coupleTipOf(chat("amy", "ben").last())->op, "end");
    EXPECT_EQ(await(amy.pairs().pairHistory(0)).ended.size(), 1);
}

TEST_F(SocialServer, LockCountsWrongPinsAndWaits)
{
    // The folder is deleted when dir is destroyed, so dir is declared before prefs, whose file
    // lies in it.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath("prefs.json"));
    // The lock's own clock stands at 0 for the whole test. Time passes for the server alone,
    // further down.
    UsLock lock(std::make_shared<BizUsLockApi>(api("amy")), prefs, [] { return qint64(0); });
    await(lock.load("amy"));
    EXPECT_FALSE(lock.state.value().on);
    EXPECT_TRUE(await(lock.setPin("1234", std::nullopt)).isOk());
    EXPECT_TRUE(lock.state.value().on);
    {
        // The stored PIN is a salted hash.
        QSqlQuery q(fixture.server().db());
        // After exec() a query stands before its first row, and next() moves onto it; without
        // that, value(0) would have nothing to read. The && runs them in this order and stops if
        // the query fails.
        ASSERT_TRUE(q.exec("SELECT pin_hash FROM social_locks WHERE user_id = 'amy'") && q.next());
        EXPECT_TRUE(q.value(0).toString().startsWith("pbkdf2-sha256$"));
    }
    lock.lock();
    EXPECT_EQ(await(lock.unlock("0000")), PinResult::wrong(4));
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(await(lock.unlock("1234")).isOk());
    EXPECT_FALSE(lock.locked());
    // The right PIN above has set the count back, so the wrong tries run through 4, 3, 2 and 1
    // left once more, and the fifth brings the wait of 300 seconds. Had the earlier wrong try
    // still counted, the loop would begin at 3.
    for (int left = 4; left >= 1; --left)
        EXPECT_EQ(await(lock.unlock("0000")), PinResult::wrong(left));
    EXPECT_EQ(await(lock.unlock("0000")), PinResult::waitFor(300));
    EXPECT_EQ(await(lock.unlock("1234")).kind, PinResult::Kind::wait); // even the right PIN waits
    // Moves the server 301 seconds on, one more than the wait. The lock's own clock is still at 0,
    // so it is the server that decides when the wait is over.
    fixture.server().setClock([] { return QDateTime::currentMSecsSinceEpoch() + 301'000; });
    EXPECT_TRUE(await(lock.turnOff("1234")).isOk());
    EXPECT_FALSE(lock.state.value().on);

}

TEST_F(SocialServer, CircleHoldsOnlyOwnConversations)
{
    auto* im = devserver::ImModule::of(fixture.server());
    // Amy's message comes first so that she has a conversation with ben to move in. She has no
    // part in si_ben_cal, and moving that one in is refused.
    im->deliver(QJsonObject{{"sessionType", 1}, {"recvID", "ben"}, {"contentType", 101},
                            {"textElem", QJsonObject{{"content", "hi"}}}},
                "amy");
    QTemporaryDir dir;
    Preferences prefs(dir.filePath("prefs.json"));
    CircleStore circle(std::make_shared<BizCircleApi>(api("amy")), prefs);
    await(circle.load("amy"));
    await(circle.moveIn("si_amy_ben"));
    EXPECT_EQ(circle.groupOf("si_amy_ben"), "main");
    EXPECT_THROW(await(circle.moveIn("si_ben_cal")), kesh::api::BizException);
    const QString id = await(circle.addGroup("Ours"));
    // "main" was there without being added, so one added group makes two, and the new one stands
    // at index 1 for the check of its name.
    EXPECT_EQ(circle.groups.value().size(), 2);
    await(circle.rename(id, "Renamed"));
    EXPECT_EQ(circle.groups.value()[1].name, "Renamed");
    await(circle.moveOut("si_amy_ben"));
    EXPECT_FALSE(circle.contains("si_amy_ben"));
}

TEST_F(SocialServer, StreaksAndLiveShares)
{
    auto* im = devserver::ImModule::of(fixture.server());
    auto say = [im](const char* from, const char* to) {
        im->deliver(QJsonObject{{"sessionType", 1}, {"recvID", to}, {"contentType", 101},
                                {"textElem", QJsonObject{{"content", "hi"}}}},
                    from);
    };
    // A streak needs writing from both sides. Amy and ben each write once, while amy's line to cal
    // gets no written reply.
    say("amy", "ben");
    say("ben", "amy");
    say("amy", "cal");
    await(api("cal").pairs().invitePair("amy", "bro", false)); // a tip from cal is no writing
    const auto streaks = await(api("amy").pairs().streaks());
    ASSERT_TRUE(streaks.contains("ben"));
    EXPECT_EQ(streaks["ben"].count, 1);
    EXPECT_FALSE(streaks.contains("cal")); // only one of them wrote

    BizApi amy = api("amy");
    BizApi ben = api("ben");
    const auto share = await(amy.live().inviteLive("ben", 15));
    ASSERT_TRUE(share);
    await(ben.live().liveOp(share->id, "accept"));
    // The store's clock is fixed at the server's time just after the acceptance, so the share of
    // 15 minutes is still running when amysShares loads it.
    const qint64 now = fixture.server().nowMs();
    LiveShares amysShares([amy] {
        BizApi biz = amy;
        return biz.live().liveShares();
    }, [now] { return now; });
    amysShares.attach();
    QSignalSpy changed(&amysShares, &LiveShares::changed);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(amysShares.reporting());

    await(amy.live().putLivePoint({39.9, 116.4, 10}, 12));
    await(amy.live().putLivePoint({39.9, 116.4, 10}, 10)); // one low-battery tip per share
    const auto detail = await(ben.live().liveShare(share->id));
    ASSERT_TRUE(detail.peer);
    // 10 is the value of the second report: ben sees the latest point, although that report posted
    // no further tip.
    EXPECT_EQ(detail.peer->battery, 12 - 2);
    QStringList ops;
    // The chat also holds the two "hi" messages from the start of the test, for which liveTipOf
    // gives nothing, so they stay out of the list.
    for (const auto& m : chat("amy", "ben")) {
        if (const auto t = liveTipOf(m))
            ops << t->op;
    }
    EXPECT_EQ(ops, (QStringList{"invite", "accept", "lowbat"}));

    await(ben.live().liveOp(share->id, "pause"));
    // While ben has paused, the point is still accepted without an error.
    await(ben.live().putLivePoint({1, 1, 1}));
    EXPECT_FALSE(await(amy.live().liveShare(share->id)).peer); // paused: the point reaches nobody
    EXPECT_THROW(await(ben.live().liveOp(share->id, "cancel")), kesh::api::BizException); // only the inviter withdraws
}

// The "Z" at the end of the text makes it UTC, so the result does not depend on the machine's
// zone.
qint64 utcMs(const char* isoMoment) { return QDateTime::fromString(isoMoment, Qt::ISODate).toMSecsSinceEpoch(); }

// Writes each milestone as five fields with a blank between them. Empty fields keep their blanks,
// so a mark without kind and side has three in a row, as in "days 2024-06-07   100". The number
// needs an arg() of its own, because the form with several arguments takes only texts.
QStringList marksOf(const kesh::api::PairRecord& record)
{
    QStringList out;
    for (const auto& m : record.milestones)
        out << QStringLiteral("%1 %2 %3 %4 %5").arg(m.type, m.date, m.kind, m.by).arg(m.n);
    return out;
}

TEST_F(SocialServer, TimelinesHoldEveryMilestone)
{
    // The server's clock shares ownership of this number. Each write to *now moves the server's
    // time, and the number lives as long as the clock that reads it.
    auto now = std::make_shared<qint64>(utcMs("2025-05-20T12:00:00Z"));
    fixture.server().setClock([now] { return *now; });
    QSqlQuery friends(fixture.server().db());
    // The row is written straight into the table to choose its time. 20:00 UTC is exactly midnight
    // at UTC+4, so the friendship falls on the first moment of 11 January there.
    ASSERT_TRUE(friends.exec(QStringLiteral("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES"
                                            " ('ben', 'amy', %1)")
                                 .arg(utcMs("2023-01-10T20:00:00Z"))));
    BizApi amy = api("amy");
    BizApi ben = api("ben");
    BizApi cal = api("cal");
    // Started on 29 February: no anniversary in the following, common year.
    await(amy.pairs().invitePair("ben", "bestie", true, "2024-02-29"));
    await(ben.pairs().acceptPair("amy", true));
    *now = utcMs("2025-06-01T12:00:00Z");
    // The proposal carries no date, so the start stays at 29 February 2024 and the days run on: 1
    // June 2025 is 458 days later, which makes day 459.
    await(amy.pairs().proposePair("ben", "couple", ""));
    await(ben.pairs().agreePair("amy"));
    await(cal.pairs().invitePair("amy", "bro", false, "2023-06-01"));
    await(amy.pairs().acceptPair("cal", false));

    // ben's view at UTC+4: the friendship began on the 11th there.
    const QStringList withAmy{"friend 2023-01-11   0", "start 2024-02-29 bestie peer 0", "days 2024-06-07   100",
                           "days 2024-09-15   200", "days 2024-12-24   300", "days 2025-04-03   400",
                           "public 2025-05-20   0", "kind 2025-06-01 couple peer 0", "today 2025-06-01   459"};
    // The offset is given in minutes: 240 is four hours east of UTC.
    EXPECT_EQ(marksOf(await(ben.pairs().pairTimeline("amy", 240))), withAmy);
    // These steps are shared by the running pair and the ended record below. The year stands
    // between 300 and 400 days because 1 June 2024 is day 367, with 29 February 2024 in between.
    const QStringList withCal{"start 2023-06-01 bro peer 0", "days 2023-09-08   100", "days 2023-12-17   200",
                              "days 2024-03-26   300",        "years 2024-06-01   1",  "days 2024-07-04   400",
                              "days 2024-10-12   500",        "days 2025-01-20   600", "days 2025-04-30   700"};
    // The two years have 366 and 365 days, and with the start day counted that makes 732.
    const QStringList calNow = withCal + QStringList{"anniv 2025-06-01   2", "today 2025-06-01   732"};
    EXPECT_EQ(marksOf(await(amy.pairs().pairTimeline("cal", 0))), calNow);

    // Ended, the same steps stay with the ended record, closed by its end.
    await(cal.pairs().endPair("amy"));
    const auto history = await(amy.pairs().pairHistory(0));
    ASSERT_EQ(history.ended.size(), 1);
    // The clock has not moved, yet the second year is "years" in the ended record where the
    // running pair had "anniv", and "end" takes the place of "today" with the same 732 days.
    const QStringList calEnded = withCal + QStringList{"years 2025-06-01   2", "end 2025-06-01  peer 732"};
    EXPECT_EQ(marksOf(history.ended[0]), calEnded);
}

TEST_F(SocialServer, AnsweredProposalsPostTheirTips)
{
    BizApi amy = api("amy");
    BizApi ben = api("ben");
    await(amy.pairs().invitePair("ben", "bestie", false, "2024-02-29"));
    await(ben.pairs().acceptPair("amy", false));
    // The invitation and its acceptance have posted messages too, so the comparison starts after
    // them.
    const qsizetype before = chat("amy", "ben").size();

    await(amy.pairs().proposePair("ben", "couple", ""));
    await(ben.pairs().agreePair("amy"));
    // An empty kind with a date proposes a new start day and leaves the kind alone; the calls with
    // an empty date do the reverse.
    await(ben.pairs().proposePair("amy", "", "2024-03-01"));
    await(amy.pairs().rejectPair("ben"));
    await(amy.pairs().proposePair("ben", "family", ""));
    await(ben.pairs().rejectPair("amy"));

    QList<std::pair<QString, CoupleTip>> tips;
    const auto messages = chat("ben", "amy");
    // A message without a sender or without a tip becomes an empty entry, so it shows as a
    // difference in the list instead of stopping the loop.
    for (qsizetype i = before; i < messages.size(); ++i)
        tips.append(std::pair{messages[i].sendID.value_or(QString()), coupleTipOf(messages[i]).value_or(CoupleTip{})});
    // The fields are kind, op, since and to. A proposal has the present kind first and the wanted
    // one last. The acceptance already names the new kind, with the start day that stays. A
    // decline names what was refused: the date 2024-03-01, or the kind "family" beside the
    // unchanged start.
    const QList<std::pair<QString, CoupleTip>> expected{
        {"amy", {"bestie", "propose", "", "couple"}},
        {"ben", {"couple", "accept", "2024-02-29", ""}},
        {"ben", {"couple", "propose", "2024-03-01", ""}},
        {"amy", {"couple", "decline", "2024-03-01", ""}},
        {"amy", {"couple", "propose", "", "family"}},
        {"ben", {"family", "decline", "2024-02-29", ""}},
    };
    EXPECT_EQ(tips, expected);
    const auto pair = await(amy.pairs().pairs()).of("ben");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->kind, "couple"); // the rejections changed nothing
    EXPECT_EQ(pair->since, "2024-02-29");
    EXPECT_FALSE(pair->pending);
}

TEST_F(SocialServer, OneCoupleEvenWhenTwoProposalsWait)
{
    BizApi amy = api("amy");
    BizApi ben = api("ben");
    BizApi cal = api("cal");
    await(amy.pairs().invitePair("ben", "bestie", false));
    await(ben.pairs().acceptPair("amy", false));
    await(cal.pairs().invitePair("ben", "bestie", false));
    await(ben.pairs().acceptPair("cal", false));
    // Both proposals are taken, because ben is in no couple yet. A check made when proposing
    // cannot keep the rule of one couple, so it has to be made again when ben agrees.
    await(amy.pairs().proposePair("ben", "couple", ""));
    await(cal.pairs().proposePair("ben", "couple", ""));
    await(ben.pairs().agreePair("amy"));
    try {
        await(ben.pairs().agreePair("cal"));
        FAIL() << "ben became a couple twice";
    } catch (const kesh::api::BizException& e) {
        EXPECT_EQ(e.status(), 409);
    }
    const auto status = await(ben.pairs().pairs());
    EXPECT_TRUE(status.isCouple("amy"));
    // The refused agreement leaves the pair with cal as it was.
    EXPECT_EQ(status.of("cal")->kind, "bestie");
}

TEST_F(SocialServer, LiveSharesEndAtTheirTime)
{
    const qint64 start = utcMs("2025-06-01T12:00:00Z");
    auto now = std::make_shared<qint64>(start);
    fixture.server().setClock([now] { return *now; });
    BizApi amy = api("amy");
    BizApi ben = api("ben");
    const auto share = await(amy.live().inviteLive("ben", 15));
    ASSERT_TRUE(share);
    await(ben.live().liveOp(share->id, "accept"));
    // Counts the "end" tips in amy's view. The && looks at the op only if there is a tip, and its
    // result adds 1 or 0.
    auto endTips = [this] {
        int n = 0;
        for (const auto& m : chat("amy", "ben")) {
            const auto t = liveTipOf(m);
            n += t && t->op == "end";
        }
        return n;
    };

    struct Case {
        qint64 at;
        bool active;
    };
    // The times are milliseconds after the start. The share is active up to 899,999 and ended from
    // 900,000 on, so the limit itself no longer belongs to it. One share goes through all the
    // cases, which must therefore stay in order of time.
    for (const Case& c : {Case{15 * 60'000 - 1, true}, Case{15 * 60'000, false}, Case{16 * 60'000, false}}) {
        SCOPED_TRACE(c.at);
        *now = start + c.at;
        // Every kind of read answers the share as ended once its time is up.
        const auto detail = await(ben.live().liveShare(share->id));
        ASSERT_TRUE(detail.share);
        EXPECT_EQ(detail.share->status, c.active ? "active" : "ended");
        EXPECT_EQ(await(amy.live().liveShares()).size(), c.active ? 1 : 0);
        // Sending a point raises no error after the end; the answer counts the shares it went to,
        // which is then 0.
        EXPECT_EQ(await(amy.live().putLivePoint({39.9, 116.4, 10})).toObject().value("shares").toInt(), c.active ? 1 : 0);
        EXPECT_EQ(endTips(), c.active ? 0 : 1); // one "end" tip, however often it is read
    }
    // Unlike the reads, an operation on the ended share is refused, as a conflict.
    try {
        await(ben.live().liveOp(share->id, "pause"));
        FAIL() << "an ended share was paused";
    } catch (const kesh::api::BizException& e) {
        EXPECT_EQ(e.status(), 409);
    }
}

// Answers any page with an empty list, for a store that needs the call but no friends.
QCoro::Task<QList<openim::FriendInfo>> noFriends(int, int) { co_return {}; }

TEST_F(SocialServer, MomentsVisibilityInboxAndTheStore)
{
    QSqlQuery friends(fixture.server().db());
    // A friendship takes two rows, one for each owner. Ben is a friend of both others, while amy
    // and cal are no friends of each other.
    ASSERT_TRUE(friends.exec("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES"
                             " ('amy', 'ben', 1), ('ben', 'amy', 1), ('ben', 'cal', 1), ('cal', 'ben', 1)"));
    BizApi amy = api("amy");
    BizApi ben = api("ben");
    BizApi cal = api("cal");
    await(ben.moments().saveMomentTags({{"t1", "Close", {"amy"}}}));
    const QJsonObject onlyTag = await(ben.moments().postMoment(
        QJsonObject{{"text", "for the tag"}, {"visibility", QJsonObject{{"mode", "include"}, {"tags", QJsonArray{"t1"}}}}}));
    const QJsonObject open = await(ben.moments().postMoment(QJsonObject{{"text", "for all"}}));
    auto idsOf = [](const QJsonObject& page) {
        QStringList ids;
        for (const QJsonValue& p : page.value("posts").toArray())
            ids << p.toObject().value("id").toString();
        return ids;
    };
    // The newest post comes first. Amy is in the tag and sees both posts; cal gets the open one
    // alone and cannot reach the other by its id either.
    EXPECT_EQ(idsOf(await(amy.moments().momentsFeed())), (QStringList{open.value("id").toString(), onlyTag.value("id").toString()}));
    EXPECT_EQ(idsOf(await(cal.moments().momentsFeed())), QStringList{open.value("id").toString()});
    EXPECT_THROW(await(cal.moments().moment(onlyTag.value("id").toString())), kesh::api::BizException);

    // Hidden from amy: she sees nothing of ben any more.
    await(ben.moments().saveMomentSettings({{"amy"}, {}, "", false, {}}));
    EXPECT_TRUE(idsOf(await(amy.moments().momentsOf("ben"))).isEmpty());
    // Puts the settings back to their defaults, so that amy is no longer hidden from ben's posts
    // when she likes and comments below.
    await(ben.moments().saveMomentSettings({}));

    await(amy.moments().likeMoment(open.value("id").toString(), true));
    await(amy.moments().commentMoment(open.value("id").toString(), "nice"));
    EXPECT_EQ(await(ben.moments().momentsBadge()).unread, 2);
    const QList<kesh::api::MomentNote> notes = await(ben.moments().momentsInbox());
    ASSERT_EQ(notes.size(), 2);
    // The like and the comment gave one note each. The newest comes first, and a comment has the
    // kind "reply".
    EXPECT_EQ(notes[0].kind, "reply");
    await(ben.moments().readMomentsInbox());
    EXPECT_EQ(await(ben.moments().momentsBadge()).unread, 0);
    EXPECT_THROW(await(amy.moments().deleteMoment(open.value("id").toString())), kesh::api::BizException);

    // The store over the same server: ben's tags are loaded before any save.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath("prefs.json"));
    // The seams refer to user and prefs without owning them, so both are declared before store and
    // outlive it.
    Observable<QString> user;
    Observable<bool> ready{true};
    Moments store;
    MomentsSeams seams;
    seams.userID = [&user]() -> std::optional<QString> { return user.value(); };
    seams.userChanged = &user;
    seams.ready = [] { return true; };
    seams.friendPage = [](int offset, int count) { return noFriends(offset, count); };
    seams.api = std::make_shared<BizMomentsApi>([ben] { return ben; });
    seams.prefs = &prefs;
    // The user is set before start(), when the store does not listen yet, so start() has to take
    // up the present user by itself.
    user.set("ben");
    store.start(seams);
    QSignalSpy tagsChanged(&store.tags, &ObservableSignal::changed);
    ASSERT_TRUE(tagsChanged.wait(5000));
    ASSERT_EQ(store.tags.value().size(), 1);
    // saveTags is given the whole list, so the new one starts from the loaded tags; beginning with
    // an empty list would leave "Close" out of what is sent.
    QList<kesh::api::MomentTag> next = store.tags.value();
    next.append({"t2", "More", {"cal"}});
    await(store.saveTags(next));
    EXPECT_EQ(await(ben.moments().momentTags()).size(), 2);
}

} // namespace
