/*
 * Plays the chime, or the system bell in its place. The first play() decides once whether there is
 * any sound output and, if so, loads the player library and makes the chime; later calls reuse
 * that result, so a failed load is not tried again. A null chime_ is what sends play() to the
 * bell.
 */
#include "sound_chime.h"

#include <QApplication>
#include <QFile>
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
    // chime_ is set only after free_ was resolved, so the function pointer is valid here.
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
    // All three symbols are needed; on this return chime_ stays null and play() beeps.
    if (!make || !play_ || !free_) {
        qCWarning(lcChime) << "no chime player:" << player_.errorString();
        return;
    }
    chime_ = make(assetPath_.toUtf8().constData());
}

bool soundOutputAvailable(const QString& runtimeFolder, const QString& cards)
{
    // An empty folder is ruled out first, else the sockets would be looked up from the root, as
    // "/pulse/native".
    const bool server = !runtimeFolder.isEmpty() && (QFileInfo::exists(runtimeFolder + QStringLiteral("/pulse/native"))
                                                     || QFileInfo::exists(runtimeFolder + QStringLiteral("/pipewire-0")));
    // PULSE_SERVER can name a server that has no socket in this folder, such as one on another
    // machine.
    if (server || !qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    QFile list(cards);
    if (!list.open(QIODevice::ReadOnly))
        return false;
    // "--- no soundcards ---" or one " N [id ]: ..." line per card.
    const QByteArray text = list.readAll();
    return !text.trimmed().isEmpty() && !text.contains("no soundcards");
}

bool soundOutputAvailable()
{
    return soundOutputAvailable(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/proc/asound/cards"));
}

void SoundChime::play()
{
    if (!made_) {
        made_ = true;
        silent_ = !soundOutputAvailable();
        if (silent_)
            qCWarning(lcChime) << "no sound output: chimes stay silent";
        else
            load();
    }
    if (silent_)
        return;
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
