// The ringer's player on Qt Multimedia: one sound effect, looped or once.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include <stdexcept>

#include "src/calls/ringer.h"

namespace kesh::calls {

namespace {

// None of these coroutines suspends, so the work is done when the call returns. An exception from
// load is kept in the task and surfaces where the caller awaits it.
class QtAudioPlayer : public AudioPlayer {
public:
    explicit QtAudioPlayer(QString assetRoot) : root_(std::move(assetRoot)) {}

    // The desktop has no audio session to set.
    QCoro::Task<> configure(AudioSessionSettings) override { co_return; }

    QCoro::Task<> load(QString asset, bool loop) override
    {
        // An empty root means the Resources folder next to the executable's own folder.
        const QString root =
            root_.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources") : root_;
        const QString path = QDir(root).filePath(asset);
        // QSoundEffect reports a bad source through its status and does not throw, so this check
        // supplies the exception that the interface promises.
        if (!QFileInfo(path).isFile())
            throw std::runtime_error(("no sound file " + path).toStdString());
        // Created at the first load and then reused; before that, play and stop do nothing.
        if (!effect_)
            effect_ = std::make_unique<QSoundEffect>();
        effect_->setSource(QUrl::fromLocalFile(path));
        effect_->setLoopCount(loop ? QSoundEffect::Infinite : 1);
        co_return;
    }

    QCoro::Task<> play() override
    {
        if (effect_)
            effect_->play();
        co_return;
    }

    QCoro::Task<> stop() override
    {
        if (effect_)
            effect_->stop();
        co_return;
    }

private:
    QString root_;
    std::unique_ptr<QSoundEffect> effect_;
};

} // namespace

std::unique_ptr<AudioPlayer> qtAudioPlayer(QString assetRoot)
{
    return std::make_unique<QtAudioPlayer>(std::move(assetRoot));
}

} // namespace kesh::calls
