/*
 * Builds the two pages that preview a card, for one pair or for a year of relations, and turns the
 * card into a picture to save, post or send. Changing an option calls rebuild(), which makes a new
 * card and new rows of chips and swaps them in, while the output buttons stay. A button goes
 * through CardOutputs::run to PairCardOut, which writes the current card to a temporary PNG and
 * passes it on. These coroutines may outlive the page, so widgets needed after a wait are held by
 * QPointer, and each step settles who removes the file.
 */
#include "src/ui/us/pair_card_pages.h"

#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/outbox/outbox.h"
#include "src/im/pairs/pair_calendar.h"
#include "src/media/media_url.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/app/error_report.h"
#include "src/ui/nav/pages.h"
#include "src/ui/us/pair_lock_close.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/file_actions.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::us {

namespace {

// A wait may outlast the page, so the pointer is tested for a destroyed widget before the
// navigator is asked about it.
bool cardPageShown(const QPointer<QWidget>& w)
{
    return w && Navigator::isStillShown(w);
}

// Removes a sent card's file once its message leaves the queue for good.
class QueuedCardFile : public QObject {
public:
    QueuedCardFile(QString file, QString clientMsgID) : file_(std::move(file)), id_(std::move(clientMsgID))
    {
        im::outbox().sent.listen(this, [this](const openim::Message& m) { done(m); });
        im::outbox().failed.listen(this, [this](const std::pair<openim::Message, std::optional<QString>>& f) { done(f.first); });
    }

private:
    void done(const openim::Message& m)
    {
        // The outbox signals are not limited to this card, so other messages are dropped by ID.
        if (m.clientMsgID.value_or(QString()) != id_)
            return;
        QFile::remove(file_);
        // Deferred, because this runs inside the outbox's notification and the listener being
        // called captures this object.
        deleteLater();
    }

    QString file_;
    QString id_;
};

// Takes over the file and removes it on each way out but one: when submit gives no message back
// and the outbox still has the ID, the queued message needs the picture, so a QueuedCardFile
// removes it later. A failure removes the file at once and is rethrown for PairCardOut::send to
// show.
QCoro::Task<> sendCardFile(QString peer, QString file)
{
    try {
        im::Im& im = im::Im::I();
        auto ready = im.untilReady();
        co_await std::move(ready);
        auto making = im::Im::I().sdk().messageManager().createImageMessageFromFullPath(file);
        const openim::Message message = co_await std::move(making);
        auto submitting = im::outbox().submit(message, peer, std::nullopt);
        const std::optional<openim::Message> sent = co_await std::move(submitting);
        // There is no wait between this test and the listeners set up below, so the event loop
        // cannot deliver the message's outcome unnoticed in between.
        if (!sent && im::outbox().has(message.clientMsgID.value_or(QString()))) {
            new QueuedCardFile(file, message.clientMsgID.value_or(QString())); // owned by the application until it ends
            co_return;
        }
    } catch (...) {
        QFile::remove(file);
        throw;
    }
    QFile::remove(file);
}

// Waits for the push to finish because the caller deletes the file as soon as this returns, and
// the composer was given only its path. With no root navigator or no installed composer it ends at
// once, and the caller still removes the file.
QCoro::Task<> postCardFile(QWidget* context, QString file)
{
    Navigator* root = Navigator::rootOf(context);
    if (!root || !nav::pages().momentCompose.installed())
        co_return;
    QWidget* page = nav::pages().momentCompose({.paths = {file}});
    auto pushing = root->push(page);
    co_await std::move(pushing);
}

} // namespace

PairCardEnv PairCardEnv::fromIm()
{
    PairCardEnv env;
    // Read at each call, not when the environment is made, so a rebuilt card shows the account's
    // present name and face. Missing profile fields become empty strings.
    env.me = [] {
        im::Im& im = im::Im::I();
        const auto& self = im.selfInfo.value();
        return CardIdentity{self ? self->faceURL.value_or(QString()) : QString(), im.userID().value_or(QString()),
                            self ? self->nickname.value_or(QString()) : QString()};
    };
    env.now = [] { return QDateTime::currentDateTime(); };
    env.send = [](QString peer, QString file) { return sendCardFile(std::move(peer), std::move(file)); };
    env.post = [](QWidget* context, QString file) { return postCardFile(context, std::move(file)); };
    return env;
}

// A render that throws a std::exception, gives nothing or gives zero bytes ends the same way:
// nullopt, with a toast if the page is still shown. On success the caller owns the file and must
// remove it or hand it on.
QCoro::Task<std::optional<QString>> PairCardOut::cardFile(QWidget* context, CardRender render)
{
    QPointer<QWidget> view(context);
    std::optional<QByteArray> bytes;
    try {
        auto rendering = render();
        bytes = co_await std::move(rendering);
    } catch (const std::exception& e) {
        qWarning("pair card: render failed: %s", e.what());
        bytes.reset();
    }
    if (!bytes || bytes->isEmpty()) {
        if (cardPageShown(view))
            toast(view, t(QStringLiteral("pairsHist.card.failed")));
        co_return std::nullopt;
    }
    const QString path = media::tempPath(QStringLiteral("png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the card file");
    // Access is narrowed to the owner while the file is still empty, before the picture goes in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile buffers, so write can accept every byte and a full disk show up only at flush; both
    // are tested. The partial file is removed here because the caller never learns its path.
    if (file.write(*bytes) != bytes->size() || !file.flush()) {
        file.close();
        QFile::remove(path);
        throw std::runtime_error("cannot write the card file");
    }
    file.close();
    co_return path;
}

// The temporary file is only the source for saveMediaFile, so it is removed here whether saving
// succeeds, throws or is dropped because the page was left during rendering.
QCoro::Task<> PairCardOut::save(QWidget* context, CardRender render) const
{
    QPointer<QWidget> view(context);
    auto making = cardFile(context, std::move(render));
    const std::optional<QString> file = co_await std::move(making);
    if (!file)
        co_return;
    if (!cardPageShown(view)) {
        QFile::remove(*file);
        co_return;
    }
    const QString name = QStringLiteral("halvo-") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".png");
    try {
        auto saving = saveMediaFile(view, *file, name);
        co_await std::move(saving);
    } catch (...) {
        QFile::remove(*file);
        throw;
    }
    QFile::remove(*file);
}

// Keeps ownership of the file, unlike send: it is removed here after env_.post completes or
// throws, and also when the page has gone or no post function was set.
QCoro::Task<> PairCardOut::post(QWidget* context, CardRender render) const
{
    QPointer<QWidget> view(context);
    auto making = cardFile(context, std::move(render));
    const std::optional<QString> file = co_await std::move(making);
    if (!file)
        co_return;
    if (cardPageShown(view) && env_.post) {
        try {
            auto posting = env_.post(view, *file);
            co_await std::move(posting);
        } catch (...) {
            QFile::remove(*file);
            throw;
        }
    }
    QFile::remove(*file);
}

// Once env_.send has been called the file is no longer this method's, so neither the success nor
// the failure path after it removes the file; a queued message may still need it. Exceptions from
// sending end here as a toast, whereas save and post let theirs through to the caller.
QCoro::Task<> PairCardOut::send(QWidget* context, QString peer, CardRender render) const
{
    QPointer<QWidget> view(context);
    auto making = cardFile(context, std::move(render));
    const std::optional<QString> file = co_await std::move(making);
    if (!file)
        co_return;
    if (!cardPageShown(view) || !env_.send) {
        QFile::remove(*file);
        co_return;
    }
    try {
        auto sending = env_.send(peer, *file);
        co_await std::move(sending);
    } catch (const std::exception& e) {
        if (cardPageShown(view))
            toast(view, errText(e));
        co_return;
    }
    if (cardPageShown(view))
        toast(view, t(QStringLiteral("pairsHist.card.sent")));
}

CardOutputs::CardOutputs(QWidget* page) : QObject(page), page_(page)
{
    // Made as a child of the page but not placed: the page must add row() to its own layout.
    row_ = new QWidget(page);
    row_->setObjectName(QStringLiteral("card-actions"));
    line_ = new QHBoxLayout(row_);
    line_->setContentsMargins(16, 8, 16, 16);
    line_->setSpacing(10);
}

QPushButton* CardOutputs::add(const QString& key, const QString& icon, const QString& label, std::function<QCoro::Task<>()> action)
{
    auto* b = new QPushButton(label, row_);
    b->setIcon(lineIcon(icon, tg(row_).textPrimary, 20));
    b->setObjectName(key);
    b->setProperty("kind", kOutlinedButton);
    b->setMinimumHeight(56);
    b->setStyleSheet(QStringLiteral("border-radius: 14px;"));
    // A button without an action stays disabled for good: it is also left out of buttons_, so
    // setBusy(false) cannot enable it. One added while an action runs starts disabled and is
    // enabled with the rest.
    b->setEnabled(action != nullptr && !busy_);
    if (action) {
        connect(b, &QPushButton::clicked, this, [this, action] { runReported(run(action)); });
        buttons_.append(b);
    }
    line_->addWidget(b, 1);
    return b;
}

void CardOutputs::setBusy(bool busy)
{
    busy_ = busy;
    for (QPushButton* b : buttons_)
        b->setEnabled(!busy);
}

// Taking action by value matters: the coroutine frame then holds the closure, and with it the
// PairCardOut whose member coroutine still reads env_ after its own waits. A reference could
// dangle once the button and its connection are destroyed.
QCoro::Task<> CardOutputs::run(std::function<QCoro::Task<>()> action)
{
    if (busy_)
        co_return;
    QPointer<CardOutputs> self(this);
    setBusy(true);
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        // self is empty if the page was destroyed during the wait, and then there is no busy_ or
        // button left to reset.
        if (self)
            setBusy(false);
        throw;
    }
    if (self)
        setBusy(false);
}

// The colours are fixed from selected when the chip is made, and the style sheet has no rule for
// the checked state, so a changed choice is shown by building new chips.
QPushButton* cardChip(const QString& key, const QString& label, bool selected, QWidget* parent, bool dim)
{
    auto* chip = new QPushButton(label, parent);
    chip->setObjectName(key);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    const Tg& c = tg(parent);
    QColor accent = c.accent;
    QColor wash = c.accent;
    wash.setAlphaF(0.10f);
    QColor text = selected ? accent : c.textPrimary;
    QColor border = selected ? accent : c.hairline;
    // Dimming only fades the chip. It stays enabled, so that a click on the unavailable peer
    // choice still reaches setPeer, which explains the refusal.
    if (dim) {
        text.setAlphaF(0.45f);
        border.setAlphaF(0.45f);
    }
    // HexArgb keeps the alpha in the colour text; the default form of name() would drop it and
    // turn the faint wash into the solid accent.
    chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 14px;"
                                       " padding: 5px 12px; font-size: 13pt; }")
                            .arg(text.name(QColor::HexArgb), selected ? wash.name(QColor::HexArgb) : QStringLiteral("transparent"),
                                 border.name(QColor::HexArgb)));
    chip->setProperty("dim", dim);
    return chip;
}

namespace {

// A centred row of chips.
QWidget* cardChipRow(const QList<QPushButton*>& chips, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 3, 16, 3);
    line->setSpacing(8);
    line->addStretch(1);
    for (QPushButton* chip : chips) {
        chip->setParent(row);
        line->addWidget(chip);
    }
    line->addStretch(1);
    return row;
}

QString cardStyleLabel(im::PairCardStyle style)
{
    switch (style) {
    case im::PairCardStyle::calendar:
        return t(QStringLiteral("pairsHist.card.style.calendar"));
    case im::PairCardStyle::ring:
        return t(QStringLiteral("pairsHist.card.style.ring"));
    // Leaves the switch so that the line label also serves a value outside the enumerators,
    // without a default case that would keep compilers from warning about an unhandled style.
    case im::PairCardStyle::line:
        break;
    }
    return t(QStringLiteral("pairsHist.card.style.line"));
}

QLabel* cardMutedLine(const QString& key, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5pt;").arg(tg(parent).textMuted.name(QColor::HexArgb)));
    return label;
}

// The preview starts without a card, so the page must call rebuild() before it is shown. Its
// stretch of 1 gives it the spare height, while rows added later keep their own.
QVBoxLayout* cardPageFrame(QWidget* page, const QString& title, CardPreview** preview)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(title, page));
    *preview = new CardPreview(nullptr, page);
    col->addWidget(*preview, 1);
    return col;
}

// The card is looked up at each call, so buttons made once in the constructor render whichever
// card rebuild() set last. A destroyed preview gives no bytes.
CardRender cardRenderOf(CardPreview* preview)
{
    QPointer<CardPreview> p(preview);
    return [p]() -> QCoro::Task<std::optional<QByteArray>> {
        // The pointer is passed as a parameter because a coroutine copies its parameters into its
        // frame but not a lambda's captures, which would be lost if the closure died during a
        // wait.
        return [](QPointer<CardPreview> q) -> QCoro::Task<std::optional<QByteArray>> {
            co_return q ? renderCard(q->card()) : std::nullopt;
        }(p);
    };
}

// The save and post buttons of a card page.
CardOutputs* cardOutputsOf(QWidget* page, const PairCardEnv& env, CardPreview* preview)
{
    auto* outputs = new CardOutputs(page);
    const PairCardOut out(env);
    const CardRender render = cardRenderOf(preview);
    outputs->add(QStringLiteral("card-save"), QStringLiteral("arrowDown"), t(QStringLiteral("pairsHist.card.save")),
                 [page, out, render] { return out.save(page, render); });
    outputs->add(QStringLiteral("card-post"), QStringLiteral("globe"), t(QStringLiteral("pairsHist.card.post")),
                 [page, out, render] { return out.post(page, render); });
    return outputs;
}

// Puts next where old stood (or before `before` the first time) and shows it.
void cardSwapRow(QVBoxLayout* column, QWidget*& old, QWidget* next, QWidget* before)
{
    if (old) {
        // replaceWidget hands back the layout item of the old widget, which the caller must
        // delete; the widget itself is not part of it.
        delete column->replaceWidget(old, next);
        // rebuild() usually runs inside the click of a chip in this very row, so the row is only
        // hidden now and destroyed once control is back in the event loop.
        old->hide();
        old->deleteLater();
    } else {
        column->insertWidget(column->indexOf(before), next);
    }
    // old refers to the page's own member, so this is what lets the next swap find the row to
    // replace.
    old = next;
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    next->show();
}

} // namespace

PairCardPage::PairCardPage(api::PairRecord record, QString peerName, QString peerFace, PairCardEnv env, QWidget* parent)
    : QWidget(parent), record_(std::move(record)), peerName_(std::move(peerName)), peerFace_(std::move(peerFace)), env_(std::move(env))
{
    setObjectName(QStringLiteral("page-pairCard"));
    column_ = cardPageFrame(this, t(QStringLiteral("pairsHist.card.title")), &preview_);
    outputs_ = cardOutputsOf(this, env_, preview_);
    // An ended pair gets no send button; saving and posting remain.
    if (!record_.ended) {
        outputs_->add(QStringLiteral("card-send"), QStringLiteral("send"), t(QStringLiteral("pairsHist.card.send")),
                      [this, out = PairCardOut(env_), render = cardRenderOf(preview_), peer = record_.peer] {
                          return out.send(this, peer, render);
                      });
    }
    // Must come before rebuild(), which finds the place for the choices by looking up this row.
    // With the header at 0, the preview at 1 and this row at 2, the choices go in at 2 and push
    // the row to 3.
    column_->addWidget(outputs_->row());
    rebuild();
}

PairCardView* PairCardPage::card() const
{
    return qobject_cast<PairCardView*>(preview_->card());
}

void PairCardPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), tg(this).paper);
}

void PairCardPage::setPeer(bool show)
{
    // Only showing the peer can be refused; hiding is let through whatever the record says. A
    // refusal leaves the options and the card as they were.
    if (show && !im::cardMayShowPeer(record_)) {
        toast(this, t(QStringLiteral("pairsHist.card.showPeerNo")));
        return;
    }
    options_ = options_.withPeer(show, record_);
    rebuild();
}

// Makes the card and the chips anew from options_, so a handler only has to change options_ and
// call this. The output buttons are left alone, which keeps their busy state across a rebuild.
void PairCardPage::rebuild()
{
    // The functions of env_ may be unset: the card then gets an empty identity and the system
    // clock.
    const CardIdentity me = env_.me ? env_.me() : CardIdentity{};
    const QDateTime now = env_.now ? env_.now() : QDateTime::currentDateTime();
    preview_->setCard(new PairCardView(record_, options_, me, CardIdentity{peerFace_, record_.peer, peerName_}, now));

    auto* choices = new QWidget(this);
    choices->setObjectName(QStringLiteral("card-choices"));
    auto* col = new QVBoxLayout(choices);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(6);
    const bool mayShow = im::cardMayShowPeer(record_);
    QList<QPushButton*> peerChips{cardChip(QStringLiteral("card-hide-peer"), t(QStringLiteral("pairsHist.card.hidePeer")),
                                           !options_.showPeer, choices),
                                  cardChip(QStringLiteral("card-show-peer"), t(QStringLiteral("pairsHist.card.showPeer")),
                                           options_.showPeer, choices, !mayShow)};
    connect(peerChips[0], &QPushButton::clicked, this, [this] { setPeer(false); });
    connect(peerChips[1], &QPushButton::clicked, this, [this] { setPeer(true); });
    // The statistics chip exists only when the record has statistics. It flips its option at each
    // click, while the other chips set a fixed value.
    if (record_.stats) {
        auto* stats = cardChip(QStringLiteral("card-stats"), t(QStringLiteral("pairsHist.card.stats")), options_.stats, choices);
        connect(stats, &QPushButton::clicked, this, [this] {
            // The arguments are style, square and statistics in that order; each handler fills in
            // only the one its chip controls.
            options_ = options_.copyWith(std::nullopt, std::nullopt, !options_.stats);
            rebuild();
        });
        peerChips.append(stats);
    }
    col->addWidget(cardChipRow(peerChips, choices));
    if (!mayShow)
        col->addWidget(cardMutedLine(QStringLiteral("card-show-peer-no"), t(QStringLiteral("pairsHist.card.showPeerNo")), choices));
    QList<QPushButton*> styles;
    for (im::PairCardStyle style : im::pairCardStyles()) {
        const QString name = im::pairCardStyleName(style);
        auto* chip = cardChip(QStringLiteral("card-style-") + name, cardStyleLabel(style),
                              options_.style == style, choices);
        connect(chip, &QPushButton::clicked, this, [this, style] {
            options_ = options_.copyWith(style, std::nullopt, std::nullopt);
            rebuild();
        });
        styles.append(chip);
    }
    col->addWidget(cardChipRow(styles, choices));
    auto* portrait = cardChip(QStringLiteral("card-portrait"), t(QStringLiteral("pairsHist.card.portrait")), !options_.square, choices);
    auto* square = cardChip(QStringLiteral("card-square"), t(QStringLiteral("pairsHist.card.square")), options_.square, choices);
    connect(portrait, &QPushButton::clicked, this, [this] {
        options_ = options_.copyWith(std::nullopt, false, std::nullopt);
        rebuild();
    });
    connect(square, &QPushButton::clicked, this, [this] {
        options_ = options_.copyWith(std::nullopt, true, std::nullopt);
        rebuild();
    });
    col->addWidget(cardChipRow({portrait, square}, choices));
    cardSwapRow(column_, choices_, choices, outputs_->row());
}

RelationRingPage::RelationRingPage(QList<api::PairRecord> records, PairCardEnv env, QWidget* parent)
    : QWidget(parent), records_(std::move(records)), env_(std::move(env))
{
    setObjectName(QStringLiteral("page-relationRing"));
    // Taken once, so the list of years and each ring drawn later share one moment even if the page
    // stays open past midnight.
    today_ = env_.now ? env_.now() : QDateTime::currentDateTime();
    years_ = im::ringYears(records_, today_);
    const int thisYear = today_.date().year();
    // Starts at this year if it is listed or if the list is empty, otherwise at the first listed
    // year. If this year is 2030 and the list is 2028, 2027, the page opens on 2028.
    year_ = years_.contains(thisYear) ? thisYear : years_.isEmpty() ? thisYear : years_.first();
    column_ = cardPageFrame(this, t(QStringLiteral("pairsHist.makeRing")), &preview_);
    outputs_ = cardOutputsOf(this, env_, preview_);
    column_->addWidget(outputs_->row());
    rebuild();
}

RingCardView* RelationRingPage::card() const
{
    return qobject_cast<RingCardView*>(preview_->card());
}

void RelationRingPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), tg(this).paper);
}

// Redraws the ring for year_ and square_ and replaces two rows, the years above the preview and
// the shapes below it. Records and years do not change after construction.
void RelationRingPage::rebuild()
{
    preview_->setCard(new RingCardView(im::ringYear(records_, year_, today_), square_));
    auto* choices = new QWidget(this);
    choices->setObjectName(QStringLiteral("ring-choices"));
    auto* col = new QVBoxLayout(choices);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(6);
    auto* yearRow = new QWidget(this);
    yearRow->setObjectName(QStringLiteral("ring-years"));
    auto* yearLine = new QHBoxLayout(yearRow);
    yearLine->setContentsMargins(16, 0, 16, 0);
    yearLine->setSpacing(8);
    yearLine->addWidget(cardMutedLine(QStringLiteral("ring-pick-year"), t(QStringLiteral("pairsHist.ring.pickYear")), yearRow));
    auto* scroll = new QScrollArea(yearRow);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Together with the transparent style, this lets the paper colour filled in by paintEvent show
    // behind the chips.
    scroll->viewport()->setAutoFillBackground(false);
    auto* chipsBox = new QWidget(scroll);
    auto* chipsLine = new QHBoxLayout(chipsBox);
    chipsLine->setContentsMargins(0, 0, 0, 0);
    chipsLine->setSpacing(8);
    // With no years there is still one chip, for the current year. The constructor chose the same
    // year for year_, so that chip is shown selected.
    const QList<int> shownYears = years_.isEmpty() ? QList<int>{today_.date().year()} : years_;
    for (int y : shownYears) {
        auto* chip = cardChip(QStringLiteral("ring-year-") + QString::number(y),
                              t(QStringLiteral("pairsHist.year"), {{QStringLiteral("year"), QString::number(y)}}), y == year_, chipsBox);
        connect(chip, &QPushButton::clicked, this, [this, y] {
            year_ = y;
            rebuild();
        });
        chipsLine->addWidget(chip);
    }
    chipsLine->addStretch(1);
    scroll->setWidget(chipsBox);
    // Must follow setWidget, which turns the automatic background fill of its widget on.
    chipsBox->setAutoFillBackground(false);
    // Room for the chips and, below them, the scroll bar when they overflow.
    scroll->setFixedHeight(chipsBox->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    yearLine->addWidget(scroll, 1);
    // The first time, the years go in at the preview's index 1 and move the preview to 2 and the
    // buttons to 3; the choices added below then take 3. Later calls replace both rows in place.
    cardSwapRow(column_, yearRow_, yearRow, preview_);
    auto* portrait = cardChip(QStringLiteral("card-portrait"), t(QStringLiteral("pairsHist.card.portrait")), !square_, choices);
    auto* square = cardChip(QStringLiteral("card-square"), t(QStringLiteral("pairsHist.card.square")), square_, choices);
    connect(portrait, &QPushButton::clicked, this, [this] {
        square_ = false;
        rebuild();
    });
    connect(square, &QPushButton::clicked, this, [this] {
        square_ = true;
        rebuild();
    });
    col->addWidget(cardChipRow({portrait, square}, choices));
    cardSwapRow(column_, choices_, choices, outputs_->row());
}

QCoro::Task<> openPairCard(QWidget* context, api::PairRecord record, QString peerName, QString peerFace)
{
    auto* page = new PairCardPage(std::move(record), std::move(peerName), std::move(peerFace));
    // Arranged before the push, so the page is never on screen without it. The page uses the
    // default environment, that of the signed-in account.
    closeWhenUsLocks(page);
    auto pushing = push(context, page);
    co_await std::move(pushing);
}

// Completes only when the push does, as openPairCard does, so a caller that awaits it resumes
// after that.
QCoro::Task<> openRelationRing(QWidget* context, QList<api::PairRecord> records)
{
    auto* page = new RelationRingPage(std::move(records));
    closeWhenUsLocks(page);
    auto pushing = push(context, page);
    co_await std::move(pushing);
}

} // namespace kesh::ui::us
