/*
 * Shows one person of the call: the camera picture or, without one, the avatar, under a name line
 * and a muted mark, with a green ring while they speak. The setters compare with the stored state
 * and return early or do nothing when it is the same, so they can be called at every refresh.
 * Whether video_ is null decides which of picture and avatar is visible. The avatar is made only
 * when placeAvatar() first runs, while background and ring are painted by the tile itself beneath
 * its children.
 */
#include "src/ui/calls/gcall_tile.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "src/ui/calls/call_view_model.h"
#include "src/ui/calls/video_view.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/call_icons.h"

namespace kesh::ui::calls {

namespace {
const QColor kGcallTileColor{0x23, 0x26, 0x2B};
constexpr int kGcallTileMargin = 2;
constexpr int kGcallTileBorder = 3;
constexpr int kGcallTileRadius = 10;
constexpr int kGcallMutedSide = 16;
} // namespace

GcallTile::GcallTile(QString uid, QWidget* parent) : QWidget(parent), uid_(std::move(uid))
{
    setObjectName(QStringLiteral("gcall-tile-") + uid_);
    view_ = new VideoView(this);
    view_->setFit(VideoView::Fit::cover);
    // 10 - 3 = 7, the radius of the inner shape in paintEvent(), so the picture's corners follow
    // the ring.
    view_->setCornerRadius(kGcallTileRadius - kGcallTileBorder);
    view_->hide();
    nameLabel_ = new QLabel(this);
    nameLabel_->setObjectName(QStringLiteral("gcall-tile-name"));
    nameLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto* shadow = new QGraphicsDropShadowEffect(nameLabel_);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::black);
    nameLabel_->setGraphicsEffect(shadow);
    mutedMark_ = new QLabel(this);
    mutedMark_->setObjectName(QStringLiteral("gcall-tile-muted"));
    mutedMark_->setPixmap(callIcon(QStringLiteral("micOff"), QColor(255, 255, 255, 178), kGcallMutedSide, 2.0));
    mutedMark_->setFixedSize(kGcallMutedSide, kGcallMutedSide);
    mutedMark_->hide();
    for (QLabel* l : {nameLabel_, mutedMark_})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

VideoView* GcallTile::videoView() const { return video_ ? view_ : nullptr; }

void GcallTile::setPerson(const QString& name, const QString& face)
{
    // The avatar is part of the test so that a first call with an empty name and face still
    // creates one.
    if (name == name_ && face == face_ && avatar_)
        return;
    name_ = name;
    face_ = face;
    setAccessibleName(name);
    if (avatar_)
        avatar_->setIdentity(uid_, name_, face_);
    placeAvatar();
    placeMarks();
}

void GcallTile::setVideo(rtc::VideoRenderer* renderer, bool mirror)
{
    // The mirror setting is taken over only along with a different renderer.
    if (renderer == video_)
        return;
    video_ = renderer;
    view_->setRenderer(renderer);
    view_->setMirror(mirror);
    view_->setVisible(renderer != nullptr);
    if (avatar_)
        avatar_->setVisible(renderer == nullptr);
    placeMarks();
}

void GcallTile::setSpeaking(bool speaking)
{
    if (speaking_ != speaking) {
        speaking_ = speaking;
        update();
    }
}

void GcallTile::setMuted(bool muted)
{
    if (muted_ != muted) {
        muted_ = muted;
        mutedMark_->setVisible(muted);
    }
}

void GcallTile::setCompact(bool compact)
{
    if (compact_ != compact) {
        compact_ = compact;
        placeMarks();
    }
}

void GcallTile::resizeEvent(QResizeEvent*)
{
    const int inset = kGcallTileMargin + kGcallTileBorder;
    // 2 of margin and 3 of border stay uncovered, or the picture would hide the ring.
    view_->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    placeAvatar();
    placeMarks();
}

void GcallTile::placeMarks()
{
    const int inset = kGcallTileMargin + kGcallTileBorder + 6;
    QFont f = nameLabel_->font();
    f.setPixelSize(compact_ ? 11 : 13);
    nameLabel_->setFont(f);
    const int lineHeight = QFontMetrics(f).height();
    // Keeps room for the mark even when it is hidden, so muting doesn't shift or cut the name: a
    // tile 200 wide leaves 200 - 22 - 16 - 6 = 156.
    const int room = qMax(0, width() - 2 * inset - kGcallMutedSide - 6);
    // Cut from name_ and not from the label's text, so a tile that grows gets the full name back.
    nameLabel_->setText(QFontMetrics(f).elidedText(name_, Qt::ElideRight, room));
    nameLabel_->setGeometry(inset, height() - inset - lineHeight, room, lineHeight);
    mutedMark_->move(width() - inset - kGcallMutedSide, height() - inset - kGcallMutedSide);
    // An avatar made later lies above its older siblings, so the marks are lifted again.
    nameLabel_->raise();
    mutedMark_->raise();
}

void GcallTile::placeAvatar()
{
    // 42 % of the shorter side, between 28 and 88.
    const int side = qBound(28, int(qMin(width(), height()) * 0.42), 88);
    // The avatar gets its size when it is made, so another size means a new one, hidden at once if
    // video is showing.
    if (!avatar_ || side != avatarSide_) {
        delete avatar_;
        avatar_ = new Avatar(uid_, name_, face_, side, this);
        avatar_->setObjectName(QStringLiteral("gcall-tile-face"));
        avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatarSide_ = side;
        avatar_->setVisible(video_ == nullptr);
    }
    avatar_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

void GcallTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kGcallTileMargin, kGcallTileMargin, -kGcallTileMargin, -kGcallTileMargin);
    QPainterPath shape;
    shape.addRoundedRect(box, kGcallTileRadius, kGcallTileRadius);
    // The outer shape is filled first and the inner one over it, which leaves a ring 3 wide. When
    // nobody speaks here both have the same colour and no ring shows.
    p.fillPath(shape, speaking_ ? kGreen : kGcallTileColor);
    QPainterPath inner;
    const qreal b = kGcallTileBorder;
    inner.addRoundedRect(box.adjusted(b, b, -b, -b), kGcallTileRadius - b, kGcallTileRadius - b);
    p.fillPath(inner, kGcallTileColor);
}

} // namespace kesh::ui::calls
