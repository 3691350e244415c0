#include "sound_chime.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>

namespace kesh::host {

Q_LOGGING_CATEGORY(lcChime, "kesh.host.chime", QtWarningMsg)

SoundChime::SoundChime(QString assetPath, QString playerPath)
    : assetPath_(std::move(assetPath)), player_(std::move(playerPath))
{
}

SoundChime::~SoundChime()
{
    if (chime_)
        free_(chime_);
}

void SoundChime::load()
{
    if (!QFileInfo(assetPath_).isFile())
        return;
    const auto make = reinterpret_cast<KeshChimeNew>(player_.resolve(kChimeNewSymbol));
    play_ = reinterpret_cast<KeshChimePlay>(player_.resolve(kChimePlaySymbol));
    free_ = reinterpret_cast<KeshChimeFree>(player_.resolve(kChimeFreeSymbol));
    if (!make || !play_ || !free_) {
        qCWarning(lcChime) << "no chime player:" << player_.errorString();
        return;
    }
    chime_ = make(assetPath_.toUtf8().constData());
}

void SoundChime::play()
{
    if (!made_) {
        made_ = true;
        load();
    }
    if (!chime_) {
        QApplication::beep();
        return;
    }
    play_(chime_);
}

QString chimePlayerPath(const QString& contentsFolder)
{
    return contentsFolder + QStringLiteral("/Frameworks/libkesh_chime.so");
}

} // namespace kesh::host
