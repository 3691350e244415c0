/*
 * Shows the user's current and ended pairs behind the space's PIN lock, and opens a page with the
 * details of one record. openPairHistory passes the lock, then pushes PairHistoryPage, which loads
 * the history once and draws itself from history_, failed_ and showHidden_. Hiding or deleting a
 * record goes through edit; on success the local history is changed and rebuild replaces the whole
 * body, without a new load. Coroutines that wait on the user or the server test that the page
 * still exists and is shown before they touch it. installPairHistory connects all this to the hook
 * that other code calls.
 */
#include "src/ui/us/pair_history_page.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/api/pairs/pairs_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/pairs/pair_history_texts.h"
#include "src/im/us/us_lock.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/home/us_space.h"
#include "src/ui/us/long_press.h"
#include "src/ui/us/pair_card_pages.h"
#include "src/ui/us/pair_lock_close.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/busy_ring.h"

namespace kesh::ui::us {

namespace {

// A face drawn in grey at 55 % opacity (ended pairs).
class HistoryGreyFace : public QWidget {
public:
    // A peer that is gone has no picture to load, so only a placeholder is painted and no Avatar
    // is created. Otherwise a hidden Avatar serves as the picture source.
    HistoryGreyFace(const api::PairRecord& record, const QString& name, QWidget* parent) : QWidget(parent), gone_(record.peerGone)
    {
        setFixedSize(44, 44);
        if (gone_) {
            setObjectName(QStringLiteral("hist-gone-face"));
            return;
        }
        face_ = new Avatar(record.peer, name, record.peerFace, 44, this);
        // The child must not paint itself in colour over the grey copy; paintEvent renders it by
        // hand instead.
        face_->hide();
        // Pictures can arrive after the first paint. The hidden child's own repaint would not
        // reach the screen, so this widget repaints itself.
        connect(&AvatarPictures::I(), &AvatarPictures::ready, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The face goes to an off-screen image first, since turning it grey needs access to the
        // finished pixels.
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // This painter lives in its own block so that it has finished with the image before
            // the loop below reads and writes the pixels.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            if (gone_) {
                const Tg& c = tg(this);
                p.setPen(Qt::NoPen);
                p.setBrush(c.sunken);
                p.drawEllipse(rect());
                p.setPen(c.textMuted);
                QFont f = font();
                f.setPixelSize(22);
                p.setFont(f);
                p.drawText(rect(), Qt::AlignCenter, QStringLiteral("👤"));
            } else if (face_) {
                // DrawChildren alone leaves out the window background, so the corners around the
                // face stay transparent.
                face_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            }
        }
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = line[x];
                // Weighted brightness, with weights that add up to 1. Opaque pure red gives 0.2126
                // * 255 + 0.5 = 54.7, cut to 54. The pixels are premultiplied, where no colour
                // channel may exceed alpha, so the result is capped at the pixel's alpha; no
                // division by alpha is needed.
                const int l = qBound(0, int(0.2126 * qRed(px) + 0.7152 * qGreen(px) + 0.0722 * qBlue(px) + 0.5), qAlpha(px));
                line[x] = qRgba(l, l, l, qAlpha(px));
            }
        }
        QPainter p(this);
        // Opacity is applied once to the finished image, so overlapping parts of the face fade
        // together as one picture.
        p.setOpacity(0.55);
        p.drawImage(0, 0, image);
    }

private:
    bool gone_;
    // Stays null for a peer that is gone; otherwise owned by this widget as its child.
    Avatar* face_ = nullptr;
};

// A tappable row whose size is its layout's (a push button's own hint would
// squeeze it to one text line).
class HistoryRowButton : public QAbstractButton {
public:
    // WA_Hover makes Qt repaint the row when the pointer enters or leaves. Without it the hover
    // shade in paintEvent could appear late or stay behind.
    explicit HistoryRowButton(QWidget* parent) : QAbstractButton(parent) { setAttribute(Qt::WA_Hover); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest nothing is painted, so the page background shows through. A pressed row gets
        // twice the shade of a hovered one.
        if (!underMouse() && !isDown())
            return;
        QColor shade = tg(this).textPrimary;
        shade.setAlphaF(isDown() ? 0.10f : 0.05f);
        QPainter(this).fillRect(rect(), shade);
    }
};

QAbstractButton* historyRowButton(const QString& key, QWidget* parent)
{
    auto* row = new HistoryRowButton(parent);
    row->setObjectName(key);
    row->setCursor(Qt::PointingHandCursor);
    return row;
}

// Builds a label for use inside a tappable row. Mouse events pass through it to the row, so a tap
// on the text counts as a tap on the row.
QLabel* historyText(const QString& key, const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setStyleSheet(style);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString historyMuted(const QWidget* w)
{
    return QStringLiteral("color: %1;").arg(tg(w).textMuted.name(QColor::HexArgb));
}

// Builds the scroll area and its content widget and hands the content's layout back through
// column. Rows go into that layout; widgets made for it should take area->widget() as parent.
QScrollArea* historyScroll(QWidget* page, const QString& key, QVBoxLayout** column)
{
    auto* area = new QScrollArea(page);
    area->setObjectName(key);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(area);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(0, 8, 0, 24);
    (*column)->setSpacing(0);
    area->setWidget(content);
    // This has to follow setWidget, which turns the content's background filling on. Done earlier,
    // it would be undone and the content would cover the page's paper colour.
    content->setAutoFillBackground(false);
    return area;
}

// Puts next in the place of body and updates the caller's pointer through the reference. A null
// body means the first call, when next is simply added at the end of the layout.
void historySwapBody(QWidget* page, QWidget*& body, QWidget* next)
{
    if (body) {
        // replaceWidget gives back the layout item of the old widget, which the caller then owns;
        // the delete frees that item, not the widget.
        delete page->layout()->replaceWidget(body, next);
        body->hide();
        // The swap can be started by a click on a button inside the old body, such as retry or the
        // hidden toggle. Deleting it at once would destroy the button while its signal is still
        // running, so deletion waits for the event loop.
        body->deleteLater();
    } else {
        page->layout()->addWidget(next);
    }
    body = next;
    next->show();
}

} // namespace

PairHistorySource PairHistorySource::fromIm()
{
    PairHistorySource s;
    // The account is looked up when the request runs, not when the source is built. The lambda
    // captures nothing, which matters for a coroutine: its frame would not keep captures alive.
    s.history = []() -> QCoro::Task<api::PairHistory> {
        auto asking = im::Im::I().biz().pairs().pairHistory(api::tzOffsetMinutes());
        co_return co_await std::move(asking);
    };
    s.timeline = pairTimelineOfIm();
    s.hide = [](QString id, bool hidden) -> QCoro::Task<> {
        // The outer lambda only starts the inner coroutine. The values are passed as parameters,
        // which are held in the coroutine frame for as long as the request runs.
        return [](QString i, bool h) -> QCoro::Task<> {
            auto hiding = im::Im::I().biz().pairs().hidePairHistory(i, h);
            co_await std::move(hiding);
        }(std::move(id), hidden);
    };
    s.remove = [](QString id) -> QCoro::Task<> {
        return [](QString i) -> QCoro::Task<> {
            auto removing = im::Im::I().biz().pairs().deletePairHistory(i);
            co_await std::move(removing);
        }(std::move(id));
    };
    s.peer = PairPeople::fromIm().peer;
    return s;
}

// Gives true at once when there is no lock or the lock is not private. Otherwise it asks for the
// PIN and gives true only if the check succeeds.
QCoro::Task<bool> passUsLock(QWidget* context, im::UsLock* lock)
{
    if (!lock || !lock->isPrivate())
        co_return true;
    QPointer<QWidget> view(context);
    QPointer<im::UsLock> guard(lock);
    auto asking = askUsPin(context, t(QStringLiteral("us.lock.enter")));
    const std::optional<QString> pin = co_await std::move(asking);
    // Dismissing the PIN dialog, leaving the page or losing the lock object all end as a quiet
    // refusal without a toast.
    if (!pin || !view || !Navigator::isStillShown(view) || !guard)
        co_return false;
    auto checking = guard->check(*pin);
    const im::PinResult r = co_await std::move(checking);
    if (r.isOk())
        co_return true;
    // The check is another wait, so the view is tested again before the toast explains the failed
    // PIN. The result is false whether or not the toast can be shown.
    if (view && Navigator::isStillShown(view))
        toast(view, pinMessage(r));
    co_return false;
}

// The page is created only after the gate has let the user through, so the history request its
// constructor starts is not sent before the PIN is accepted.
QCoro::Task<> openPairHistory(QWidget* context, im::UsLock* lock, PairHistorySource source)
{
    QPointer<QWidget> view(context);
    auto gate = passUsLock(context, lock);
    if (!co_await std::move(gate) || !view || !Navigator::isStillShown(view))
        co_return;
    auto* page = new PairHistoryPage(std::move(source));
    closeWhenUsLocks(page, lock);
    auto pushing = push(view, page);
    co_await std::move(pushing);
}

// The first load starts here without being awaited; it updates the page by itself when the answer
// comes.
PairHistoryPage::PairHistoryPage(PairHistorySource source, QWidget* parent) : QWidget(parent), src_(std::move(source))
{
    setObjectName(QStringLiteral("page-pairHistory"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("pairsHist.title")), this));
    rebuild();
    auto loading = load();
    Q_UNUSED(loading);
}

void PairHistoryPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), tg(this).paper);
}

// Used for the first load and by the retry button. A result replaces history_; a failure sets
// failed_, and rebuild then picks what to show.
QCoro::Task<> PairHistoryPage::load()
{
    QPointer<PairHistoryPage> self(this);
    // Clearing the flag and rebuilding first swaps the retry button for the busy ring before the
    // request starts.
    failed_ = false;
    rebuild();
    if (!src_.history)
        co_return;
    try {
        auto asking = src_.history();
        api::PairHistory found = co_await std::move(asking);
        // An answer that arrives after the page was destroyed or left is dropped. The page must be
        // tested before history_, which is a member, is written.
        if (!self || !Navigator::isStillShown(self))
            co_return;
        history_ = std::move(found);
    } catch (const std::exception& e) {
        if (!self || !Navigator::isStillShown(self))
            co_return;
        // The reason goes to the log only; the user sees a retry button.
        qWarning("pair history not loaded: %s", e.what());
        failed_ = true;
    }
    rebuild();
}

// Redraws the whole body from the members. Without a history it shows the retry button after a
// failure and the busy ring otherwise; with one it shows the list, even an empty one. Callers
// change the members first and then call this, so no row has to be updated in place.
void PairHistoryPage::rebuild()
{
    if (!history_) {
        auto* holder = new QWidget(this);
        auto* line = new QVBoxLayout(holder);
        if (failed_) {
            auto* retry = new QPushButton(t(QStringLiteral("common.retry")), holder);
            retry->setObjectName(QStringLiteral("hist-retry"));
            retry->setProperty("kind", kTextButton);
            connect(retry, &QPushButton::clicked, this, [this] {
                auto loading = load();
                Q_UNUSED(loading);
            });
            line->addWidget(retry, 0, Qt::AlignCenter);
        } else {
            auto* busy = new BusyRing(holder);
            busy->setObjectName(QStringLiteral("hist-loading"));
            line->addWidget(busy, 0, Qt::AlignCenter);
        }
        historySwapBody(this, body_, holder);
        return;
    }
    QVBoxLayout* col = nullptr;
    QScrollArea* area = historyScroll(this, QStringLiteral("pair-history"), &col);
    QWidget* content = area->widget();
    const api::PairHistory& h = *history_;
    const QString muted = historyMuted(this);
    auto* header = new QLabel(QStringLiteral("🔒 ") + t(QStringLiteral("pairsHist.sub")), content);
    header->setObjectName(QStringLiteral("hist-header"));
    header->setContentsMargins(20, 4, 20, 8);
    header->setStyleSheet(muted + QStringLiteral(" font-size: 12.5pt;"));
    col->addWidget(header);
    if (h.isEmpty()) {
        auto* empty = new QLabel(t(QStringLiteral("pairsHist.empty")), content);
        empty->setObjectName(QStringLiteral("hist-empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(20, 48, 20, 48);
        empty->setStyleSheet(muted);
        col->addWidget(empty);
    }
    if (!h.active.isEmpty()) {
        col->addWidget(pairSectionTitle(t(QStringLiteral("pairsHist.active")), content));
        for (const api::PairRecord& r : h.active)
            col->addWidget(activeRow(r, content));
    }
    // Ended records appear in two groups: these are listed directly, while the hidden ones wait
    // behind the toggle below.
    const QList<api::PairRecord> shown = h.shownEnded();
    if (!shown.isEmpty()) {
        col->addWidget(pairSectionTitle(t(QStringLiteral("pairsHist.ended")), content));
        for (const api::PairRecord& r : shown)
            col->addWidget(endedRow(r, content));
    }
    const QList<api::PairRecord> hidden = h.hiddenEnded();
    if (!hidden.isEmpty()) {
        // The toggle's title carries the number of hidden records, so a list of 3 passes n = 3
        // whether it is folded or open. With nothing hidden there is no toggle at all.
        auto* toggle = historyRowButton(QStringLiteral("hist-hidden-toggle"), content);
        auto* line = new QHBoxLayout(toggle);
        line->setContentsMargins(20, 4, 20, 4);
        line->addWidget(historyText(QStringLiteral("hist-hidden-title"),
                                    t(QStringLiteral("pairsHist.hiddenSec"), {{QStringLiteral("n"), QString::number(hidden.size())}}),
                                    muted + QStringLiteral(" font-size: 13.5pt; font-weight: 600;"), toggle),
                        1);
        auto* arrow = historyText(QStringLiteral("hist-hidden-arrow"), QString(), QString(), toggle);
        arrow->setPixmap(lineIcon(showHidden_ ? QStringLiteral("chevronUp") : QStringLiteral("chevronDown"), tg(this).textSecondary, 18)
                             .pixmap(18, 18));
        line->addWidget(arrow);
        connect(toggle, &QAbstractButton::clicked, this, [this] {
            // The flag is a member, so the section stays open or closed when hiding or deleting a
            // record rebuilds the page. The rebuild also redraws the arrow.
            showHidden_ = !showHidden_;
            rebuild();
        });
        col->addWidget(toggle);
        if (showHidden_) {
            for (const api::PairRecord& r : hidden)
                col->addWidget(endedRow(r, content));
        }
    }
    // Tested against all ended records, so the hint remains even when every one of them is hidden
    // and the section above is missing.
    if (!h.ended.isEmpty()) {
        auto* hint = new QLabel(t(QStringLiteral("pairsHist.hint")), content);
        hint->setObjectName(QStringLiteral("hist-hint"));
        hint->setWordWrap(true);
        hint->setContentsMargins(20, 12, 20, 8);
        hint->setStyleSheet(muted + QStringLiteral(" font-size: 12.5pt;"));
        col->addWidget(hint);
    }
    if (!h.isEmpty()) {
        auto* ring = makeCardButton(t(QStringLiteral("pairsHist.makeRing")), QStringLiteral("hist-make-ring"), content);
        connect(ring, &QPushButton::clicked, this, [this] {
            // The records are read from history_ at the click instead of being copied into the
            // handler, so the ring gets the state of that moment.
            if (!history_)
                return;
            auto opening = openRelationRing(this, history_->forRings());
            Q_UNUSED(opening);
        });
        auto* wrap = new QHBoxLayout;
        wrap->setContentsMargins(20, 16, 20, 8);
        wrap->addWidget(ring);
        col->addLayout(wrap);
    }
    col->addStretch(1);
    // The finished area goes in last, so the old body stays in place until the new one is
    // complete.
    historySwapBody(this, body_, area);
}

// Row for a running pair, named by the peer's ID until a better name is known. Tapping it opens
// the record page with the name and face the row has at that moment.
QWidget* PairHistoryPage::activeRow(const api::PairRecord& record, QWidget* parent)
{
    auto* row = historyRowButton(QStringLiteral("hist-active-") + record.peer, parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(20, 8, 20, 8);
    line->setSpacing(12);
    const QString name0 = record.peerName.isEmpty() ? record.peer : record.peerName;
    auto* face = new Avatar(record.peer, name0, record.peerFace, 44, row);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(face);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* name = historyText(QStringLiteral("hist-name"), name0, QStringLiteral("font-weight: 600;"), row);
    titleLine->addWidget(name);
    auto* chip = pairKindChip(record.kind, row);
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLine->addWidget(chip);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    texts->addWidget(historyText(QStringLiteral("hist-range"), im::rangeText(record), historyMuted(this), row));
    line->addLayout(texts, 1);
    connect(row, &QAbstractButton::clicked, this, [this, record, name, face] {
        // Reads the label and the "face" property at the click, because the lookup below may have
        // replaced them since the row was built. An empty property falls back to the record's own
        // face.
        openRecord(record, name->text(), face->property("face").toString().isEmpty() ? record.peerFace : face->property("face").toString());
    });
    // The best known name and face replace the record's once found.
    if (src_.peer && record.peerName.isEmpty()) {
        // A coroutine lambda without captures, called on the spot: everything it needs after the
        // wait is a parameter in its frame. The copy of the source keeps the peer function alive,
        // and the QPointers notice when a rebuild has removed the row.
        auto finding = [](QPointer<QLabel> label, QPointer<Avatar> avatar, PairHistorySource src, QString peer) -> QCoro::Task<> {
            auto asking = src.peer(peer);
            const auto found = co_await std::move(asking);
            if (!found || !label || !avatar)
                co_return;
            label->setText(found->first);
            avatar->setIdentity(peer, found->first, found->second);
            // The picture reference is also stored as a property, since the click handler needs it
            // to pass on to the record page.
            avatar->setProperty("face", found->second);
        }(name, face, src_, record.peer);
        Q_UNUSED(finding);
    }
    return row;
}

// Row for an ended pair, in grey and with a menu for hiding or deleting. A peer that is gone gets
// a fixed text even if the record still holds a name; a missing name gets a general word, not the
// ID as in an active row.
QWidget* PairHistoryPage::endedRow(const api::PairRecord& record, QWidget* parent)
{
    const QString name = record.peerGone           ? t(QStringLiteral("pairsHist.gone"))
                         : record.peerName.isEmpty() ? t(QStringLiteral("im.serviceText.other"))
                                                     : record.peerName;
    auto* row = historyRowButton(QStringLiteral("hist-ended-") + record.id, parent);
    // With this policy Qt emits customContextMenuRequested on a right click, which is connected to
    // rowMenu further down.
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(20, 8, 12, 8);
    line->setSpacing(12);
    auto* face = new HistoryGreyFace(record, name, row);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(face);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(historyText(QStringLiteral("hist-name"), name, historyMuted(this) + QStringLiteral(" font-weight: 600;"), row));
    auto* kind = greyKind(record.kind, row);
    kind->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLine->addWidget(kind);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    auto* range = historyText(QStringLiteral("hist-range"), im::rangeText(record), historyMuted(this), row);
    texts->addWidget(range);
    line->addLayout(texts, 1);
    auto* more = new QToolButton(row);
    more->setObjectName(QStringLiteral("hist-more-") + record.id);
    more->setIcon(lineIcon(QStringLiteral("moreH"), tg(this).textSecondary, 20));
    more->setToolTip(t(QStringLiteral("common.more")));
    more->setAutoRaise(true);
    line->addWidget(more);
    connect(more, &QToolButton::clicked, this, [this, record, more] {
        // The point at the button's lower left corner, turned into screen coordinates, makes the
        // menu open directly beneath it.
        auto opening = menu(record, more->mapToGlobal(QPoint(0, more->height())));
        Q_UNUSED(opening);
    });
    // One handler for right click and long press. The point is taken as relative to the row and
    // mapped to the screen, where QMenu::exec expects it.
    auto rowMenu = [this, record, row](QPoint at) {
        auto opening = menu(record, row->mapToGlobal(at));
        Q_UNUSED(opening);
    };
    connect(row, &QWidget::customContextMenuRequested, this, rowMenu);
    onLongPress(row, rowMenu);
    // No face is passed: for an ended record, PairRecordPage builds a timeline that does not take
    // one.
    connect(row, &QAbstractButton::clicked, this, [this, record, name] { openRecord(record, name, QString()); });
    return row;
}

// Pushes the record page without waiting for it to close, and ties it to the lock beforehand.
void PairHistoryPage::openRecord(const api::PairRecord& record, const QString& name, const QString& face)
{
    auto* page = new PairRecordPage(record, name, face, src_.timeline);
    closeWhenUsLocks(page);
    auto pushing = push(this, page);
    Q_UNUSED(pushing);
}

// Takes the record by value, because a rebuild during the wait may delete the row and the handler
// that held the original.
QCoro::Task<> PairHistoryPage::menu(api::PairRecord record, QPoint at)
{
    QPointer<PairHistoryPage> self(this);
    QString choice;
    {
        QMenu m(this);
        m.setObjectName(QStringLiteral("hist-menu"));
        QAction* toggle = m.addAction(record.hidden ? t(QStringLiteral("pairsHist.unhide")) : t(QStringLiteral("pairsHist.hide")));
        toggle->setObjectName(record.hidden ? QStringLiteral("hist-unhide") : QStringLiteral("hist-hide"));
        QAction* del = m.addAction(t(QStringLiteral("pairsHist.delete")));
        del->setObjectName(QStringLiteral("hist-delete"));
        QAction* picked = m.exec(at);
        // The actions belong to the menu and go with it at the end of this block, so the pick is
        // kept as text. A dismissed menu returns a null action, which matches neither entry and
        // leaves the text empty.
        choice = picked == del ? QStringLiteral("delete") : picked == toggle ? (record.hidden ? QStringLiteral("unhide") : QStringLiteral("hide")) : QString();
    }
    if (!self || choice.isEmpty() || !Navigator::isStillShown(self))
        co_return;
    if (choice == QLatin1String("delete")) {
        auto removing = remove(record);
        co_await std::move(removing);
    } else {
        // Only one of the two entries is offered for a record, so the choice "unhide" arrives here
        // as hidden = false.
        auto hiding = hide(record, choice == QLatin1String("hide"));
        co_await std::move(hiding);
    }
}

// Runs one change request and says whether the caller may apply it locally. True means the request
// succeeded, the page is still shown and history_ has a value; hide and remove depend on all three
// before they use members.
QCoro::Task<bool> PairHistoryPage::edit(std::function<QCoro::Task<>()> request)
{
    QPointer<PairHistoryPage> self(this);
    try {
        auto asking = request();
        co_await std::move(asking);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
        // A failed request leaves history_ untouched, so the list keeps showing the state before
        // the attempt.
        co_return false;
    }
    co_return self && Navigator::isStillShown(self) && history_;
}

// Hides or shows a record again without a question, as the same menu can reverse it.
QCoro::Task<> PairHistoryPage::hide(api::PairRecord record, bool hidden)
{
    // The function and the ID are copied into the request, so it does not reach back into the page
    // while it runs.
    auto hiding = edit([hide = src_.hide, id = record.id, hidden] { return hide(id, hidden); });
    if (!co_await std::move(hiding))
        co_return;
    // The stored history is replaced by a changed copy instead of being fetched again; the rebuild
    // then moves the row to the other group.
    history_ = history_->withHidden(record.id, hidden);
    rebuild();
}

// Asks for confirmation first, then deletes on the server, and only after that drops the record
// from the local history. If either step fails or is refused, the row stays.
QCoro::Task<> PairHistoryPage::remove(api::PairRecord record)
{
    QPointer<PairHistoryPage> self(this);
    ConfirmOptions options;
    options.body = t(QStringLiteral("pairsHist.deleteBody"));
    options.ok = t(QStringLiteral("pairsHist.delete"));
    options.danger = true;
    auto asking = confirm(this, t(QStringLiteral("pairsHist.deleteTitle")), options);
    // The question is a wait like the others: an agreement given after the page has gone must not
    // lead to a deletion.
    if (!co_await std::move(asking) || !self || !Navigator::isStillShown(self))
        co_return;
    auto removing = edit([remove = src_.remove, id = record.id] { return remove(id); });
    if (!co_await std::move(removing))
        co_return;
    history_ = history_->without(record.id);
    rebuild();
    toast(this, t(QStringLiteral("pairsHist.deleted")));
}

// Shows a single record. An ended one gets a grey kind, its timeline list and a button for making
// a card; a running one gets a timeline section that also receives the peer's name, face and the
// loader.
PairRecordPage::PairRecordPage(api::PairRecord record, QString peerName, QString peerFace, PairTimelineLoader timeline, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page-pairRecord"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(peerName, this);
    header->addAction(record.ended ? greyKind(record.kind, header) : pairKindChip(record.kind, header));
    col->addWidget(header);
    QVBoxLayout* rows = nullptr;
    QScrollArea* area = historyScroll(this, QStringLiteral("record-body"), &rows);
    QWidget* content = area->widget();
    auto* range = new QLabel(im::rangeText(record), content);
    range->setObjectName(QStringLiteral("record-range"));
    range->setContentsMargins(20, 8, 20, 8);
    range->setWordWrap(true);
    range->setStyleSheet(historyMuted(this));
    rows->addWidget(range);
    if (record.ended) {
        rows->addWidget(pairSectionTitle(t(QStringLiteral("pairsHist.timeline")), content));
        rows->addWidget(new PairTimelineList(record, content));
        auto* button = makeCardButton(t(QStringLiteral("pairsHist.makeCard")), QStringLiteral("pair-make-card"), content);
        // The handler keeps its own copy of the record, since the constructor's parameter is gone
        // by the time the button is pressed.
        connect(button, &QPushButton::clicked, this, [this, record] {
            auto opening = openPairCard(this, record);
            Q_UNUSED(opening);
        });
        auto* wrap = new QHBoxLayout;
        wrap->setContentsMargins(20, 8, 20, 8);
        wrap->addWidget(button);
        rows->addLayout(wrap);
    } else {
        // Only this branch uses the loader, so it is moved into the section. The ended branch
        // builds its list from the record alone.
        rows->addWidget(new PairTimelineSection(record.peer, peerName, peerFace, record, std::move(timeline), content));
    }
    rows->addStretch(1);
    // The stretch factor lets the scroll area take all the height left under the header.
    col->addWidget(area, 1);
}

void PairRecordPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), tg(this).paper);
}

// Sets the hook that opens the history. Installed without a lock, it asks UsSpace::fromIm() at
// each opening, so it uses the lock of that moment and not one from the time of installation.
void installPairHistory(im::UsLock* lock)
{
    openPairHistoryHook() = [guard = QPointer<im::UsLock>(lock), given = lock != nullptr](QWidget* context) {
        auto opening = openPairHistory(context, given ? guard.data() : home::UsSpace::fromIm().lock);
        Q_UNUSED(opening);
    };
}

} // namespace kesh::ui::us
