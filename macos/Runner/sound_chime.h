#pragma once

#include <QLibrary>
#include <QString>

#include "chime_player.h"
#include "desktop_services.h"

namespace kesh::host {

// Whether anything can play sound: a sound server's socket in the runtime
// folder (PulseAudio, PipeWire), or a sound card the kernel lists in cards
// (/proc/asound/cards).
bool soundOutputAvailable(const QString& runtimeFolder, const QString& cards);
bool soundOutputAvailable();

// The packaged chime, played by the player module, which is loaded on the first
// play; the system bell when the file or the module is missing. Without any
// sound output it plays nothing and says so once (the audio libraries would
// report every attempt).
class SoundChime final : public Chime {
public:
    SoundChime(QString assetPath, QString playerPath);
    ~SoundChime() override;

    void play() override;

private:
    void load();

    QString assetPath_;
    QLibrary player_;
    bool made_ = false;
    bool silent_ = false;  // nothing could play it
    void* chime_ = nullptr;
    KeshChimePlay play_ = nullptr;
    KeshChimeFree free_ = nullptr;
};

// The player module beside the application library in the bundle.
QString chimePlayerPath(const QString& contentsFolder);

} // namespace kesh::host
