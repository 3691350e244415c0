/*
 * Draws the rows of a moments list and turns mouse releases on them into actions. The model names
 * the kind of each row; sizeHint, paint and editorEvent branch on that kind, and for posts the
 * three meet in tileAt, whose cached layout gives the height, the drawing and the hit areas alike.
 * The open popup and the comment target live in the host, so taps write there and menuChanged
 * answers with an animation. Cover and footer are free functions that take their data as
 * arguments, and their drawing and tap halves must agree on the geometry.
 */
#include "src/ui/moments/feed_delegate.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/post_actions.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::moments {

using kesh::api::MomentPost;

namespace {

// The pill is 36 high and starts 6 below the row's top, which leaves 6 under it.
constexpr int kPillRow = 48;
constexpr int kLongPressMs = 500;

QString nameOf(const QString& id)
{
    return momentsStore().nameOf(id);
}

void paintPerson(QPainter& p, const QRectF& box, const QString& user, const QWidget* widget)
{
    const QString face = momentsStore().faceOf(user);
    const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
    // Asked for in device pixels, so a box 28 wide on a screen of ratio 2 asks for 56. Without a
    // picture a null image goes to paintAvatar, together with the id and the name.
    const QPixmap pic = face.isEmpty() ? QPixmap() : AvatarPictures::I().picture(face, qRound(box.width() * dpr));
    paintAvatar(p, box, user, nameOf(user), pic.isNull() ? QImage() : pic.toImage(), brightnessOf(widget));
}

QFont px(const QFont& base, int size, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(size);
    f.setWeight(weight);
    return f;
}

} // namespace

qreal coverHeight(qreal width)
{
    // A width of 400 gives 320; from 425 on the height stays at 340.
    return std::min<qreal>(width * 0.8, 340);
}

FeedDelegate::FeedDelegate(QListView* view, MomentsHost* host, FeedChrome chrome, QWidget* page)
    : QStyledItemDelegate(view), view_(view), host_(host), chrome_(std::move(chrome)), page_(page)
{
    anim_.setDuration(150);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    // One animation serves both popups, the one opening and the one closing, so each step repaints
    // up to two tiles.
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this] {
        if (open_)
            repaintPost(*open_);
        if (closing_)
            repaintPost(*closing_);
    });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        if (closing_) {
            // The id is copied before the reset because the last repaint, which draws the tile
            // without its popup, still needs it.
            const QString id = *closing_;
            closing_.reset();
            repaintPost(id);
        }
    });
    host_->openMenu.listen(this, [this](const std::optional<QString>&) { menuChanged(); });
    // Pictures arrive after the paint that asked for them. The signal is not matched to a row
    // here, so the whole viewport is repainted.
    connect(&MomentPictures::I(), &MomentPictures::ready, this, [this] {
        if (view_)
            view_->viewport()->update();
    });
    view->setStyleSheet(QStringLiteral("QListView { background: %1; border: none; }").arg(tg(view).paper.name()));
    connect(&AvatarPictures::I(), &AvatarPictures::ready, this, [this] {
        if (view_)
            view_->viewport()->update();
    });
}

FeedModel* FeedDelegate::model() const
{
    return view_ ? qobject_cast<FeedModel*>(view_->model()) : nullptr;
}

qreal FeedDelegate::width() const
{
    return view_ ? view_->viewport()->width() : 400;
}

void FeedDelegate::repaintPost(const QString& id)
{
    FeedModel* m = model();
    if (!m || !view_)
        return;
    const int row = m->rowOf(id);
    // A post that is not in the list has a negative row and needs no repaint.
    if (row >= 0)
        view_->viewport()->update(view_->visualRect(m->index(row)));
}

void FeedDelegate::menuChanged()
{
    const std::optional<QString> now = host_->openMenu.value();
    // Setting the same value again must not restart the animation.
    if (now == open_)
        return;
    // When the menu moves from post A to post B, A becomes closing_ and B open_. A quarter of the
    // way through, paint gives B a popup of 0.25 and A one of 0.75.
    closing_ = open_;
    open_ = now;
    anim_.stop();
    anim_.start();
}

// Returns the layout for a post row, made anew only when something it depends on has changed, and
// an empty one for a row without a post. Height, painting and hit testing all come through here,
// so a tap lands on what was drawn.
TileLayout FeedDelegate::tileAt(const QModelIndex& index) const
{
    FeedModel* m = model();
    const MomentPost* post = m ? m->postAt(index.row()) : nullptr;
    if (!post)
        return {};
    const int w = int(width());
    const Brightness b = brightnessOf(view_);
    const bool unfolded = unfolded_.contains(post->id);
    const int version = index.data(FeedModel::VersionRole).toInt();
    const auto it = layouts_.constFind(post->id);
    // A changed post, a resized view, a fold or a theme switch each make the stored layout stale.
    // Whatever else layoutTile comes to depend on has to join this comparison, or old tiles stay
    // on screen.
    if (it != layouts_.constEnd() && it->version == version && it->width == w && it->unfolded == unfolded &&
        it->brightness == b)
        return it->layout;
    TileInput in;
    in.post = post;
    in.me = myID();
    in.unfolded = unfolded;
    in.nameColor = momentNameColor(b);
    in.nameOf = nameOf;
    const TileLayout l = layoutTile(in, w, view_ ? view_->font() : QFont());
    // Only an id not yet stored can make the cache grow, so only then is it pruned: with 50 rows,
    // once 300 layouts are held. The iterator must not be used after removeIf.
    if (it == layouts_.constEnd() && layouts_.size() >= 2 * m->rowCount() + 200) {
        // Posts no longer listed leave; the listed ones keep their layouts.
        QSet<QString> listed;
        for (int row = 0; row < m->rowCount(); ++row)
            if (const MomentPost* p = m->postAt(row))
                listed.insert(p->id);
        layouts_.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); });
    }
    layouts_.insert(post->id, MadeTile{version, w, unfolded, b, l});
    return l;
}

// The branches follow the order of those in paintListFooter, so that each state gets the room its
// drawing needs. The 96 of the error state holds the message, from 8 to 44, and the retry area,
// from 48 to 80.
int listFooterHeight(const kesh::im::PostList* list)
{
    if (!list)
        return 0;
    if (list->loading())
        return 56;
    if (list->error() && list->posts().isEmpty())
        return 96;
    if (!list->loaded())
        return 0;
    if (list->posts().isEmpty())
        return 96;
    return 48;
}

int FeedDelegate::footerHeight() const
{
    FeedModel* m = model();
    return listFooterHeight(m ? m->list() : nullptr);
}

QSize FeedDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int w = int(width());
    switch (FeedModel::Kind(index.data(FeedModel::KindRole).toInt())) {
    // The extra 44 make room for the avatar, which reaches 22 below the cover, and for its ring of
    // 2 more.
    case FeedModel::CoverRow: return {w, int(coverHeight(w) + 44)};
    // Without unread messages the row stays in the model but has no height.
    case FeedModel::PillRow: return {w, chrome_.unread && chrome_.unread() > 0 ? kPillRow : 0};
    case FeedModel::PostRow: return {w, int(tileAt(index).height)};
    case FeedModel::FooterRow: return {w, footerHeight()};
    case FeedModel::RingsRow: {
        // This row is filled by a widget set on the index, which decides the height; until there
        // is one the row is collapsed. paint only lays the background under it.
        const QWidget* rings = view_->indexWidget(index);
        return {w, rings ? rings->sizeHint().height() : 0};
    }
    }
    return {w, 0};
}

void FeedDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRectF r = option.rect;
    p->fillRect(r, tg(view_).paper);
    switch (FeedModel::Kind(index.data(FeedModel::KindRole).toInt())) {
    case FeedModel::CoverRow: paintCover(*p, r); return;
    case FeedModel::PillRow: paintPill(*p, r); return;
    case FeedModel::FooterRow: paintFooter(*p, r); return;
    case FeedModel::RingsRow: return;
    case FeedModel::PostRow: break;
    }
    const MomentPost* post = model()->postAt(index.row());
    const TileLayout l = tileAt(index);
    TilePaint how;
    how.brightness = brightnessOf(view_);
    qreal popup = 0;
    // An open popup is drawn in full once the animation has stopped. A closing one counts only
    // while it runs and uses the reverse of the same value.
    if (open_ == post->id)
        popup = anim_.state() == QAbstractAnimation::Running ? anim_.currentValue().toReal() : 1.0;
    else if (closing_ == post->id && anim_.state() == QAbstractAnimation::Running)
        popup = 1.0 - anim_.currentValue().toReal();
    how.popup = popup;
    how.liked = post->likedBy(myID());
    const qreal dpr = view_ ? view_->devicePixelRatioF() : 1.0;
    // The tile asks in logical sizes and the store is asked in device pixels: 100 by 100 at a
    // ratio of 2 becomes 200 by 200.
    how.picture = [dpr](const QString& url, QSizeF size) {
        return MomentPictures::I().picture(url, (size * dpr).toSize());
    };
    how.pictureFailed = [](const QString& url) { return MomentPictures::I().failed(url); };
    const QWidget* widget = view_;
    how.avatar = [widget](QPainter& painter, const QRectF& box, const QString& user) {
        paintPerson(painter, box, user, widget);
    };
    p->save();
    p->setFont(view_ ? view_->font() : QFont());
    paintTile(*p, r, l, *post, how);
    p->setPen(QPen(tg(view_).hairline, 0.5));
    p->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    p->restore();
}

// Draws from the chrome's callbacks alone, and callbacks that are not set are skipped. tapCoverRow
// computes the avatar's box again with the same numbers, so a change to the geometry here has to
// be made there too.
void paintCoverRow(QPainter& p, const QRectF& r, const FeedChrome& chrome, const QWidget* widget)
{
    const Tg& pal = tg(widget);
    const qreal h = coverHeight(r.width());
    const QRectF area(r.left(), r.top(), r.width(), h);
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.fillRect(r, pal.paper);
    const QString url = chrome.coverUrl ? chrome.coverUrl() : QString();
    const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
    const QPixmap picture = url.isEmpty() ? QPixmap() : MomentPictures::I().picture(url, (area.size() * dpr).toSize());
    if (!picture.isNull()) {
        p.drawPixmap(area, picture, QRectF(picture.rect()));
    } else {
        QLinearGradient g(area.topLeft(), area.bottomLeft());
        g.setColorAt(0, QColor(0x2B, 0x32, 0x3F));
        g.setColorAt(1, QColor(0x12, 0x15, 0x1C));
        p.fillRect(area, g);
        // The hint appears only when there is no cover and a tap would do something. A cover whose
        // picture has not come yet shows just the gradient.
        if (url.isEmpty() && chrome.onCoverTap) {
            p.setFont(px(widget ? widget->font() : QFont(), 14));
            p.setPen(QColor(255, 255, 255, 170));
            p.drawText(area, Qt::AlignCenter, t(QStringLiteral("moments.tapCover")));
        }
    }
    const QString user = chrome.coverUser ? chrome.coverUser() : QString();
    // 46 of the 68 pixels lie over the cover and 22 hang below it.
    const QRectF avatar(r.right() - 16 - 68, r.top() + h - 46, 68, 68);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.paper);
    p.drawEllipse(avatar.adjusted(-2, -2, 2, 2));
    paintPerson(p, avatar, user, widget);
    QFont f = px(widget ? widget->font() : QFont(), 17, QFont::DemiBold);
    p.setFont(f);
    const QString name = nameOf(user);
    // The name ends 12 before the avatar: in a row 400 wide the avatar starts at 316 and the name
    // runs from 16 to 304.
    const QRectF nameBox(r.left() + 16, r.top() + h - 46, avatar.left() - 12 - r.left() - 16, 30);
    // A dark copy one pixel lower keeps the white name readable on a bright picture.
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(nameBox.translated(0, 1), Qt::AlignRight | Qt::AlignVCenter, name);
    p.setPen(Qt::white);
    p.drawText(nameBox, Qt::AlignRight | Qt::AlignVCenter, name);
    p.restore();
}

void FeedDelegate::paintCover(QPainter& p, const QRectF& r) const
{
    paintCoverRow(p, r, chrome_, view_);
}

// The point is relative to the row's top left corner. The avatar is tested first because it
// overlaps the cover; a tap on it never counts as a cover tap, even when no avatar callback is
// set. Below the cover and beside the avatar nothing happens.
void tapCoverRow(const FeedChrome& chrome, const QSizeF& row, QPointF at)
{
    const qreal h = coverHeight(row.width());
    const QRectF avatar(row.width() - 16 - 68, h - 46, 68, 68);
    if (avatar.contains(at)) {
        if (chrome.onAvatarTap)
            chrome.onAvatarTap();
    } else if (at.y() < h && chrome.onCoverTap) {
        chrome.onCoverTap();
    }
}

// Serves both the drawing and the hit test, so the area that reacts is the pill as painted. The
// width follows the text: an advance of 100 gives 158, centred in the row.
QRectF FeedDelegate::pillRect(const QRectF& row) const
{
    const qint64 n = chrome_.unread ? chrome_.unread() : 0;
    const QFont f = px(view_ ? view_->font() : QFont(), 14);
    const QString text = t(QStringLiteral("moments.newMessages"), {{QStringLiteral("n"), QString::number(n)}});
    const qreal w = 8 + 28 + 8 + QFontMetricsF(f).horizontalAdvance(text) + 14;
    return QRectF(row.center().x() - w / 2, row.top() + 6, w, 36);
}

void FeedDelegate::paintPill(QPainter& p, const QRectF& r) const
{
    const qint64 n = chrome_.unread ? chrome_.unread() : 0;
    // The count may have dropped to zero since the row was measured, and a collapsed row has no
    // room to draw in.
    if (n < 1 || r.height() < 1)
        return;
    const QRectF pill = pillRect(r);
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x3A, 0x3C));
    p.drawRoundedRect(pill, 6, 6);
    const QRectF face(pill.left() + 6, pill.center().y() - 14, 28, 28);
    const std::optional<QString> actor = chrome_.latestActor ? chrome_.latestActor() : std::nullopt;
    if (actor) {
        paintPerson(p, face, *actor, view_);
    } else {
        // A bell.
        p.setPen(QPen(Qt::white, 1.6));
        p.setBrush(Qt::NoBrush);
        const QRectF bell = face.adjusted(7, 6, -7, -8);
        QPainterPath path;
        path.moveTo(bell.left(), bell.bottom());
        path.quadTo(bell.left() + 2, bell.top() - 2, bell.center().x(), bell.top());
        path.quadTo(bell.right() - 2, bell.top() - 2, bell.right(), bell.bottom());
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(bell.center().x() - 2, bell.bottom() + 3), QPointF(bell.center().x() + 2, bell.bottom() + 3));
    }
    p.setFont(px(view_ ? view_->font() : QFont(), 14));
    p.setPen(Qt::white);
    p.drawText(QRectF(face.right() + 8, pill.top(), pill.right() - face.right() - 8, pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, t(QStringLiteral("moments.newMessages"), {{QStringLiteral("n"), QString::number(n)}}));
    p.restore();
}

// Relative to the row passed in: painting gives the row's place in the view, tapping a row at the
// origin.
QRectF FeedDelegate::retryRect(const QRectF& row)
{
    return QRectF(row.center().x() - 60, row.top() + 48, 120, 32);
}

void paintListFooter(QPainter& p, const QRectF& r, const kesh::im::PostList* list, const QString& emptyText, const QWidget* widget)
{
    if (!list || r.height() < 1)
        return;
    const Tg& pal = tg(widget);
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setFont(px(widget ? widget->font() : QFont(), 14));
    p.setPen(pal.textMuted);
    if (list->loading()) {
        p.setPen(QPen(pal.textMuted, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree: the arc starts at 60 degrees and runs 280
        // clockwise, leaving a gap of 80.
        p.drawArc(QRectF(r.center().x() - 11, r.center().y() - 11, 22, 22), 60 * 16, -280 * 16);
    } else if (list->error() && list->posts().isEmpty()) {
        p.drawText(QRectF(r.left() + 16, r.top() + 8, r.width() - 32, 36), Qt::AlignCenter, *list->error());
        p.setPen(pal.accent);
        p.drawText(FeedDelegate::retryRect(r), Qt::AlignCenter, t(QStringLiteral("common.retry")));
    } else if (!list->loaded()) {
    } else if (list->posts().isEmpty()) {
        p.drawText(r, Qt::AlignCenter,
                   emptyText.isEmpty() ? t(QStringLiteral("app.moments.widgets.emptyDefault")) : emptyText);
    } else if (!list->next()) {
        // Shown only when no further page is left; while there is one, the row keeps its height
        // and stays blank. An error with posts already listed is not drawn in the footer either.
        p.drawText(r, Qt::AlignCenter, t(QStringLiteral("app.moments.widgets.noMore")));
    }
    p.restore();
}

void FeedDelegate::paintFooter(QPainter& p, const QRectF& r) const
{
    FeedModel* m = model();
    paintListFooter(p, r, m ? m->list() : nullptr, chrome_.emptyText, view_);
}

void tapListFooter(kesh::im::PostList* list, const QSizeF& row, QPointF at)
{
    // The point is relative to the row, so the area is computed for a row that starts at 0, 0.
    if (list && list->error() && list->posts().isEmpty() && FeedDelegate::retryRect(QRectF(QPointF(0, 0), row)).contains(at))
        list->refresh();
}

void FeedDelegate::tapPost(const QModelIndex& index, QPointF at, bool longPress)
{
    FeedModel* m = model();
    const MomentPost* shown = m ? m->postAt(index.row()) : nullptr;
    if (!shown || !host_)
        return;
    // A copy of the latest state is used for the actions, because they can change the list while
    // they run and the pointer from the model need not outlive that.
    const MomentPost post = latestOf(*shown);
    const TileLayout l = tileAt(index);
    const bool popupOpen = host_->openMenu.value() == post.id;
    const TileHit hit = l.hitAt(at, popupOpen);
    QWidget* page = page_;
    switch (hit.kind) {
    case TileHit::Profile: openProfile(page, hit.user.isEmpty() ? post.author : hit.user); return;
    case TileHit::FoldLink:
        // The changed flag makes tileAt discard the stored layout, and sizeHintChanged has the
        // view ask for the new height.
        if (unfolded_.contains(post.id))
            unfolded_.remove(post.id);
        else
            unfolded_.insert(post.id);
        emit sizeHintChanged(index);
        return;
    case TileHit::Media: openMedia(page, post.media, hit.index); return;
    case TileHit::Delete: deletePost(page, post); return;
    case TileHit::Dots:
        // The host holds one id, so opening this menu closes that of another post, and a second
        // tap on the dots closes this one.
        host_->openMenu.set(popupOpen ? std::nullopt : std::optional<QString>(post.id));
        return;
    case TileHit::Like:
        host_->openMenu.set(std::nullopt);
        toggleLike(page, post);
        return;
    case TileHit::Comment:
        host_->openMenu.set(std::nullopt);
        // A target without a comment addresses the post itself; with one it is a reply to that
        // comment.
        host_->target.set(CommentTarget{post, std::nullopt});
        return;
    case TileHit::CommentLine: {
        // The index comes from the layout, which was made from the model's post, so it is checked
        // and used against that post. The latest copy may hold a different list of comments.
        if (hit.index < 0 || hit.index >= shown->comments.size())
            return;
        const kesh::api::MomentComment c = shown->comments[hit.index];
        const QString me = myID();
        if (longPress) {
            // A long press deletes where the user may and the comment is not pending; otherwise it
            // copies the text. An empty own id is passed as no user.
            if (kesh::api::canDeleteComment(post, c, me.isEmpty() ? std::nullopt : std::optional<QString>(me)) &&
                !isPending(c)) {
                deleteComment(page, post, c);
            } else {
                QApplication::clipboard()->setText(c.text);
                toast(page, t(QStringLiteral("common.copied")));
            }
            return;
        }
        if (isPending(c))
            return;
        // A short tap on one's own comment goes to deletion, on someone else's it starts a reply.
        if (c.user == me)
            deleteComment(page, post, c);
        else
            host_->target.set(CommentTarget{post, c});
        return;
    }
    case TileHit::Text:
        // A short tap on the text does nothing of its own and falls through to the dismissal
        // below.
        if (longPress) {
            QApplication::clipboard()->setText(post.text);
            toast(page, t(QStringLiteral("common.copied")));
            return;
        }
        break;
    case TileHit::Visibility:
    case TileHit::None: break;
    }
    // A tap on no control puts away the menu and, if a comment was being addressed, the target
    // along with the keyboard focus.
    host_->openMenu.set(std::nullopt);
    if (host_->target.value()) {
        host_->target.set(std::nullopt);
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
    }
}

bool FeedDelegate::editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonRelease)
        return false;
    auto* me = static_cast<QMouseEvent*>(e);
    const QPoint pos = me->position().toPoint();
    if (e->type() == QEvent::MouseButtonPress) {
        // The press only starts the clock; actions wait for the release, when it is known how long
        // the button was held.
        pressed_.start();
        pressAt_ = pos;
        return true;
    }
    // A right click counts as a long press at once; any other button has to be held for at least
    // 500 ms.
    const bool longPress = me->button() == Qt::RightButton || (pressed_.isValid() && pressed_.elapsed() >= kLongPressMs);
    // Layouts and areas are measured from the row's corner: a release at y 420 in a row that
    // starts at 300 is tested at 120.
    const QPointF at = QPointF(pos) - option.rect.topLeft();
    switch (FeedModel::Kind(index.data(FeedModel::KindRole).toInt())) {
    case FeedModel::CoverRow: tapCoverRow(chrome_, option.rect.size(), at); return true;
    case FeedModel::PillRow:
        if (pillRect(QRectF(QPointF(0, 0), option.rect.size())).contains(at) && chrome_.onPill)
            chrome_.onPill();
        return true;
    case FeedModel::FooterRow: {
        FeedModel* m = model();
        tapListFooter(m ? m->list() : nullptr, option.rect.size(), at);
        return true;
    }
    case FeedModel::PostRow: tapPost(index, at, longPress); return true;
    case FeedModel::RingsRow: return false;
    }
    return false;
}

bool FeedDelegate::helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    FeedModel* m = model();
    const MomentPost* post = m ? m->postAt(index.row()) : nullptr;
    if (!post || e->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(e, view, option, index);
    const TileLayout l = tileAt(index);
    const QPointF at = QPointF(e->pos()) - option.rect.topLeft();
    // The popup is treated as closed here, so an open menu plays no part in finding the visibility
    // mark. A post without visibility data shows no tip.
    if (post->visibility && l.hitAt(at, false).kind == TileHit::Visibility) {
        QToolTip::showText(e->globalPos(), kesh::im::visibilitySummary(*post->visibility, momentsStore().tags.value(), nameOf), view);
        return true;
    }
    // Takes down a tip left over from another spot, and the event counts as handled.
    QToolTip::hideText();
    return true;
}

} // namespace kesh::ui::moments
