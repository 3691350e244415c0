#pragma once

#include <QLibrary>
#include <QString>

#include "chime_player.h"
#include "desktop_services.h"

namespace kesh::host {

// The packaged chime, played by the player module, which is loaded on the first
// play; the system bell when the file or the module is missing.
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
    void* chime_ = nullptr;
    KeshChimePlay play_ = nullptr;
    KeshChimeFree free_ = nullptr;
};

// The player module beside the application library in the bundle.
QString chimePlayerPath(const QString& contentsFolder);

} // namespace kesh::host
