#include "sound_chime.h"

#include <QApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace kesh::host {

SoundChime::SoundChime(QString assetPath) : assetPath_(std::move(assetPath)) {}

SoundChime::~SoundChime() = default;

void SoundChime::play()
{
    if (!made_) {
        made_ = true;
        if (QFileInfo(assetPath_).isFile()) {
            sound_ = std::make_unique<QSoundEffect>();
            sound_->setSource(QUrl::fromLocalFile(assetPath_));
        }
    }
    if (!sound_) {
        QApplication::beep();
        return;
    }
    sound_->stop();
    sound_->play();
}

} // namespace kesh::host
