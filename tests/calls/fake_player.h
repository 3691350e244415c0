#pragma once

// An audio player that records what it was asked, and whose session set-up
// can be held until the test releases it.
#include <QStringList>

#include "src/calls/ringer.h"
#include "src/util/one_shot.h"

namespace kesh::test {

class FakePlayer : public calls::AudioPlayer {
public:
    QCoro::Task<> configure(calls::AudioSessionSettings settings) override
    {
        log << QStringLiteral("configure:") + settings.category;
        sessions << settings;
        if (holdSession) {
            OneShot<bool> gate = *holdSession;
            co_await gate.wait();
        }
    }
    QCoro::Task<> load(QString asset, bool loop) override
    {
        log << QStringLiteral("load:%1:%2").arg(asset, loop ? QStringLiteral("loop") : QStringLiteral("once"));
        loaded = asset;
        co_return;
    }
    QCoro::Task<> play() override
    {
        log << QStringLiteral("play");
        playing = true;
        co_return;
    }
    QCoro::Task<> stop() override
    {
        log << QStringLiteral("stop");
        playing = false;
        co_return;
    }

    QStringList log;
    QList<calls::AudioSessionSettings> sessions;
    QString loaded;
    bool playing = false;
    std::optional<OneShot<bool>> holdSession;
};

} // namespace kesh::test
