/*
 * Shows one collection of notes with its owner's editing controls, draws a strip of a user's
 * collections that opens such pages, and runs a sheet in which a collection is picked or a new one
 * named. On the page, load fills the members and rebuild draws a whole new body from them; moving,
 * renaming and removing change the members and then call rebuild again. A move is shown first and
 * sent afterwards, while the other edits wait for the server's answer. The page and shelf
 * coroutines can outlast their widget, so they hold a QPointer to it and test it after waiting,
 * before they touch members.
 */
#include "src/ui/feed/collection_page.h"

#include "src/api/square/square_client.h"
#include "src/feed/feed_helpers.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/square/coll_order.h"
#include "src/theme/tg.h"
#include "src/ui/feed/note_detail_page.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kesh::ui::feed {

namespace {

using kesh::api::MomentPost;
using kesh::ui::moments::momentsEnv;
using kesh::ui::moments::momentsStore;

// Shared by the rename prompt and the sheet's name field, so both ways of naming a collection keep
// the same limit.
constexpr int kCollNameMax = 20;

// Colour and size are fixed when the label is made; a theme change reaches the page's labels only
// when rebuild makes new ones.
QLabel* collLabel(const QString& text, int px, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QString collCount(qint64 n)
{
    return t(QStringLiteral("feed.coll.count"), {{QStringLiteral("n"), QString::number(n)}});
}

// A picture of a note or collection cover: the picture cropped to fill, or
// the accent colour at 10 % without one; a white triangle marks a video.
class CollThumb : public QWidget {
public:
    // The url is fixed for the widget's life; a different picture needs a new CollThumb, which
    // rebuild makes anyway.
    CollThumb(QString url, bool video, QSize size, QWidget* parent) : QWidget(parent), url_(std::move(url)), video_(video)
    {
        setFixedSize(size);
        connect(&kesh::ui::moments::MomentPictures::I(), &kesh::ui::moments::MomentPictures::ready, this,
                [this](const QString& url) {
                    // The ready signal comes from one shared object for whatever picture has
                    // arrived, so other urls are filtered out to avoid needless repaints.
                    if (url == url_)
                        update();
                });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        // Set before anything is painted, so the tint and the picture both get the rounded
        // corners.
        p.setClipPath(clip);
        QColor tint = tg(this).accent;
        tint.setAlphaF(0.1);
        // Painted first and under the picture, so it also serves as the placeholder while
        // picture() still returns a null pixmap; the ready signal then triggers the repaint.
        p.fillRect(rect(), tint);
        if (!url_.isEmpty()) {
            // Asks for the size in device pixels to stay sharp on dense screens: a 56 x 56 thumb
            // at ratio 2 requests 112 x 112, then is drawn back into the 56 x 56 rect.
            const QPixmap pic =
                kesh::ui::moments::MomentPictures::I().picture(url_, (QSizeF(size()) * devicePixelRatioF()).toSize());
            if (!pic.isNull())
                p.drawPixmap(rect(), pic);
        }
        if (video_) {
            const QPointF c = QRectF(rect()).center();
            // Offsets from the centre: in a 56 x 56 thumb the centre is (28, 28), giving the
            // points (22, 20), (22, 36) and (36, 28).
            const QPointF tri[] = {c + QPointF(-6, -8), c + QPointF(-6, 8), c + QPointF(8, 0)};
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPolygon(tri, 3);
        }
    }

private:
    QString url_;
    bool video_;
};

// Sends the full order of a collection and drops the reply; a failure leaves as an exception for
// the awaiting caller. The arguments are taken by value because the coroutine may still be running
// after the caller's own copies are gone.
QCoro::Task<> putCollOrder(QString id, QStringList items)
{
    QCoro::Task<QJsonObject> putting = momentsEnv().biz().square().putCollection(std::move(id), std::move(items));
    co_await std::move(putting);
}

} // namespace

// ref.index goes into the text as it comes, without the + 1 that rebuild applies to its own
// zero-based row numbers.
QString collLine(const kesh::api::CollRef& ref)
{
    return t(QStringLiteral("feed.coll.line"), {{QStringLiteral("name"), ref.name},
                                                 {QStringLiteral("i"), QString::number(ref.index)},
                                                 {QStringLiteral("n"), QString::number(ref.total)}});
}

// Builds only the frame: a header with the generic title, and a status label and scroll area that
// share the same space and are shown in turn by rebuild. The content comes later from load, which
// is started here and not waited for.
CollectionPage::CollectionPage(QString id, QWidget* parent) : QWidget(parent), id_(std::move(id))
{
    setObjectName(QStringLiteral("collection-page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new PageHeader(t(QStringLiteral("feed.coll.section")), this);
    col->addWidget(header_);
    status_ = collLabel(t(QStringLiteral("common.loading")), 14, tg(this).textSecondary, this);
    status_->setObjectName(QStringLiteral("coll-status"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    col->addWidget(status_, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->hide();
    col->addWidget(scroll_, 1);
    momentsStore().peopleTick.listen(this, [this](const auto&) {
        // Several ticks in one pass of the event loop lead to a single rebuild: the first sets
        // rebuildSoon_ and later ones are skipped until the timer has run. Ticks during loading
        // are ignored because load ends with a rebuild of its own.
        if (!loading_ && !error_ && !rebuildSoon_) {
            rebuildSoon_ = true;
            // With the page as the timer's context, the call is dropped if the page is destroyed
            // first.
            QTimer::singleShot(0, this, [this] {
                rebuildSoon_ = false;
                rebuild();
            });
        }
    });
    load();
}

// An unknown owner never counts as mine, even if myID() were empty too; without the first test two
// empty strings would match and show the editing buttons.
bool CollectionPage::mine() const
{
    return !owner_.isEmpty() && owner_ == kesh::ui::moments::myID();
}

QStringList CollectionPage::order() const
{
    QStringList ids;
    for (const MomentPost& p : notes_)
        ids << p.id;
    return ids;
}

// Fetches the collection, then the owner's details, and only then fills the members, so the first
// drawing already has what it needs. An exception from either wait puts its text in error_, and
// the page then shows that text instead of the list. Called once, from the constructor.
QCoro::Task<> CollectionPage::load()
{
    QPointer<CollectionPage> self(this);
    try {
        auto fetching = momentsEnv().biz().square().collection(id_);
        const QJsonObject reply = co_await std::move(fetching);
        const kesh::im::PostPage page = kesh::im::readPostPage(reply);
        // Everything up to the self test works on locals and the shared store, since the page may
        // be gone after either wait.
        momentsStore().remember(page.posts);
        const QString owner = reply.value("owner").isString() ? reply.value("owner").toString() : QString();
        if (!owner.isEmpty()) {
            auto people = momentsStore().ensurePeople({owner});
            co_await std::move(people);
        }
        if (!self)
            co_return;
        name_ = reply.value("name").isString() ? reply.value("name").toString() : QString();
        owner_ = owner;
        notes_ = page.posts;
        loading_ = false;
        const QStringList ids = order();
        // Made only after a successful load, with the loaded order as its starting point, so
        // order_ stays null until then and its users test for that. The page is its parent. The
        // send lambda copies the id instead of capturing the page.
        order_ = new kesh::square::CollOrder(
            ids, [id = id_](QStringList items) { return putCollOrder(id, std::move(items)); },
            [this](const QStringList& accepted, std::exception_ptr failure) {
                // A reorder that failed puts the notes back into the accepted order before the
                // message is shown, undoing what move had already displayed.
                showOrder(accepted);
                toast(this, errText(failure));
            },
            this);
    } catch (...) {
        if (!self)
            co_return;
        error_ = errText(std::current_exception());
        loading_ = false;
    }
    // Reached on success and on failure alike; rebuild chooses between the list and the error text
    // from loading_ and error_.
    rebuild();
}

// Rearranges notes_ to follow ids and redraws. An id without a matching note is skipped, and a
// note not named in ids is dropped: notes a, b, c with ids c, a become c, a. Callers must
// therefore pass every id they want to keep.
void CollectionPage::showOrder(const QStringList& ids)
{
    QList<MomentPost> ordered;
    for (const QString& id : ids)
        for (const MomentPost& p : std::as_const(notes_))
            if (p.id == id)
                ordered << p;
    notes_ = ordered;
    rebuild();
}

// Moves the note at index by step places, -1 for up and +1 for down. With notes a, b, c, move(2,
// -1) should show and send a, c, b. It does nothing before loading has succeeded or on someone
// else's collection.
void CollectionPage::move(int index, int step)
{
    if (!order_ || !mine())
        return;
    const QStringList before = order();
    const QStringList after = kesh::feed::moveItem(before, index, step);
    // An unchanged order is neither redrawn nor sent.
    if (after == before)
        return;
    // Drawn before the request so the row moves at once; if sending fails, the callback given to
    // order_ in load restores the accepted order.
    showOrder(after);
    order_->want(after);
}

// Redraws the page from the members. While loading or after a failed load it only sets the title
// and the status label; otherwise it builds a new body, swaps it in and keeps the scroll position.
// Since every row is made anew, the row indexes captured by the buttons match notes_.
void CollectionPage::rebuild()
{
    header_->setTitle(name_.isEmpty() ? t(QStringLiteral("feed.coll.section")) : name_);
    status_->setVisible(loading_ || error_);
    scroll_->setVisible(!loading_ && !error_);
    if (error_)
        status_->setText(*error_);
    if (loading_ || error_)
        return;
    const Tg& c = tg(this);
    auto* body = new QWidget;
    {
        QPalette pal = body->palette();
        pal.setColor(QPalette::Window, c.paper);
        body->setPalette(pal);
        body->setAutoFillBackground(true);
    }
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(16, 12, 16, 12);
    list->setSpacing(10);

    auto* ownerRow = new QPushButton(body);
    ownerRow->setObjectName(QStringLiteral("coll-owner"));
    ownerRow->setFlat(true);
    auto* ownerLine = new QHBoxLayout(ownerRow);
    ownerLine->setContentsMargins(0, 0, 0, 0);
    auto* face = new Avatar(owner_, momentsStore().nameOf(owner_), momentsStore().faceOf(owner_), 32, ownerRow);
    // The avatar and labels lie on top of the button; letting mouse events pass through them makes
    // the whole row clickable.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    ownerLine->addWidget(face);
    QLabel* ownerName = collLabel(momentsStore().nameOf(owner_), 15, c.textPrimary, ownerRow);
    ownerName->setAttribute(Qt::WA_TransparentForMouseEvents);
    ownerLine->addWidget(ownerName, 1);
    QLabel* count = collLabel(collCount(notes_.size()), 13, c.textSecondary, ownerRow);
    count->setObjectName(QStringLiteral("coll-count"));
    count->setAttribute(Qt::WA_TransparentForMouseEvents);
    ownerLine->addWidget(count);
    ownerRow->setMinimumHeight(44);
    connect(ownerRow, &QPushButton::clicked, this, [this] {
        // openProfile may be unset, in which case a click does nothing.
        if (const auto& open = momentsEnv().openProfile)
            open(this, owner_);
    });
    list->addWidget(ownerRow);

    if (notes_.isEmpty()) {
        QLabel* empty = collLabel(t(QStringLiteral("feed.coll.empty")), 14, c.textSecondary, body);
        empty->setObjectName(QStringLiteral("coll-empty"));
        empty->setAlignment(Qt::AlignCenter);
        list->addWidget(empty);
    }
    const bool own = mine();
    for (int i = 0; i < notes_.size(); ++i) {
        const MomentPost& post = notes_.at(i);
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("coll-note-") + post.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const kesh::api::MomentMedia* media = post.media.isEmpty() ? nullptr : &post.media.first();
        const bool video = media && media->type == QLatin1String("video");
        // A video shows its still picture, since its url is not an image; a note without media
        // passes an empty url and gets the plain tint.
        line->addWidget(new CollThumb(media ? (video ? media->thumb : media->url) : QString(), video, QSize(56, 56), row));
        // Falls back from title to text to a fixed word. simplified() then turns line breaks and
        // runs of spaces into single spaces, so the first note might read "1. Day one".
        QString caption = !post.title.isEmpty() ? post.title : !post.text.isEmpty() ? post.text : t(QStringLiteral("feed.video"));
        caption = QString::number(i + 1) + QStringLiteral(". ") + caption.simplified();
        auto* open = new QPushButton(row);
        open->setObjectName(QStringLiteral("coll-open-") + post.id);
        open->setFlat(true);
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* openLine = new QVBoxLayout(open);
        openLine->setContentsMargins(4, 0, 4, 0);
        QLabel* title = collLabel(caption, 15, c.textPrimary, open);
        title->setObjectName(QStringLiteral("coll-title-") + post.id);
        title->setWordWrap(true);
        // Limits the wrapped title to two lines: a line spacing of 18 gives 38 pixels, and further
        // text is cut off.
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        openLine->addWidget(title);
        open->setMinimumHeight(56);
        // Captures a copy of the note, because notes_ can be replaced while the button still
        // exists.
        connect(open, &QPushButton::clicked, this, [this, post] { openNote(this, post, std::nullopt); });
        line->addWidget(open, 1);
        if (own) {
            // Captures by reference, which holds only because it is called within this pass of the
            // loop; the connections below capture their values by copy.
            const auto button = [&](const QString& icon, const QString& name, const QString& tip, bool enabled,
                                    const QColor& color) {
                auto* b = new QToolButton(row);
                b->setIcon(lineIcon(icon, color, 20));
                b->setIconSize(QSize(20, 20));
                b->setAccessibleName(tip);
                b->setObjectName(name + post.id);
                b->setToolTip(tip);
                b->setAutoRaise(true);
                b->setEnabled(enabled);
                line->addWidget(b);
                return b;
            };
            // Disabled at the ends: of three notes, the first (i = 0) has no up, and the last (i =
            // 2) has no down because 3 < 3 is false.
            QToolButton* up = button(QStringLiteral("arrowUp"), QStringLiteral("coll-up-"), t(QStringLiteral("feed.coll.up")), i > 0,
                                     c.textPrimary);
            QToolButton* down = button(QStringLiteral("arrowDown"), QStringLiteral("coll-down-"), t(QStringLiteral("feed.coll.down")),
                                       i + 1 < notes_.size(), c.textPrimary);
            QToolButton* remove = button(QStringLiteral("close"), QStringLiteral("coll-remove-"), t(QStringLiteral("feed.coll.remove")),
                                         true, c.negative);
            connect(up, &QToolButton::clicked, this, [this, i] { move(i, -1); });
            connect(down, &QToolButton::clicked, this, [this, i] { move(i, +1); });
            // Removal goes by id, not index, because the order can change while the confirmation
            // is open.
            connect(remove, &QToolButton::clicked, this, [this, id = post.id] { removeNote(id); });
        }
        list->addWidget(row);
    }
    if (own) {
        auto* rule = new QFrame(body);
        rule->setFrameShape(QFrame::HLine);
        list->addWidget(rule);
        auto* renameButton = new QPushButton(t(QStringLiteral("feed.coll.rename")), body);
        renameButton->setObjectName(QStringLiteral("coll-rename"));
        renameButton->setFlat(true);
        connect(renameButton, &QPushButton::clicked, this, [this] { rename(); });
        auto* deleteButton = new QPushButton(t(QStringLiteral("feed.coll.delete")), body);
        deleteButton->setObjectName(QStringLiteral("coll-delete"));
        deleteButton->setFlat(true);
        deleteButton->setStyleSheet(QStringLiteral("color:%1;text-align:left;").arg(c.negative.name()));
        renameButton->setStyleSheet(QStringLiteral("text-align:left;"));
        connect(deleteButton, &QPushButton::clicked, this, [this] { deleteIt(); });
        list->addWidget(renameButton);
        list->addWidget(deleteButton);
    }
    list->addStretch(1);
    // Read before the swap, because setWidget puts the scroll bars back to zero.
    const int at = scroll_->widget() ? scroll_->verticalScrollBar()->value() : 0;
    // Taken out first because setWidget would delete the old body on the spot. A rebuild can start
    // from a click on a button inside that body, as with the arrows, so it must live until control
    // is back in the event loop.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    scroll_->setWidget(body);
    scroll_->verticalScrollBar()->setValue(at);
}

// Asks for a new name and shows it only after the server has accepted it. A cancelled, blank or
// unchanged answer sends nothing.
QCoro::Task<> CollectionPage::rename()
{
    QPointer<CollectionPage> self(this);
    QCoro::Task<std::optional<QString>> asking =
        prompt(this, t(QStringLiteral("feed.coll.rename")), kCollNameMax, {.hint = {}, .initial = name_});
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer)
        co_return;
    const QString wanted = answer->trimmed();
    if (wanted.isEmpty() || wanted == name_)
        co_return;
    try {
        // The nullopt stands where putCollOrder passes the list of notes, so this request carries
        // a name and no order.
        auto putting = momentsEnv().biz().square().putCollection(id_, std::nullopt, wanted);
        const QJsonObject reply = co_await std::move(putting);
        if (!self)
            co_return;
        // The name in the reply wins over the typed one; the typed one is used only when the reply
        // has no string there.
        name_ = reply.value("name").isString() ? reply.value("name").toString() : wanted;
        rebuild();
    } catch (...) {
        if (self)
            toast(this, errText(std::current_exception()));
    }
}

// Takes a note out after confirmation. Unlike move, it leaves the list alone until the server has
// agreed, so a failure needs only a message and nothing has to be put back.
QCoro::Task<> CollectionPage::removeNote(QString noteId)
{
    QPointer<CollectionPage> self(this);
    QCoro::Task<bool> asking = confirm(this, t(QStringLiteral("feed.coll.remove")),
                                       {.body = t(QStringLiteral("feed.coll.removeMsg")), .danger = true,
                                        .ok = t(QStringLiteral("feed.coll.remove"))});
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    try {
        auto removing = momentsEnv().biz().square().removeFromCollection(id_, noteId);
        co_await std::move(removing);
        if (!self)
            co_return;
        notes_.erase(std::remove_if(notes_.begin(), notes_.end(), [&](const MomentPost& p) { return p.id == noteId; }),
                     notes_.end());
        // order_ keeps its own idea of the order, so it has to be told about the removal as well
        // as notes_.
        if (order_)
            order_->forget(noteId);
        rebuild();
    } catch (...) {
        if (self)
            toast(this, errText(std::current_exception()));
    }
}

QCoro::Task<> CollectionPage::deleteIt()
{
    QPointer<CollectionPage> self(this);
    QCoro::Task<bool> asking = confirm(this, t(QStringLiteral("feed.coll.delete")),
                                       {.body = t(QStringLiteral("feed.coll.deleteMsg")), .danger = true,
                                        .ok = t(QStringLiteral("common.delete"))});
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    try {
        auto deleting = momentsEnv().biz().square().deleteCollection(id_);
        co_await std::move(deleting);
        // Nothing is redrawn after a successful delete; the page is left instead.
        if (self)
            kesh::ui::moments::leavePage(this);
    } catch (...) {
        if (self)
            toast(this, errText(std::current_exception()));
    }
}

// Starts hidden and appears only if load brings at least one collection, so an empty or failed
// answer leaves no gap in the layout around it.
CollectionShelf::CollectionShelf(QString userId, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("coll-shelf"));
    hide();
    load(std::move(userId));
}

QCoro::Task<> CollectionShelf::load(QString userId)
{
    QPointer<CollectionShelf> self(this);
    try {
        auto fetching = momentsEnv().biz().square().userCollections(userId);
        QList<kesh::api::CollSummary> colls = co_await std::move(fetching);
        if (!self)
            co_return;
        colls_ = std::move(colls);
        // A failure on the way here is swallowed without a message; the shelf simply stays hidden.
        build();
    } catch (...) {
    }
}

// Installs a layout on the shelf itself, so it may run only once with collections present: Qt does
// not replace a layout that is already set.
void CollectionShelf::build()
{
    setVisible(!colls_.isEmpty());
    if (colls_.isEmpty())
        return;
    const Tg& c = tg(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 8, 16, 8);
    col->addWidget(collLabel(t(QStringLiteral("feed.coll.section")), 13, c.textSecondary, this));
    auto* strip = new QScrollArea(this);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFixedHeight(128 + 8);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new QWidget(strip);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    for (const kesh::api::CollSummary& coll : std::as_const(colls_)) {
        auto* card = new QPushButton(row);
        card->setObjectName(QStringLiteral("coll-card-") + coll.id);
        card->setFlat(true);
        card->setFixedSize(96, 128);
        auto* cardCol = new QVBoxLayout(card);
        cardCol->setContentsMargins(0, 0, 0, 0);
        cardCol->setSpacing(2);
        auto* cover = new CollThumb(coll.cover, false, QSize(96, 86), card);
        cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        cardCol->addWidget(cover);
        QLabel* name = collLabel(card->fontMetrics().elidedText(coll.name, Qt::ElideRight, 96), 13, c.textPrimary, card);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        cardCol->addWidget(name);
        QLabel* count = collLabel(collCount(coll.count), 11, c.textSecondary, card);
        count->setAttribute(Qt::WA_TransparentForMouseEvents);
        cardCol->addWidget(count);
        connect(card, &QPushButton::clicked, this, [this, id = coll.id] { push(this, new CollectionPage(id)); });
        line->addWidget(card);
    }
    line->addStretch(1);
    // The row is set after it has been filled, because the strip does not resize its widget and
    // the row takes its size from its contents at this point.
    strip->setWidget(row);
    col->addWidget(strip);
}

namespace {

// The sheet's state: the own collections and what is picked ("" none,
// "new" the typed name, else a collection's id).
struct CollSheetState {
    QList<kesh::api::CollSummary> colls;
    QString picked;
    std::function<void()> mark; // checks the picked row only
    // Records the choice, then lets mark bring the radio buttons into line. mark is assigned after
    // the state is made, hence the test.
    void pick(QString id)
    {
        picked = std::move(id);
        if (mark)
            mark();
    }
};

// Fetches the user's collections into the shared state while the sheet is open. rebuild is called
// after a failure too, so the sheet stays usable for naming a new collection. If the sheet has
// gone, nothing is called, as rebuild touches its widgets.
QCoro::Task<> loadSheetCollections(QPointer<ModalDialog> sheet, std::shared_ptr<CollSheetState> state,
                                   std::function<void()> rebuild)
{
    try {
        auto fetching = momentsEnv().biz().square().myCollections();
        QList<kesh::api::CollSummary> colls = co_await std::move(fetching);
        if (!sheet)
            co_return;
        state->colls = std::move(colls);
    } catch (...) {
        if (!sheet)
            co_return;
    }
    rebuild();
}

} // namespace

// Has three outcomes: closing the sheet without an answer returns current unchanged, choosing none
// or leaving the new name blank returns nullopt, and otherwise the result is a CollChoice, with an
// id only for an existing collection.
QCoro::Task<std::optional<CollChoice>> pickCollection(QWidget* context, std::optional<CollChoice> current)
{
    QPointer<ModalDialog> sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("coll-sheet"));
    auto state = std::make_shared<CollSheetState>();
    // A current choice without an id is a name not yet tied to a collection, so it maps to "new",
    // and its name is put back into the field below.
    state->picked = !current ? QString() : current->id ? *current->id : QStringLiteral("new");

    auto* top = new QHBoxLayout;
    top->addWidget(dialogTitle(t(QStringLiteral("feed.coll.add")), sheet), 1);
    auto* doneButton = dialogTextButton(t(QStringLiteral("common.done")), QStringLiteral("coll-done"), sheet);
    top->addWidget(doneButton);
    sheet->body()->addLayout(top);
    auto* rows = new QWidget(sheet);
    auto* rowsCol = new QVBoxLayout(rows);
    rowsCol->setContentsMargins(0, 0, 0, 0);
    sheet->body()->addWidget(rows);
    auto* newRow = new QHBoxLayout;
    auto* newRadio = new QRadioButton(sheet);
    newRadio->setObjectName(QStringLiteral("coll-new"));
    auto* field = new QLineEdit(sheet);
    field->setObjectName(QStringLiteral("coll-new-name"));
    field->setMaxLength(kCollNameMax);
    field->setFrame(false);
    field->setPlaceholderText(t(QStringLiteral("feed.coll.newPh")));
    if (current && !current->id)
        field->setText(current->name);
    newRow->addWidget(newRadio);
    newRow->addWidget(field, 1);
    sheet->body()->addLayout(newRow);
    QLabel* foot = collLabel(t(QStringLiteral("common.loading")), 12, tg(sheet).textSecondary, sheet);
    foot->setObjectName(QStringLiteral("coll-foot"));
    sheet->body()->addWidget(foot);

    std::function<void()> rebuild;
    rebuild = [sheet, state, rowsCol, rows, newRadio]() {
        if (!sheet)
            return;
        // Deleting at once is fine here because this runs only at the start and after the fetch,
        // not from a click on one of these rows; clicks go through mark, which keeps the widgets.
        while (QLayoutItem* item = rowsCol->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* none = new QRadioButton(t(QStringLiteral("feed.coll.none")), rows);
        none->setObjectName(QStringLiteral("coll-none"));
        // Qt's own exclusivity covers only buttons with the same parent, and newRadio sits outside
        // rows. It is turned off so that mark alone decides; a second click on a checked row would
        // clear it, but mark checks it again.
        none->setAutoExclusive(false);
        none->setChecked(state->picked.isEmpty());
        rowsCol->addWidget(none);
        QObject::connect(none, &QRadioButton::clicked, sheet, [state] { state->pick({}); });
        for (const kesh::api::CollSummary& coll : std::as_const(state->colls)) {
            auto* radio = new QRadioButton(coll.name + QStringLiteral("\n") + collCount(coll.count), rows);
            radio->setObjectName(QStringLiteral("coll-pick-") + coll.id);
            radio->setAutoExclusive(false);
            radio->setChecked(state->picked == coll.id);
            rowsCol->addWidget(radio);
            QObject::connect(radio, &QRadioButton::clicked, sheet, [state, id = coll.id] { state->pick(id); });
        }
        newRadio->setAutoExclusive(false);
        newRadio->setChecked(state->picked == QLatin1String("new"));
    };
    // Holds a plain pointer to the state, because a shared_ptr stored inside the state's own
    // member would keep it alive forever. The pointer stays valid since mark is run from pick,
    // whose callers hold the shared_ptr.
    state->mark = [rows, state = state.get(), newRadio] {
        for (QRadioButton* r : rows->findChildren<QRadioButton*>()) {
            const QString name = r->objectName();
            // Matches on object names: with "c7" picked, only "coll-pick-c7" is checked; with
            // nothing picked, only "coll-none".
            r->setChecked(name == QLatin1String("coll-none") ? state->picked.isEmpty()
                                                             : name == QStringLiteral("coll-pick-") + state->picked);
        }
        newRadio->setChecked(state->picked == QLatin1String("new"));
    };
    const auto pickNew = [state] { state->pick(QStringLiteral("new")); };
    QObject::connect(newRadio, &QRadioButton::clicked, sheet, pickNew);
    QObject::connect(field, &QLineEdit::textEdited, sheet, pickNew);
    // Selecting text in the field also picks the new name, but only while the field has focus, so
    // selection changes without it do not alter the choice.
    QObject::connect(field, &QLineEdit::selectionChanged, sheet, [field, pickNew] {
        if (field->hasFocus())
            pickNew();
    });
    QObject::connect(doneButton, &QPushButton::clicked, sheet, [sheet, state, field] {
        QVariantMap result; // empty: no collection
        if (state->picked == QLatin1String("new")) {
            const QString name = field->text().trimmed();
            if (!name.isEmpty()) {
                result["name"] = name;
                // A typed name equal to an existing one selects that collection instead of asking
                // for a second: typing "Trips" when c7 has that name yields id c7. The comparison
                // is exact and the first match wins.
                for (const kesh::api::CollSummary& coll : std::as_const(state->colls))
                    if (coll.name == name) {
                        result["id"] = coll.id;
                        break;
                    }
            }
        } else {
            for (const kesh::api::CollSummary& coll : std::as_const(state->colls))
                if (coll.id == state->picked) {
                    result["id"] = coll.id;
                    result["name"] = coll.name;
                }
        }
        sheet->closeWith(result);
    });
    rebuild();
    auto done = [foot, rebuild]() {
        foot->setText(t(QStringLiteral("feed.coll.hint")));
        rebuild();
    };
    // Not awaited, so the sheet opens straight away with the loading text, and done fills in the
    // rows when the fetch ends.
    loadSheetCollections(sheet, state, done);
    QCoro::Task<std::optional<QVariant>> running = sheet->run();
    const std::optional<QVariant> answer = co_await std::move(running);
    if (!answer)
        co_return current;
    const QVariantMap m = answer->toMap();
    // An empty map is an answer, namely no collection, and must not be confused with the missing
    // answer above, which keeps the current choice.
    if (!m.contains("name"))
        co_return std::nullopt;
    CollChoice choice;
    if (m.contains("id"))
        choice.id = m.value("id").toString();
    choice.name = m.value("name").toString();
    co_return choice;
}

} // namespace kesh::ui::feed
