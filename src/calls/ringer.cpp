/*
 * Plays call tones through an AudioPlayer so that the latest request wins. play and ringback pick
 * an asset and a session and hand them to sound, which stops, configures, loads and starts in that
 * order. Both sound and stop raise the shared generation_ before their first wait, and a sound
 * that finds a different number after a wait gives up.
 */
#include "src/calls/ringer.h"

#include <QPointer>

#include "src/calls/ringtones.h"
#include "src/util/caught.h"

namespace kesh::calls {

namespace {

Ringer*& testRinger()
{
    static Ringer* ringer = nullptr;
    return ringer;
}

} // namespace

AudioSessionSettings ringingSession() { return {QStringLiteral("soloAmbient"), {}, QStringLiteral("default")}; }

AudioSessionSettings ringbackSession(bool video)
{
    QStringList options{QStringLiteral("allowBluetooth"), QStringLiteral("allowBluetoothA2DP"),
                        QStringLiteral("allowAirPlay")};
    if (video)
        options << QStringLiteral("defaultToSpeaker");
    return {QStringLiteral("playAndRecord"), options, QStringLiteral("voiceChat")};
}

Ringer& Ringer::I()
{
    // Looked up on each call, so a test instance set before the first use keeps the real player
    // from being created.
    if (testRinger())
        return *testRinger();
    static Ringer* ringer = new Ringer(qtAudioPlayer());
    return *ringer;
}

void Ringer::setInstanceForTesting(Ringer* ringer) { testRinger() = ringer; }

Ringer::Ringer(std::unique_ptr<AudioPlayer> player, QObject* parent) : QObject(parent), player_(std::move(player)) {}

QCoro::Task<> Ringer::play(QString id, bool loop)
{
    return sound(toneAsset(knownTone(id) ? id : kDefaultTone), loop, ringingSession());
}

QCoro::Task<> Ringer::ringback(bool video) { return sound(kRingbackAsset, true, ringbackSession(video)); }

QCoro::Task<> Ringer::stop()
{
    // Raised before the wait so that a sound still between its steps gives up instead of starting
    // after this stop.
    ++generation_;
    QPointer<Ringer> self(this);
    try {
        co_await player_->stop();
    } catch (const std::exception&) {
        logCaught(lcMediaCaught(), "playing a tone");
    }
}

QCoro::Task<> Ringer::sound(QString asset, bool loop, AudioSessionSettings session)
{
    const int generation = ++generation_;
    QPointer<Ringer> self(this);
    try {
        co_await player_->stop();
    } catch (const std::exception&) {
        logCaught(lcMediaCaught(), "playing a tone");
    }
    // The ringer may be destroyed during a wait, so self is tested before the member generation_
    // is read. If request 1 resumes after request 2 came in, it sees 2 and leaves the player
    // alone.
    if (!self || generation_ != generation)
        co_return;
    try {
        co_await player_->configure(session);
        if (!self || generation_ != generation)
            co_return;
        co_await player_->load(asset, loop);
        if (!self || generation_ != generation)
            co_return;
        // Playback runs on by itself.
        QCoro::Task<> playing = player_->play();
        Q_UNUSED(playing);
    } catch (const std::exception& e) {
        qWarning("the ringer is silent: %s", e.what());
    }
}

} // namespace kesh::calls
