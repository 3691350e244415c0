#pragma once

#include <QString>

#include <memory>

#include "desktop_services.h"

class QSoundEffect;

namespace kesh::host {

// The packaged chime, made on the first play; the system bell when the file is missing.
class SoundChime final : public Chime {
public:
    explicit SoundChime(QString assetPath);
    ~SoundChime() override;

    void play() override;

private:
    QString assetPath_;
    bool made_ = false;
    std::unique_ptr<QSoundEffect> sound_;
};

} // namespace kesh::host
