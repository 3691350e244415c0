// The stores start with the session and follow what arrives: data made before
// the login is there once the session is ready; tips, notices and a bot's
// typing signal reach their stores through the IM service.
#include "tests/im_wiring/im_wiring_fixture.h"

#include <QJsonObject>

#include <algorithm>

#include "openim/client/openim.h"
#include "server/im/im_module.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/bots/bot_peers.h"
#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_tip.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/pins/kesh_tips.h"
#include "src/im/streaks/streaks.h"
#include "src/api/channels/channels_client.h"
#include "src/api/live/live_client.h"
#include "src/api/pairs/pairs_client.h"

namespace kesh::test {
namespace {

TEST_F(ImWiringTest, AtLoginEveryStoreStartsWithTheAccountsData)
{
    // Made on the server while this device was away.
    api::BizApi mine = biz(wiringAlice);
    api::BizApi bobs = biz(wiringBob);
    const QString channel = await(mine.channels().createChannel("", "", "News", false, ""));
    ASSERT_FALSE(channel.isEmpty());
    await(bobs.pairs().invitePair(wiringAlice, "bro", false));
    ASSERT_TRUE(await(bobs.live().inviteLive(wiringAlice, 60)));
    EXPECT_FALSE(book.isChannel(channel));

    connect();
    EXPECT_TRUE(waitUntil([&] { return book.isChannel(channel); })) << "the channel book did not start";
    EXPECT_TRUE(waitUntil([&] { return im->pairs().status().incomingFrom(wiringBob).has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return im->live().shareWith(wiringBob).has_value(); }));
    EXPECT_TRUE(im->streaks().attached());
    EXPECT_TRUE(im->liveReporter().started());
    EXPECT_EQ(folders.loadedUser(), wiringAlice);
    EXPECT_TRUE(waitUntil([&] { return moments.user() == wiringAlice; }));

    // Only whether the application is on screen reaches the reporter.
    im->lifecycleChanged(LifecycleState::hidden);
    EXPECT_FALSE(im->liveReporter().foreground());
    im->lifecycleChanged(LifecycleState::resumed);
    EXPECT_TRUE(im->liveReporter().foreground());
}

TEST_F(ImWiringTest, TipsAndNoticesAfterTheLoginReloadTheirStores)
{
    ASSERT_TRUE(server.server().createUser("carol", "CAROL"));
    tokens["carol"] = server.server().issueToken("carol", devserver::TokenKind::Im);
    await(biz(wiringBob).pairs().invitePair(wiringAlice, "bro", false));
    connect();
    // The loads of the login are over once they show what was there before.
    ASSERT_TRUE(waitUntil([&] { return im->pairs().status().incomingFrom(wiringBob).has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return im->live().loaded(); }));
    ASSERT_FALSE(im->pairs().status().incomingFrom("carol"));
    ASSERT_FALSE(im->live().shareWith(wiringBob));

    // Only the pairs notice and the couple tip can bring carol's invitation,
    // only the live tip bob's share.
    QList<openim::Message> tips;
    QObject context;
    im->newMessages.listen(&context, [&](const openim::Message& m) {
        if (im::isKeshTip(m))
            tips << m;
    });
    await(biz("carol").pairs().invitePair(wiringAlice, "bro", false));
    EXPECT_TRUE(waitUntil([&] { return im->pairs().status().incomingFrom("carol").has_value(); }));
    ASSERT_TRUE(await(biz(wiringBob).live().inviteLive(wiringAlice, 30)));
    EXPECT_TRUE(waitUntil([&] { return im->live().shareWith(wiringBob).has_value(); }));

    // Both arrived as the application's own tips.
    const auto arrived = [&](bool (*kind)(const openim::Message&)) {
        return std::any_of(tips.cbegin(), tips.cend(), kind);
    };
    EXPECT_TRUE(waitUntil([&] { return arrived(&im::isCoupleTip) && arrived(&im::isLiveTip); })) << tips.size();
}

// A one-to-one text as the server delivers it from the sender.
void write(devserver::DevServer& server, const QString& from, const QString& to, const QString& id)
{
    devserver::ImModule* im = devserver::ImModule::of(server);
    ASSERT_TRUE(im);
    im->deliver(QJsonObject{{"clientMsgID", id},
                            {"contentType", 101},
                            {"sessionType", 1},
                            {"recvID", to},
                            {"textElem", QJsonObject{{"content", "hi"}}}},
                from);
}

TEST_F(ImWiringTest, AReturnToTheForegroundReloadsTheStreaks)
{
    ASSERT_TRUE(server.server().createUser("carol", "CAROL"));
    write(server.server(), wiringAlice, "carol", "w1");
    write(server.server(), "carol", wiringAlice, "w2");
    connect();
    // The load of the login is over once it shows the streak with carol.
    ASSERT_TRUE(waitUntil([&] { return im->streaks().of("carol").has_value(); }));

    // Writing makes no notice: only a reload finds today's streak with bob.
    write(server.server(), wiringAlice, wiringBob, "w3");
    write(server.server(), wiringBob, wiringAlice, "w4");
    im->resumed();
    EXPECT_TRUE(waitUntil([&] { return im->streaks().of(wiringBob).has_value(); }));
}

TEST_F(ImWiringTest, TheDemoBotIsABotAndItsTypingShowsWithItsLabel)
{
    bool synced = false;
    QObject watch;
    im->conn.listen(&watch, [&](const im::ConnState& c) { synced = synced || c == im::ConnState::syncing; });
    connect();
    ASSERT_TRUE(waitUntil([&] { return synced && im->conn() == im::ConnState::connected; }));
    const auto profile = await(im->bots().profile("demobot"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->username, "kesh_demo_bot");
    EXPECT_TRUE(im->bots().cached("demobot"));
    EXPECT_FALSE(await(im->bots().profile(wiringBob)));

    // The bot answers with a typing signal before its message.
    const QString conversation = QStringLiteral("si_alice_demobot");
    std::optional<im::Typing> shown;
    QString label;
    QObject context;
    QObject::connect(&im->typing, &im::TypingBoard::changed, &context, [&] {
        if (const auto t = im->typing.of(conversation); t && !shown) {
            shown = t;
            label = im->typing.label(*t);
        }
    });
    QStringList got;
    im->newMessages.listen(&context, [&](const openim::Message& m) { got << m.sendID.value_or("") + ":" + QString::number(m.contentType.value_or(0)); });
    auto& messages = im->sdk().messageManager();
    const openim::Message m = await(messages.createTextMessage("hello bot"));
    await(messages.sendMessage(m, openim::OfflinePushInfo(), "demobot"));
    ASSERT_TRUE(waitUntil([&] { return shown.has_value(); })) << got.join(",").toStdString();
    EXPECT_EQ(shown->userID, "demobot");
    EXPECT_FALSE(shown->inGroup);
    EXPECT_FALSE(label.isEmpty());
    EXPECT_EQ(label, bots::typingLabel(shown->action)); // a one-to-one chat names nobody
}

TEST_F(ImWiringTest, GroupAdministratorsLoadThroughTheSession)
{
    connect();
    const QString group = await(biz(wiringAlice).channels().createChannel("", "", "Team", false, ""));
    ASSERT_FALSE(group.isEmpty());
    EXPECT_FALSE(admins.of(group));
    await(admins.load(group));
    EXPECT_TRUE(admins.of(group).has_value()) << "the administrators were not fetched";
}

} // namespace
} // namespace kesh::test
