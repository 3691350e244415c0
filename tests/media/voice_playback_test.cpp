/*
 * Runs the voice playback toggle with a fake player in place of real audio. The fake's playToEnd
 * suspends until its ended signal fires, so a test decides when playback finishes, either through
 * finish or through the stop that a second toggle causes. The player and the playing value are
 * static state of VoicePlayback, so the fixture sets both before each test. Q_OBJECT inside a .cpp
 * file is why the .moc is included at the end.
 */
#include "src/media/download_cache.h"
#include "src/media/voice_playback.h"
#include "src/media/wake.h"
#include "tests/media/test_origin.h"
#include "tests/support/await.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesh::media;
using kesh::test::TestOrigin;

namespace {

// Plays until told to finish or stopped; records what it was asked to play.
class FakePlayer : public QObject, public VoicePlayer {
    Q_OBJECT
public:
    QStringList played;
    int stops = 0;

    // Emitting ended releases the pending playToEnd, so the toggle that started the playback can
    // run to its end.
    void stop() override
    {
        ++stops;
        emit ended();
    }
    QCoro::Task<void> playToEnd(QString path) override
    {
        // Recorded before suspending, so a test can read the path while playback is still pending.
        played.append(path);
        kesh::media::Wake wake;
        wake.on(this, &FakePlayer::ended);
        co_await wake.wait(60000);
    }
    void finish() { emit ended(); }

signals:
    void ended();
};

class VoicePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakePlayer>();
        // The raw pointer is taken before ownership moves to VoicePlayback; it is borrowed and
        // good only while the fake stays installed.
        player = fake.get();
        VoicePlayback::setPlayer(std::move(fake));
        VoicePlayback::playing().set(std::nullopt);
    }
    void TearDown() override { VoicePlayback::setPlayer(nullptr); }
    FakePlayer* player = nullptr;
};

TEST_F(VoicePlaybackTest, ToggleTheSameMessageStopsIt)
{
    // The task is kept, not awaited: it stays suspended until playback ends, and awaiting it here
    // would block the toggle that is meant to stop it.
    auto first = VoicePlayback::toggle(QStringLiteral("m1"), QStringLiteral("/tmp/a.m4a"));
    EXPECT_EQ(VoicePlayback::playing().value(), QStringLiteral("m1"));
    EXPECT_EQ(player->played, QStringList{QStringLiteral("/tmp/a.m4a")});
    kesh::test::await(VoicePlayback::toggle(QStringLiteral("m1"), QStringLiteral("/tmp/a.m4a")));
    EXPECT_EQ(player->stops, 1);
    EXPECT_FALSE(VoicePlayback::playing().value());
    kesh::test::await(std::move(first));
    EXPECT_FALSE(VoicePlayback::playing().value());
}

TEST_F(VoicePlaybackTest, CompletedPlaybackClearsPlaying)
{
    auto task = VoicePlayback::toggle(QStringLiteral("m2"), QStringLiteral("C:\\voice\\a.m4a"));
    EXPECT_EQ(player->played, QStringList{QStringLiteral("C:\\voice\\a.m4a")}) << "a local path is not downloaded";
    player->finish();
    kesh::test::await(std::move(task));
    EXPECT_FALSE(VoicePlayback::playing().value());
}

TEST_F(VoicePlaybackTest, LatestToggleWinsWhileTheFirstDownloads)
{
    TestOrigin origin;
    origin.put(QStringLiteral("/v/1.amr"), QByteArray("voice-one"));
    origin.put(QStringLiteral("/v/2.amr"), QByteArray("voice-two"));

    auto first = VoicePlayback::toggle(QStringLiteral("m1"), origin.url(QStringLiteral("/v/1.amr")));
    auto second = VoicePlayback::toggle(QStringLiteral("m2"), origin.url(QStringLiteral("/v/2.amr")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !player->played.isEmpty(); }, 5000));
    // Both downloads must have reached the origin. Otherwise a single played entry could just mean
    // that the first one had not started yet.
    ASSERT_TRUE(QTest::qWaitFor([&origin] { return origin.requests() == 2; }, 5000));
    ASSERT_EQ(player->played.size(), 1);
    EXPECT_TRUE(player->played.first().endsWith(QStringLiteral("/voice.amr")));
    EXPECT_TRUE(QFileInfo::exists(player->played.first()));
    EXPECT_EQ(VoicePlayback::playing().value(), QStringLiteral("m2"));
    player->finish();
    kesh::test::await(std::move(second));
    EXPECT_FALSE(VoicePlayback::playing().value());
    // The first one's download ends too, but it is no longer the playing one.
    kesh::test::await(std::move(first));
    EXPECT_EQ(player->played.size(), 1);
}

} // namespace

#include "voice_playback_test.moc"
