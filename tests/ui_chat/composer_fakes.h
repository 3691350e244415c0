/*
 * Stands in for the audio recorder in composer tests. A test keeps the shared script, sets
 * permission, result and gate there, and reads back the number of starts and the path.
 */
#pragma once

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>

#include "src/ui/composer/voice_recorder.h"
#include "src/util/one_shot.h"

namespace kesh::test {

using ui::composer::AudioRecorder;
using ui::composer::RecordStart;

// A recorder that writes a small file at once; its start can be held open.
class FakeRecorder : public AudioRecorder {
public:
    // Shared between test and recorder, so its values stay readable after the composer has
    // destroyed the recorder.
    struct Script {
        bool permit = true;
        RecordStart result = RecordStart::started;
        std::optional<OneShot<bool>> gate;
        int starts = 0;
        QString path;
    };
    explicit FakeRecorder(std::shared_ptr<Script> script) : s_(std::move(script)) {}

    QCoro::Task<bool> permission() override
    {
        const bool permit = s_->permit;
        co_return permit;
    }
    QCoro::Task<RecordStart> start(QString path) override
    {
        // A local copy keeps the script alive while the coroutine is suspended at the gate, even
        // if the recorder is destroyed meanwhile.
        std::shared_ptr<Script> s = s_;
        ++s->starts;
        s->path = path;
        if (s->gate) {
            OneShot<bool> gate = *s->gate;
            QCoro::Task<bool> waiting = gate.wait();
            co_await std::move(waiting);
        }
        if (s->result == RecordStart::started) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write("voice");
        }
        co_return s->result;
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        // Without a file at the path there is no recording to hand over.
        co_return QFileInfo::exists(s_->path) ? std::optional<QString>(s_->path) : std::nullopt;
    }

private:
    std::shared_ptr<Script> s_;
};

} // namespace kesh::test
