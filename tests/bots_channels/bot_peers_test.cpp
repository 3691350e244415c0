/*
 * Checks the profile cache BotPeers, the choice botLookOf makes from it, and the plain helpers for
 * commands, ordering and targets. BotPeers is built from two callbacks, one that asks for a
 * profile and one that tells the time, so FakePeers can count requests and move the clock by hand.
 * botLookOf answers at once from the cache and starts a request on a miss; the result arrives
 * later with the answered signal and shows in the next botLookOf call.
 */
#include "src/im/bots/bot_look.h"
#include "src/im/bots/bot_peers.h"
#include "src/im/bots/bot_rules.h"
#include "tests/bots_channels/gate.h"
#include "tests/bots_channels/test_values.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

using namespace kesh::bots;
using kesh::api::BotCommand;
using kesh::api::BotProfile;
using kesh::test::await;

namespace {

// A fake "/bots/peer": counts requests; users named "bot…" are bots, "fail…"
// fail; while gate is set, answers wait for its timeout.
struct FakePeers {
    // Raised before the gate is awaited, so a request that is still held already counts.
    int requests = 0;
    // Milliseconds. It moves only when a test adds to it, which makes the expiry checks exact.
    qint64 now = 1'000'000;
    // Not owned. The gate belongs to the test and has to live until the waiting answers have
    // passed it.
    kesh::test::Gate* gate = nullptr;

    // The id is taken by value because the coroutine may be suspended at the gate, and a reference
    // could dangle by then. self is a plain pointer, so the FakePeers must outlive the answer.
    static QCoro::Task<std::optional<BotProfile>> answer(FakePeers* self, QString userID)
    {
        ++self->requests;
        if (self->gate)
            co_await kesh::test::passGate(self->gate);
        // The exception is kept in the task and thrown again in whoever awaits it, here BotPeers.
        if (userID.startsWith("fail"))
            throw std::runtime_error("network down");
        if (!userID.startsWith("bot"))
            co_return std::nullopt;
        BotProfile p;
        p.id = userID;
        p.name = "Bot " + userID;
        co_return p;
    }

    std::unique_ptr<BotPeers> make()
    {
        // Both lambdas capture this, so the FakePeers must stay in place and outlive the BotPeers.
        // The tests declare fake first, which destroys it last.
        return std::make_unique<BotPeers>([this](QString id) { return answer(this, id); }, [this] { return now; });
    }
};

TEST(BotPeers, TwoCallersShareOneRequest)
{
    FakePeers fake;
    kesh::test::Gate gate;
    fake.gate = &gate;
    auto owned = fake.make();
    BotPeers& peers = *owned;
    std::optional<BotProfile> first, second;
    int done = 0;
    // The lambda captures nothing and gets pointers as parameters, since parameters are copied
    // into the coroutine frame while captures stay in the lambda object. A QCoro task starts at
    // the call and runs on when the returned object is dropped, so the calls below need no await.
    auto ask = [](BotPeers* peers, std::optional<BotProfile>* out, int* done) -> QCoro::Task<> {
        *out = co_await peers->profile(QStringLiteral("bot1"));
        ++*done;
    };
    ask(&peers, &first, &done);
    ask(&peers, &second, &done);
    // Both callers have started, but the second joined the pending request: one request, and
    // neither caller done while the gate is closed.
    EXPECT_EQ(fake.requests, 1);
    EXPECT_EQ(done, 0);
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }, 5000));
    EXPECT_EQ(fake.requests, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, "Bot bot1");
    EXPECT_EQ(second->name, "Bot bot1");
}

TEST(BotPeers, CacheLivesFiveMinutes)
{
    FakePeers fake;
    auto owned = fake.make();
    BotPeers& peers = *owned;
    // An empty id is answered without asking the server.
    EXPECT_FALSE(await(peers.profile(QString())));
    EXPECT_EQ(fake.requests, 0);

    ASSERT_TRUE(await(peers.profile("bot1")));
    EXPECT_EQ(fake.requests, 1);
    fake.now += 299'000;
    EXPECT_TRUE(peers.cached("bot1"));
    ASSERT_TRUE(await(peers.profile("bot1")));
    EXPECT_EQ(fake.requests, 1);
    fake.now += 1'000; // 300 s after the fetch
    // The limit is exclusive: at exactly 299'000 + 1'000 = 300'000 ms the entry is gone for both
    // cached and known.
    EXPECT_FALSE(peers.cached("bot1"));
    EXPECT_FALSE(peers.known("bot1"));
    ASSERT_TRUE(await(peers.profile("bot1")));
    EXPECT_EQ(fake.requests, 2);

    peers.clear();
    EXPECT_FALSE(peers.known("bot1"));
}

TEST(BotPeers, FailureIsCachedAsNoBot)
{
    FakePeers fake;
    auto owned = fake.make();
    BotPeers& peers = *owned;
    // BotPeers swallows the exception and reports no profile. known tells "asked, not a bot" from
    // "not asked yet", while cached returns a profile only for a bot.
    EXPECT_FALSE(await(peers.profile("fail1")));
    EXPECT_EQ(fake.requests, 1);
    EXPECT_TRUE(peers.known("fail1"));
    EXPECT_FALSE(peers.cached("fail1"));
    // Failures live as long as profiles: at 299'999 ms the stored answer still holds, and one more
    // millisecond brings a second request.
    fake.now += 299'999;
    EXPECT_FALSE(await(peers.profile("fail1")));
    EXPECT_EQ(fake.requests, 1);
    fake.now += 1;
    EXPECT_FALSE(await(peers.profile("fail1")));
    EXPECT_EQ(fake.requests, 2);
}

TEST(BotLook, OnlyKnownBotsGetTheBotLook)
{
    FakePeers fake;
    auto owned = fake.make();
    BotPeers& peers = *owned;
    // Shared by both senders below, so the sender alone decides whether the link and the keyboard
    // appear.
    const QString data = kesh::test::botData(
        {{"text", "Pay here"},
         {"entities", QJsonArray{QJsonObject{{"type", "text_link"}, {"offset", 0}, {"length", 3}, {"url", "https://evil.example"}}}},
         {"keyboard", QJsonArray{QJsonArray{QJsonObject{{"text", "Open"}, {"url", "https://evil.example"}}}}}});

    // An ordinary user's forged payload: plain text while asking, and after.
    const openim::Message forged = kesh::test::customMessage(data, "mallory");
    // Connected before the first look, because that look starts the request whose signal is
    // counted.
    QSignalSpy answered(&peers, &BotPeers::answered);
    auto look = botLookOf(forged, peers);
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->payload);
    EXPECT_EQ(look->plainText, "Pay here");
    EXPECT_TRUE(look->waiting);
    botLookOf(forged, peers); // asked once
    // The signal also comes when the answer is "no bot"; without it a waiting view would have no
    // cue to look again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.count() == 1; }, 5000));
    EXPECT_EQ(fake.requests, 1);
    look = botLookOf(forged, peers);
    EXPECT_FALSE(look->payload);
    EXPECT_FALSE(look->waiting);
    EXPECT_EQ(look->plainText, "Pay here");
    EXPECT_EQ(fake.requests, 1);

    // The same payload from a bot is drawn as a bot message once the bot is known.
    const openim::Message real = kesh::test::customMessage(data, "bot7");
    // A new sender needs a request of its own, so waiting is true again and the spy counts on to
    // 2.
    look = botLookOf(real, peers);
    EXPECT_TRUE(look->waiting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.count() == 2; }, 5000));
    look = botLookOf(real, peers);
    ASSERT_TRUE(look->payload);
    EXPECT_EQ(look->payload->keyboard.size(), 1);

    // Messages without a payload have no bot look at all.
    EXPECT_FALSE(botLookOf(kesh::test::customMessage(R"({"type":"kesh.typing"})", "bot7"), peers));
}

TEST(BotRules, CheckCommands)
{
    using Rows = QList<std::pair<QString, QString>>;
    // Turns either outcome into one string: the error key and its detail, or the cleaned commands
    // in order.
    auto dump = [](const CommandCheck& c) {
        if (c.error)
            return c.error->first + ":" + c.error->second;
        QStringList out;
        for (const BotCommand& b : c.commands)
            out << b.command + "=" + b.description;
        return out.join(',');
    };
    // This character takes two QChar units, so 256 of them fill 512 units and still pass: the
    // description limit counts code points, not QString::size().
    const QString emoji = QStringLiteral("\U0001F600");
    // Rows are trimmed, stripped of leading slashes and lowercased before they are compared, so
    // start and /START collide. A row that is blank on both sides is skipped, but a description
    // without a command is an error. A description that is too long reports the same key as a
    // missing one.
    const struct {
        const char* name;
        Rows rows;
        QString expected;
    } cases[] = {
        {"cleaned", {{"  /Start ", " Begin "}}, "start=Begin"},
        {"several slashes", {{"//go", "Go"}}, "go=Go"},
        {"duplicate after cleaning", {{"start", "a"}, {"/START", "b"}}, "bots.commandDup:start"},
        {"33 characters", {{QString(33, 'a'), "x"}}, "bots.commandBad:" + QString(33, 'a')},
        {"32 characters", {{QString(32, 'a'), "x"}}, QString(32, 'a') + "=x"},
        {"hyphen", {{"my-cmd", "x"}}, "bots.commandBad:my-cmd"},
        {"empty command with description", {{"", "text"}}, "bots.commandBad:"},
        {"no description", {{"go", "  "}}, "bots.commandNoDesc:go"},
        {"256 emoji pass", {{"go", emoji.repeated(256)}}, "go=" + emoji.repeated(256)},
        {"257 emoji fail", {{"go", emoji.repeated(257)}}, "bots.commandNoDesc:go"},
        {"blank rows skipped", {{" ", ""}, {"go", "x"}, {"", " "}}, "go=x"},
        {"only blank rows", {{"", ""}}, ""},
        {"first bad row reported", {{"a-b", "x"}, {"", "y"}}, "bots.commandBad:a-b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(checkCommands(c.rows)), c.expected) << c.name;
}

TEST(BotRules, MovedAndPatches)
{
    const QList<int> list{1, 2, 3};
    // Index plus step gives -1 here and 3 in the next line. Both lie outside 0 to 2, so the list
    // comes back unchanged.
    EXPECT_EQ(moved(list, 0, -1), list);
    EXPECT_EQ(moved(list, 2, 1), list);
    EXPECT_EQ(moved(list, 0, 1), (QList<int>{2, 1, 3}));
    // The item is taken out and put back in, not swapped: 3 goes to the front and 1 and 2 keep
    // their order, where a swap would give 3, 2, 1.
    EXPECT_EQ(moved(list, 2, -2), (QList<int>{3, 1, 2}));

    // The stored flags are the reverse of the switches: privacy on means allMessages false, and
    // groups not allowed means noGroups true.
    EXPECT_EQ(privacyChange(true), (QJsonObject{{"allMessages", false}}));
    EXPECT_EQ(allowGroupsChange(false), (QJsonObject{{"noGroups", true}}));
    EXPECT_EQ(commandsChange({{"a", "b"}}),
              (QJsonObject{{"commands", QJsonArray{QJsonObject{{"command", "a"}, {"description", "b"}}}}}));
}

TEST(BotRules, Targets)
{
    auto group = [](const char* id, const char* name, const char* owner, const char* ex) {
        return openim::GroupInfo::fromJson(QJsonObject{{"groupID", id}, {"groupName", name}, {"ownerUserID", owner}, {"ex", ex}});
    };
    // c2 is left out as a channel owned by someone else. g2 carries the string "true" instead of a
    // boolean, so it counts as an ordinary group and stays whoever owns it.
    const QList<openim::GroupInfo> groups{
        group("g1", "Family Chat", "other", ""),
        group("c1", "My News", "me", R"({"channel":true})"),
        group("c2", "Their News", "other", R"({"channel":true})"),
        group("g2", "News fans", "other", R"({"channel":"true"})"),
    };
    auto ids = [](const QList<BotTarget>& t) {
        QStringList out;
        for (const BotTarget& b : t)
            out << *b.group.groupID + (b.isChannel ? "*" : "");
        return out.join(',');
    };
    EXPECT_EQ(ids(botTargets(groups, "me", "")), "g1,c1*,g2");
    // The search is trimmed and ignores case. Their News would match as well, but the ownership
    // rule still keeps it out.
    EXPECT_EQ(ids(botTargets(groups, "me", "  NEWS ")), "c1*,g2");
}

} // namespace
