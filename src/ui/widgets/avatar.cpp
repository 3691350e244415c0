/*
 * Draws round avatars: a cropped picture when there is one, otherwise a letter on a colour derived
 * from the id. The Avatar widget loads its own picture and repaints when it arrives, while
 * AvatarPictures serves scaled pixmaps by face and size and signals when one is ready. Both fetch
 * through the same replaceable loader, and both treat a load that throws like one that returns a
 * null image.
 */
#include "src/ui/widgets/avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <QApplication>
#include <QPixmapCache>
#include <QPointer>
#include <QThreadPool>

#include "src/media/cached_url_image.h"
#include "src/media/media_url.h"

namespace kesh::ui {

namespace {

struct Row {
    QRgb lightBg, lightFg, darkBg, darkFg;
};
constexpr Row kRows[7] = {
    {0xFFFBDCD9, 0xFF5D2D2A, 0xFF422522, 0xFFFED2CD}, {0xFFF7E0CE, 0xFF573312, 0xFF3E2815, 0xFFF8D7BE},
    {0xFFE8E0F9, 0xFF43345C, 0xFF312941, 0xFFE3D7FB}, {0xFFD7EBD7, 0xFF234725, 0xFF1F3420, 0xFFCAE7CA},
    {0xFFCBECEC, 0xFF004848, 0xFF0A3535, 0xFFB8E9E8}, {0xFFD2E8FB, 0xFF18405F, 0xFF193043, 0xFFC3E2FE},
    {0xFFF8DCE8, 0xFF582D42, 0xFF3F2431, 0xFFF9D1E3},
};

QCoro::Task<QImage> loadCached(QString url)
{
    const media::CachedUrlImage source(url);
    const media::CachedImage image = co_await source.load();
    co_return image.first();
}

Avatar::ImageLoader& loader()
{
    static Avatar::ImageLoader l = loadCached;
    return l;
}

} // namespace

// Adds up the UTF-16 units, so an id keeps its colour everywhere: "ab" gives 97 + 98 = 195, and
// 195 % 7 = 6.
int avatarColorIndex(const QString& id)
{
    quint64 sum = 0;
    for (QChar c : id)
        sum += c.unicode();
    return int(sum % 7);
}

AvatarColors avatarColors(int index, Brightness b)
{
    // Accepts negative indexes too: -1 % 7 is -1, and adding 7 brings it to 6.
    const Row& r = kRows[((index % 7) + 7) % 7];
    return b == Brightness::Dark ? AvatarColors{QColor::fromRgba(r.darkBg), QColor::fromRgba(r.darkFg)}
                                 : AvatarColors{QColor::fromRgba(r.lightBg), QColor::fromRgba(r.lightFg)};
}

QString avatarLetter(const QString& name)
{
    const QString s = name.trimmed();
    if (s.isEmpty())
        return QStringLiteral("?");
    // A character outside the basic plane takes two units; cutting between them would leave half a
    // character.
    const int len = (s.at(0).isHighSurrogate() && s.size() > 1 && s.at(1).isLowSurrogate()) ? 2 : 1;
    return s.left(len).toUpper();
}

// An empty loader restores the default one.
void Avatar::setImageLoader(ImageLoader l) { loader() = l ? std::move(l) : ImageLoader(loadCached); }

Avatar::Avatar(QString id, QString name, QString face, int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    setIdentity(std::move(id), std::move(name), std::move(face));
}

void Avatar::setIdentity(QString id, QString name, QString face)
{
    // Generation 0 means nothing was set yet, so the first call goes through even if the face
    // equals the initial value.
    const bool faceChanged = face != face_ || generation_ == 0;
    id_ = std::move(id);
    name_ = std::move(name);
    face_ = std::move(face);
    if (faceChanged) {
        // Outdates loads still running: if face A starts as generation 1 and B as 2, a late result
        // for A is dropped.
        ++generation_;
        picture_ = QImage();
        requested_ = false;
        loading_ = false;
        if (auto url = media::safeMediaUrl(face_)) {
            requested_ = true;
            // Set before the call, since the coroutine starts at once and may already clear the
            // flag before it returns.
            loading_ = true;
            loadPicture(*url);
        }
    }
    update();
}

QCoro::Task<> Avatar::loadPicture(QString url)
{
    QPointer<Avatar> self(this);
    const quint64 gen = generation_;
    QImage image;
    try {
        auto loading = loader()(url);
        image = co_await std::move(loading);
    } catch (...) {
        image = QImage();
    }
    // The widget may have been destroyed during the wait, so from here on it is reached only
    // through the guarded pointer.
    if (!self || self->generation_ != gen)
        co_return;
    self->loading_ = false;
    self->picture_ = image;
    self->update();
}

void paintAvatar(QPainter& p, const QRectF& box, const QString& id, const QString& name, const QImage& picture,
                 Brightness brightness)
{
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (!picture.isNull()) {
        QPainterPath clip;
        clip.addEllipse(box);
        p.setClipPath(clip, Qt::IntersectClip);
        // Scaled to cover the box, with the overflow on the longer side cut off by the circle.
        const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, picture);
        p.restore();
        return;
    }
    const AvatarColors colors = avatarColors(avatarColorIndex(id), brightness);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.background);
    p.drawEllipse(box);
    QFont f = p.font();
    // A 40 pixel box gets a 16 pixel letter; the floor of 1 is there because Qt rejects a pixel
    // size of zero.
    f.setPixelSize(qMax(1, int(std::lround(box.height() * 0.4))));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(colors.letter);
    p.drawText(box, Qt::AlignCenter, avatarLetter(name));
    p.restore();
}

AvatarPictures& AvatarPictures::I()
{
    static auto* pictures = new AvatarPictures;
    return *pictures;
}

// Returns a null pixmap until the picture is cached; callers ask again after ready. Keys that are
// loading or have failed start no new load.
QPixmap AvatarPictures::picture(const QString& face, int side)
{
    const auto url = media::safeMediaUrl(face);
    if (!url || side < 1)
        return {};
    const QString key = QStringLiteral("avatar:%1:%2").arg(side).arg(face);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    if (!loading_.contains(key) && !failed_.contains(key)) {
        loading_.insert(key);
        load(*url, face, side);
    }
    return {};
}

QCoro::Task<> AvatarPictures::load(QString url, QString face, int side)
{
    const QString key = QStringLiteral("avatar:%1:%2").arg(side).arg(face);
    QImage image;
    try {
        auto loading = loader()(url);
        image = co_await std::move(loading);
    } catch (...) {
        image = QImage();
    }
    if (image.isNull()) {
        loading_.remove(key);
        failed_.insert(key);
        co_return;
    }
    // Scaled off the event loop; the result hops back in a queued call.
    QPointer<AvatarPictures> self(this);
    // The worker handles only QImage, because QPixmap belongs to the GUI thread.
    QThreadPool::globalInstance()->start([self, image, key, face, side] {
        const QImage big = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Cuts the centre square: a 200x100 image with side 40 scales to 80x40 and is copied from
        // x 20.
        const QImage scaled = big.copy((big.width() - side) / 2, (big.height() - side) / 2, side, side);
        QMetaObject::invokeMethod(
            qApp, [self, scaled, key, face] {
                if (!self)
                    return;
                self->loading_.remove(key);
                // Cached before the signal, so a handler that calls picture() at once can find it.
                QPixmapCache::insert(key, QPixmap::fromImage(scaled));
                emit self->ready(face);
            },
            Qt::QueuedConnection);
    });
}

void Avatar::paintEvent(QPaintEvent*)
{
    // Stays blank while loading, so the letter does not flash up before the picture; after a
    // failed load the letter is drawn.
    if (picture_.isNull() && loading_)
        return;
    QPainter p(this);
    paintAvatar(p, QRectF(0, 0, diameter_, diameter_), id_, name_, picture_, brightnessOf(this));
}

} // namespace kesh::ui

#include "moc_avatar.cpp"
