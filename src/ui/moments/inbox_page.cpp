/*
 * Shows the inbox of likes, comments and other notes about posts and stories, page by page as the
 * user scrolls. load() fetches notes and merges them into InboxModel, whose last row is a footer
 * with the page's status; the delegate paints rows straight from the page's notes and turns clicks
 * into a profile or openRow(). Thumbnails come from InboxThumbs, one cache shared by the process:
 * painting a row asks for its thumbnail, which may start a request, and the answer emits
 * changed(), which repaints the list. Coroutines check after each wait that their object still
 * exists, and thumbnail requests also that the account is the same.
 */
#include "src/ui/moments/inbox_page.h"

#include <QFontMetricsF>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "src/api/biz_exception.h"
#include "src/api/moments/moments_client.h"
#include "src/api/stories/stories_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/moments/detail_page.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/post_actions.h"
#include "src/ui/moments/post_tile.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

namespace kesh::ui::moments {

using kesh::api::MomentNote;
using kesh::api::MomentPost;

namespace {

// Fits the thumbnail with 12 px above and below it: 12 + 60 + 12.
constexpr int kInboxRow = 84;
constexpr int kInboxFooter = 56;
constexpr int kInboxAvatar = 44;
constexpr int kThumb = 60;
// How close to the end, in pixels of scrolling, the next page starts loading.
constexpr int kInboxMoreDistance = 400;

// Gone (404) and hidden (403) are final; other failures are not kept.
bool isFinal(const kesh::api::BizException& e)
{
    return e.status() == 404 || e.status() == 403;
}

// Used for painting and for clicks, so the face that is drawn is also the area that opens the
// profile.
QRectF avatarBox(const QRect& r)
{
    return QRectF(r.left() + 12, r.top() + 12, kInboxAvatar, kInboxAvatar);
}

QRectF thumbBox(const QRect& r)
{
    return QRectF(r.right() - 12 - kThumb, r.top() + 12, kThumb, kThumb);
}

// Paints the notes and the footer and handles clicks on them. It reads the notes from the page by
// row number, so a row at or past their count is the footer.
class InboxDelegate : public QStyledItemDelegate {
public:
    InboxDelegate(QListView* view, MomentsInboxPage* page) : QStyledItemDelegate(view), view_(view), page_(page) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool footer = index.row() >= page_->notes().size();
        return {option.rect.width(), footer ? kInboxFooter : kInboxRow};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Tg& pal = tg(view_);
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, pal.paper);
        p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        QFont base = view_->font();
        if (index.row() >= page_->notes().size()) {
            base.setPixelSize(13);
            p->setFont(base);
            p->setPen(pal.textMuted);
            // footerText() is empty during a load, so the dots are chosen here.
            p->drawText(r, Qt::AlignCenter, page_->loading() ? QStringLiteral("…") : page_->footerText());
            p->restore();
            return;
        }
        const MomentNote& note = page_->notes()[index.row()];
        // Unread rows get a faint accent tint over the paper color, drawn first so that the rest
        // lies on top.
        if (!note.read) {
            QColor tint = pal.accent;
            tint.setAlphaF(0.06);
            p->fillRect(r, tint);
        }
        kesh::im::Moments& store = momentsStore();
        const QRectF avatar = avatarBox(r);
        const QString face = store.faceOf(note.actor);
        const QPixmap pic = face.isEmpty() ? QPixmap()
                                           : AvatarPictures::I().picture(face, qRound(kInboxAvatar * view_->devicePixelRatioF()));
        paintAvatar(*p, avatar, note.actor, store.nameOf(note.actor), pic.isNull() ? QImage() : pic.toImage(),
                    brightnessOf(view_));
        const QRectF thumb = thumbBox(r);
        const qreal x = avatar.right() + 12;
        // In a row 400 px wide starting at 0, the thumbnail starts at 399 - 12 - 60 = 327 and the
        // text at 12 + 44 + 12 = 68, which leaves 327 - 12 - 68 = 247 for the text.
        const qreal w = thumb.left() - 12 - x;
        QFont name = base;
        name.setPixelSize(15);
        name.setWeight(QFont::DemiBold);
        p->setFont(name);
        p->setPen(momentNameColor(brightnessOf(view_)));
        p->drawText(QRectF(x, r.top() + 10, w, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(name).elidedText(store.nameOf(note.actor), Qt::ElideRight, w));
        QFont text = base;
        text.setPixelSize(14);
        p->setFont(text);
        p->setPen(pal.textPrimary);
        qreal tx = x;
        // A like puts a heart 13 px wide before its text, which then starts 18 px further right.
        // The text's width below shrinks by the same 18, so its right edge stays where it was.
        if (note.kind == QLatin1String("like")) {
            QPainterPath heart;
            const QRectF h(x, r.top() + 38, 13, 12);
            heart.moveTo(h.center().x(), h.bottom());
            heart.cubicTo(h.left() - 2, h.center().y(), h.left() + 2, h.top() - 2, h.center().x(), h.top() + 3);
            heart.cubicTo(h.right() - 2, h.top() - 2, h.right() + 2, h.center().y(), h.center().x(), h.bottom());
            p->setPen(QPen(momentNameColor(brightnessOf(view_)), 1.4));
            p->drawPath(heart);
            p->setPen(pal.textPrimary);
            tx += 18;
        }
        p->drawText(QRectF(tx, r.top() + 32, x + w - tx, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(text).elidedText(kesh::im::noteSummary(note), Qt::ElideRight, x + w - tx));
        QFont time = base;
        time.setPixelSize(12);
        p->setFont(time);
        p->setPen(pal.textMuted);
        p->drawText(QRectF(x, r.top() + 54, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    kesh::im::momentTime(note.at.toLocalTime()));
        // The thumbnail of what the entry is about.
        const InboxThumb t = InboxThumbs::I().of(note);
        QPainterPath clip;
        clip.addRoundedRect(thumb, 2, 2);
        p->setClipPath(clip);
        QColor box = pal.hairline;
        box.setAlphaF(box.alphaF() * 0.5);
        p->fillRect(thumb, box);
        // The size is in device pixels: 60 px at a ratio of 2 asks for 120 by 120.
        const QPixmap px = t.state == InboxThumb::Picture
                               ? MomentPictures::I().picture(t.value, (thumb.size() * view_->devicePixelRatioF()).toSize())
                               : QPixmap();
        // A picture that is not there yet leaves the plain box. The words are for entries that are
        // gone and for posts without a picture, which show their first 40 characters.
        if (!px.isNull()) {
            p->drawPixmap(thumb, px, QRectF(px.rect()));
        } else if (t.state == InboxThumb::Gone || t.state == InboxThumb::Text) {
            QFont small = base;
            small.setPixelSize(11);
            p->setFont(small);
            p->setPen(pal.textMuted);
            p->drawText(thumb.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
                        t.state == InboxThumb::Gone ? kesh::t(QStringLiteral("momentInbox.deleted")) : t.value.left(40));
        }
        // The separator lies outside the thumbnail, so the clip has to end before it is drawn.
        p->setClipping(false);
        p->setPen(QPen(pal.hairline, 0.5));
        p->drawLine(QPointF(r.left() + 68, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
        p->restore();
    }

    // Acts on the release of the button. The footer takes no clicks, and a click off the avatar
    // opens what the note is about, wherever in the row it falls.
    bool editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        if (e->type() != QEvent::MouseButtonRelease || index.row() >= page_->notes().size())
            return false;
        const QPointF at = static_cast<QMouseEvent*>(e)->position();
        if (avatarBox(option.rect).contains(at))
            openProfile(page_, page_->notes()[index.row()].actor);
        else
            page_->openRow(index.row());
        return true;
    }

private:
    // The view is a child of the page and the delegate a child of the view, so plain pointers
    // suffice: the delegate does not outlive the page.
    QListView* view_;
    MomentsInboxPage* page_;
};

} // namespace

// Holds the function that opens a story, returned by reference so that it can be assigned. It is
// empty until then, which openRow() checks before calling it.
std::function<void(QWidget* context, QString storyID)>& openStoryHook()
{
    static std::function<void(QWidget*, QString)> hook;
    return hook;
}

InboxThumbs& InboxThumbs::I()
{
    static InboxThumbs thumbs;
    return thumbs;
}

// Called when an inbox page is made. Post thumbnails and passing failures are dropped and so asked
// for again, while story thumbnails stay for the same account. Requests under way stay in asking_,
// so they are not sent twice.
void InboxThumbs::opened()
{
    const QString account = myID();
    if (account != account_)
        clear();
    account_ = account;
    posts_.clear();
    missed_.clear();
}

void InboxThumbs::clear()
{
    posts_.clear();
    stories_.clear();
    missed_.clear();
    asking_.clear();
}

// Answers at once from the caches, else starts one request and returns an empty thumbnail. Known
// results are looked up first, then passing failures, and asking_ keeps repeated paints from
// sending the same request again.
InboxThumb InboxThumbs::of(const MomentNote& note)
{
    // The account can change without a new page being opened, so it is checked on each call;
    // results of the earlier account are dropped before the lookup.
    if (myID() != account_) {
        clear();
        account_ = myID();
    }
    QHash<QString, InboxThumb>& cache = note.aboutStory() ? stories_ : posts_;
    const auto it = cache.constFind(note.postID);
    if (it != cache.constEnd())
        return *it;
    // missed_ and asking_ hold posts and stories together, so the prefix keeps a post and a story
    // with the same ID apart.
    const QString key = (note.aboutStory() ? QStringLiteral("s:") : QStringLiteral("p:")) + note.postID;
    const auto missed = missed_.constFind(key);
    if (missed != missed_.constEnd())
        return *missed;
    if (!asking_.contains(key)) {
        // Marked before the fetch, because a QCoro task starts running at the call and removes the
        // mark itself when it finishes.
        asking_.insert(key);
        if (note.aboutStory()) {
            fetchStory(note.postID, account_);
        } else if (const std::optional<MomentPost> cached = momentsStore().cached(note.postID)) {
            // The store already has the post, so no request is made and the mark goes away again.
            // No changed() is needed, as the caller gets the result directly.
            asking_.remove(key);
            const std::optional<QString> pic = kesh::im::previewImage(*cached);
            posts_.insert(note.postID, pic ? InboxThumb{InboxThumb::Picture, *pic} : InboxThumb{InboxThumb::Text, cached->text});
            return posts_.value(note.postID);
        } else {
            fetchPost(note.postID, account_);
        }
    }
    return {};
}

// Loads a post and keeps its preview picture, or its text when it has none. The ID and the account
// are copies because the coroutine outlives the call, and the account tells later for whom the
// request was made.
QCoro::Task<> InboxThumbs::fetchPost(QString id, QString account)
{
    QPointer<InboxThumbs> self(this);
    std::optional<InboxThumb> out;
    try {
        auto loading = momentsEnv().biz().moments().moment(id);
        const MomentPost post = MomentPost::fromJson(co_await std::move(loading));
        // After a change of account the post must not enter the store, which would then serve
        // another user.
        if (self && self->account_ == account)
            momentsStore().remember({post});
        const std::optional<QString> pic = kesh::im::previewImage(post);
        out = pic ? InboxThumb{InboxThumb::Picture, *pic} : InboxThumb{InboxThumb::Text, post.text};
    } catch (const kesh::api::BizException& e) {
        // A final status such as 404 is kept as a result. With another status, say 500, out stays
        // empty and the failure goes to missed_ below.
        if (isFinal(e))
            out = InboxThumb{InboxThumb::Gone, {}};
    } catch (...) {
        logCaught(lcUiCaught(), "loading an inbox thumbnail");
    }
    // An answer for an earlier account is thrown away. The marks were cleared with the change, and
    // a mark under this key may now belong to a request of the new account, so it is left alone.
    if (!self || self->account_ != account)
        co_return;
    self->asking_.remove(QStringLiteral("p:") + id);
    // A passing failure shows as gone until the next opening asks again.
    if (out)
        self->posts_.insert(id, *out);
    else
        self->missed_.insert(QStringLiteral("p:") + id, InboxThumb{InboxThumb::Gone, {}});
    emit self->changed();
}

// Works like fetchPost(), but the result stays in stories_ when an inbox is opened again, while a
// passing failure in missed_ does not.
QCoro::Task<> InboxThumbs::fetchStory(QString id, QString account)
{
    QPointer<InboxThumbs> self(this);
    std::optional<InboxThumb> out;
    try {
        auto loading = momentsEnv().biz().stories().story(id);
        const kesh::api::Story story = co_await std::move(loading);
        // A reply without an ID counts as a story that is gone.
        out = story.id.isEmpty() ? InboxThumb{InboxThumb::Gone, {}} : InboxThumb{InboxThumb::Picture, story.media.preview()};
    } catch (const kesh::api::BizException& e) {
        if (isFinal(e))
            out = InboxThumb{InboxThumb::Gone, {}};
    } catch (...) {
        logCaught(lcUiCaught(), "loading an inbox thumbnail");
    }
    if (!self || self->account_ != account)
        co_return;
    self->asking_.remove(QStringLiteral("s:") + id);
    if (out)
        self->stories_.insert(id, *out);
    else
        self->missed_.insert(QStringLiteral("s:") + id, InboxThumb{InboxThumb::Gone, {}});
    emit self->changed();
}

// The extra row is the footer, so the model has at least one row even without notes.
int InboxModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(notes_.size() + 1);
}

QVariant InboxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= notes_.size())
        return {};
    return notes_[index.row()].id;
}

// Tells an appended page from a new list. Held a b and new a b c inserts row 2 before the footer,
// so the rows above stay as they are; new x a b differs at the start and resets the model.
void InboxModel::setNotes(QList<MomentNote> notes)
{
    const qsizetype before = notes_.size();
    // The size test must come first, since std::equal reads as many new notes as there are old
    // ones.
    const bool grows = notes.size() >= before && std::equal(notes_.begin(), notes_.end(), notes.begin(),
                                                            [](const MomentNote& a, const MomentNote& b) { return a.id == b.id; });
    if (grows && notes.size() > before) {
        beginInsertRows({}, int(before), int(notes.size() - 1));
        notes_ = std::move(notes);
        endInsertRows();
    } else if (!grows) {
        beginResetModel();
        notes_ = std::move(notes);
        endResetModel();
    }
    touchAll();
}

// Row 0 exists even in an empty inbox because of the footer. The footer is part of the range, as
// its text depends on the page's state and not on the model's data.
void InboxModel::touchAll()
{
    emit dataChanged(index(0), index(rowCount() - 1));
}

MomentsInboxPage::MomentsInboxPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moments-inbox"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("momentInbox.title")), this));
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("inbox-list"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setStyleSheet(QStringLiteral("QListView { background: %1; border: none; }").arg(tg(this).paper.name()));
    model_ = new InboxModel(view_);
    view_->setItemDelegate(new InboxDelegate(view_, this));
    view_->setModel(model_);
    col->addWidget(view_, 1);
    new home::PullRefresh(view_, [this] { return load(false); }, [] { return true; }, this);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Runs on every scroll step; load() itself turns away calls that come during a load, after
        // the end or without notes.
        QScrollBar* bar = view_->verticalScrollBar();
        if (std::max(0, bar->maximum() - bar->value()) < kInboxMoreDistance)
            load(true);
    });
    // InboxThumbs lives as long as the process, so the connection is tied to the page and ends
    // with it.
    connect(&InboxThumbs::I(), &InboxThumbs::changed, this, [this] { view_->viewport()->update(); });
    momentsStore().peopleTick.listen(this, [this](qint64) { view_->viewport()->update(); });
    // Comes before the first load, so that the rows it brings are painted with thumbnails asked
    // for anew.
    InboxThumbs::I().opened();
    load(false);
}

// The order decides: an error is shown before the empty text, so a failed first load does not
// claim that the inbox is empty. While more pages may follow, the footer stays blank.
QString MomentsInboxPage::footerText() const
{
    if (loading_)
        return {};
    if (error_)
        return *error_;
    if (model_->notes().isEmpty())
        return t(QStringLiteral("momentInbox.empty"));
    return ended_ ? t(QStringLiteral("app.moments.inboxPage.noMore")) : QString();
}

// Loads the first page again, or with more the page after the last held note. One load runs at a
// time and a second call returns without waiting for it. On failure the held notes stay and the
// footer shows the error.
QCoro::Task<> MomentsInboxPage::load(bool more)
{
    if (loading_ || (more && (ended_ || model_->notes().isEmpty())))
        co_return;
    QPointer<MomentsInboxPage> self(this);
    loading_ = true;
    model_->touchAll();
    // The cursor is the time of the last held note in milliseconds; the check above ensures that
    // there is one. The first page has an empty cursor.
    const QString cursor = more ? QString::number(model_->notes().last().at.toMSecsSinceEpoch()) : QString();
    try {
        auto loading = momentsEnv().biz().moments().momentsInbox(cursor, kPage);
        const QList<MomentNote> page = co_await std::move(loading);
        // The page can be closed during the request, so from here on members are reached through
        // self.
        if (!self)
            co_return;
        QList<MomentNote> next = more ? self->model_->notes() : QList<MomentNote>();
        QSet<QString> held;
        for (const MomentNote& n : next)
            held.insert(n.id);
        QSet<QString> actors;
        for (const MomentNote& n : page) {
            actors.insert(n.actor);
            // Notes already held are skipped, so pages that overlap do not show an entry twice.
            if (!held.contains(n.id))
                next.append(n);
        }
        // A page shorter than asked for is taken as the last one.
        self->ended_ = page.size() < kPage;
        self->error_.reset();
        // Cleared before setNotes(), so that the repaint and any scrolling it causes find the load
        // finished.
        self->loading_ = false;
        self->model_->setNotes(next);
        momentsStore().ensurePeople(actors);
        // The inbox counts as read only once its first page has arrived; a failed load or an older
        // page does not mark it.
        if (!more)
            momentsStore().markInboxRead();
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        self->error_ = errText(std::current_exception());
    }
    // Reached only after a failure, since the success path returns above. Clearing the flag lets a
    // pull or further scrolling try again.
    self->loading_ = false;
    self->model_->touchAll();
}

void MomentsInboxPage::openRow(int row)
{
    // The footer's row number equals the count of notes and is turned away here too.
    if (row < 0 || row >= model_->notes().size())
        return;
    const MomentNote note = model_->notes()[row];
    if (note.aboutStory()) {
        // Without a function to open stories, the user gets a short message instead.
        if (openStoryHook())
            openStoryHook()(this, note.postID);
        else
            toast(this, t(QStringLiteral("app.homePage.pageSoon")));
        return;
    }
    push(this, new MomentDetailPage(note.postID, std::nullopt));
}

} // namespace kesh::ui::moments
