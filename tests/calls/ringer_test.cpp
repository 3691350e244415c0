// The ringer's last-request-wins rule and the stored ringtone choices.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "src/calls/ringer.h"
#include "src/calls/ringtones.h"
#include "src/platform/preferences.h"
#include "tests/calls/fake_player.h"
#include "tests/support/await.h"

namespace kesh::calls {
namespace {

using test::await;
using test::FakePlayer;

// The ringer owns the player and the raw pointer only looks at it, so player is usable just as
// long as ringer lives. A test that reset ringer would have to stop using player too.
struct RingerFixture : ::testing::Test {
    RingerFixture()
    {
        auto owned = std::make_unique<FakePlayer>();
        // The pointer has to be taken before the move, as owned is null afterwards.
        player = owned.get();
        ringer = std::make_unique<Ringer>(std::move(owned));
    }
    FakePlayer* player = nullptr;
    std::unique_ptr<Ringer> ringer;
};

// The whole log is compared, so the order stop, configure, load, play is checked as well as the
// asset. An id with no tone of its own, here "system" and "breeze", falls back to moonlit_night.
TEST_F(RingerFixture, PlaysTheToneOrTheDefaultOneLoopingOrOnce)
{
    const struct {
        const char* id;
        bool loop;
        const char* load;
    } cases[] = {
        {"dawn_piano", true, "load:assets/ringtones/dawn_piano.wav:loop"},
        {"clear_ping", false, "load:assets/ringtones/clear_ping.wav:once"},
        {"system", true, "load:assets/ringtones/moonlit_night.wav:loop"},
        {"breeze", true, "load:assets/ringtones/moonlit_night.wav:loop"},
    };
    for (const auto& c : cases) {
        // One player serves all the cases and its log only grows, so each case starts from an
        // empty one.
        player->log.clear();
        await(ringer->play(QString::fromLatin1(c.id), c.loop));
        EXPECT_EQ(player->log, (QStringList{"stop", "configure:soloAmbient", c.load, "play"})) << c.id;
    }
    player->log.clear();
    await(ringer->ringback(true));
    EXPECT_EQ(player->log, (QStringList{"stop", "configure:playAndRecord", "load:assets/ringtones/ringback.wav:loop", "play"}));
    EXPECT_EQ(player->sessions.last(), ringbackSession(true));
    EXPECT_TRUE(player->sessions.last().options.contains("defaultToSpeaker"));
    EXPECT_FALSE(ringbackSession(false).options.contains("defaultToSpeaker"));
}

TEST_F(RingerFixture, AStopWhileThePlayAwaitsItsSessionLeavesTheRingerSilent)
{
    // configure() waits on its own copy of this gate, and copies share one state, so completing
    // the stored one below releases it.
    player->holdSession = OneShot<bool>();
    // A QCoro task runs at once up to its first suspension, so play() is already parked inside
    // configure() when the log is checked.
    QCoro::Task<> playing = ringer->play(QStringLiteral("handbells"));
    ASSERT_EQ(player->log, (QStringList{"stop", "configure:soloAmbient"}));
    await(ringer->stop());
    // The session comes through only after the stop. The resumed play must notice it was overtaken
    // and neither load nor play.
    player->holdSession->complete(true);
    await(std::move(playing));
    EXPECT_EQ(player->loaded, QString());
    EXPECT_FALSE(player->playing);
}

TEST_F(RingerFixture, OfTwoQuickPreviewsOnlyTheSecondPlays)
{
    OneShot<bool> gate;
    player->holdSession = gate;
    QCoro::Task<> first = ringer->play(QStringLiteral("handbells"), false);
    // The first play is parked on its copy of the gate. Clearing the option lets the second one's
    // configure() pass without waiting, and the first is released only when the second has
    // finished.
    player->holdSession.reset();
    QCoro::Task<> second = ringer->play(QStringLiteral("wind_chimes"), false);
    await(std::move(second));
    gate.complete(true);
    await(std::move(first));
    EXPECT_EQ(player->log.filter("load:"), (QStringList{"load:assets/ringtones/wind_chimes.wav:once"}));
    // count() matches whole entries, so this is the number of play calls.
    EXPECT_EQ(player->log.count("play"), 1);
}

// The order of the members matters: store needs the path from dir, and prefs needs store.
// Destruction runs backwards, so the directory goes last.
struct PrefsFixture : ::testing::Test {
    QTemporaryDir dir;
    Preferences store{dir.filePath(QStringLiteral("preferences.json"))};
    RingtonePrefs prefs{store};
};

TEST_F(PrefsFixture, UnknownStoredTonesReadAsNoneAndAreDroppedOnce)
{
    store.setString(kRingtoneKey, QStringLiteral("breeze"));
    store.setString(kRingtoneKey + ".amy", QStringLiteral("system"));
    store.setString(kRingtoneKey + ".ben", QStringLiteral("handbells"));
    store.setString(kRingtoneKey + ".cai", QString());
    store.setInt(kRingtoneKey + ".dan", 3);
    // It shares the prefix but has no dot after it, so clean-up must not match on the bare key.
    store.setString(QStringLiteral("kesh.call.ringtones"), QStringLiteral("x"));  // another key
    // Before dropping, unknown choices already read as none.
    EXPECT_EQ(prefs.global(), kDefaultTone);
    EXPECT_EQ(prefs.friendTone("amy"), QString());
    EXPECT_EQ(prefs.toneFor("amy"), kDefaultTone);
    EXPECT_EQ(prefs.toneFor("ben"), QStringLiteral("handbells"));

    // The four are the global "breeze", amy's "system", cai's empty string and dan's number.
    EXPECT_EQ(prefs.dropRetired(), 4);
    QStringList left = store.keys();
    left.sort();
    EXPECT_EQ(left, (QStringList{"kesh.call.ringtone.ben", "kesh.call.ringtones"}));
    EXPECT_EQ(prefs.dropRetired(), 0);
}

TEST_F(PrefsFixture, ChoicesAreStoredAndTheDefaultRowRemovesAFriendsKey)
{
    prefs.setGlobal(QStringLiteral("retro_bells"));
    prefs.setFriend(QStringLiteral("amy"), QStringLiteral("spring_pluck"));
    EXPECT_EQ(prefs.toneFor("amy"), QStringLiteral("spring_pluck"));
    EXPECT_EQ(prefs.toneFor("ben"), QStringLiteral("retro_bells"));
    prefs.setFriend(QStringLiteral("amy"), QString());
    EXPECT_FALSE(store.contains(kRingtoneKey + ".amy"));
    EXPECT_EQ(prefs.toneFor("amy"), QStringLiteral("retro_bells"));
    prefs.setGlobal(QStringLiteral("system"));
    EXPECT_FALSE(store.contains(kRingtoneKey));
    EXPECT_EQ(prefs.global(), kDefaultTone);
    EXPECT_EQ(toneIDs().size(), 10);
    EXPECT_FALSE(knownTone(QStringLiteral("system")));
}

} // namespace
} // namespace kesh::calls
