#include "src/ui/widgets/avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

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

int avatarColorIndex(const QString& id)
{
    quint64 sum = 0;
    for (QChar c : id)
        sum += c.unicode();
    return int(sum % 7);
}

AvatarColors avatarColors(int index, Brightness b)
{
    const Row& r = kRows[((index % 7) + 7) % 7];
    return b == Brightness::Dark ? AvatarColors{QColor::fromRgba(r.darkBg), QColor::fromRgba(r.darkFg)}
                                 : AvatarColors{QColor::fromRgba(r.lightBg), QColor::fromRgba(r.lightFg)};
}

QString avatarLetter(const QString& name)
{
    const QString s = name.trimmed();
    if (s.isEmpty())
        return QStringLiteral("?");
    const int len = (s.at(0).isHighSurrogate() && s.size() > 1 && s.at(1).isLowSurrogate()) ? 2 : 1;
    return s.left(len).toUpper();
}

void Avatar::setImageLoader(ImageLoader l) { loader() = l ? std::move(l) : ImageLoader(loadCached); }

Avatar::Avatar(QString id, QString name, QString face, int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    setIdentity(std::move(id), std::move(name), std::move(face));
}

void Avatar::setIdentity(QString id, QString name, QString face)
{
    const bool faceChanged = face != face_ || generation_ == 0;
    id_ = std::move(id);
    name_ = std::move(name);
    face_ = std::move(face);
    if (faceChanged) {
        ++generation_;
        picture_ = QImage();
        requested_ = false;
        loading_ = false;
        if (auto url = media::safeMediaUrl(face_)) {
            requested_ = true;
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
    if (!self || self->generation_ != gen)
        co_return;
    self->loading_ = false;
    self->picture_ = image;
    self->update();
}

void Avatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QRectF box(0, 0, diameter_, diameter_);
    if (!picture_.isNull()) {
        QPainterPath clip;
        clip.addEllipse(box);
        p.setClipPath(clip);
        const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                           scaled.height());
        p.drawImage(target, picture_);
        return;
    }
    if (loading_)
        return;
    const AvatarColors colors = avatarColors(avatarColorIndex(id_), brightnessOf(this));
    p.setPen(Qt::NoPen);
    p.setBrush(colors.background);
    p.drawEllipse(box);
    QFont f = font();
    f.setPixelSize(qMax(1, int(std::lround(diameter_ * 0.4))));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(colors.letter);
    p.drawText(box, Qt::AlignCenter, letter());
}

} // namespace kesh::ui
