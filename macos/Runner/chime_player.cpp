// The chime's player, a module of its own: the host loads it, and with it the
// multimedia and audio libraries, on the first chime rather than at start-up.

#include <QSoundEffect>
#include <QString>
#include <QUrl>

#include "chime_player.h"

extern "C" {

Q_DECL_EXPORT void* kesh_chime_new(const char* wavPath)
{
    auto* sound = new QSoundEffect;
    sound->setSource(QUrl::fromLocalFile(QString::fromUtf8(wavPath)));
    return sound;
}

Q_DECL_EXPORT void kesh_chime_play(void* chime)
{
    auto* sound = static_cast<QSoundEffect*>(chime);
    sound->stop();
    sound->play();
}

Q_DECL_EXPORT void kesh_chime_free(void* chime) { delete static_cast<QSoundEffect*>(chime); }

} // extern "C"
