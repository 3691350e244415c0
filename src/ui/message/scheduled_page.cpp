/*
 * Shows the scheduled messages of one conversation and lets the user send, move or delete each.
 * Control runs in a circle: load() fetches and sorts the list, rebuild() replaces all rows, a
 * row's signal starts sendNow(), reschedule() or remove(), and act() awaits the request and loads
 * again. A timer repeats the load while the page is on screen. The requests and the two questions
 * to the user come in as replaceable callbacks. Since the page can vanish during any wait, the
 * coroutines hold it through a QPointer and check that before touching it again.
 */
#include "src/ui/message/scheduled_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>

#include "src/api/messages/messages_client.h"
#include "src/i18n/i18n.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/scheduled/scheduled.h"
#include "src/media/cached_url_image.h"
#include "src/theme/tg.h"
#include "src/ui/message/schedule_time.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/popup_place.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"
#include "src/util/text_util.h"

namespace kesh::ui::message {

namespace {

constexpr int kScheduledRefreshMs = 30'000;
constexpr int kScheduledLeadBox = 44;

[[noreturn]] void scheduledCallMissing()
{
    throw std::runtime_error("unavailable");
}

// At most two lines of text, the second cut with an ellipsis.
QString scheduledTwoLines(const QString& text, const QFont& font, int width)
{
    // The layout is used just to find where the lines break at this width; nothing is drawn with
    // it.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    for (int line = 0; line < 2; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        const QString part = text.mid(l.textStart(), l.textLength());
        // When the second line starts at 20 with 18 characters of a 50-character text, 38 < 50
        // means more follows. The whole rest from 20 on is then elided, with line breaks folded
        // into spaces so that it stays one line.
        if (line == 1 && l.textStart() + l.textLength() < text.size()) {
            out += QFontMetrics(font).elidedText(text.mid(l.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        out += part;
    }
    layout.endLayout();
    return out;
}

// The leading sign of a row, or its thumbnail.
class ScheduledSign : public QWidget {
public:
    ScheduledSign(ScheduledRow::Leading kind, QWidget* parent) : QWidget(parent), kind_(kind)
    {
        setFixedSize(kScheduledLeadBox, kScheduledLeadBox);
    }
    void setKind(ScheduledRow::Leading kind)
    {
        kind_ = kind;
        update();
    }
    void setThumb(const QImage& image)
    {
        thumb_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tg& c = tg(this);
        const QRectF box(0, 0, width(), height());
        // Until the image arrives a Thumb row falls through to the picture outline below, the same
        // one a broken thumbnail keeps.
        if (kind_ == ScheduledRow::Leading::Thumb && !thumb_.isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(box, 6, 6);
            p.setClipPath(clip);
            // The image fills the box and the clip cuts the overhang evenly: 132 by 66 becomes 88
            // by 44 and is drawn from x = -22 to 66, losing 22 on each side.
            const QSizeF s = QSizeF(thumb_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s), thumb_);
            return;
        }
        const QRectF sign(box.center() - QPointF(12, 12), QSizeF(24, 24));
        const QColor colour = kind_ == ScheduledRow::Leading::Failed ? c.negative : c.textMuted;
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        switch (kind_) {
        case ScheduledRow::Leading::Failed:
            p.drawEllipse(sign.adjusted(1, 1, -1, -1));
            p.drawLine(QPointF(sign.center().x(), sign.top() + 6), QPointF(sign.center().x(), sign.center().y() + 2));
            p.drawPoint(QPointF(sign.center().x(), sign.bottom() - 6));
            break;
        case ScheduledRow::Leading::Thumb:
        case ScheduledRow::Leading::ThumbBroken: {
            p.drawRoundedRect(sign.adjusted(2, 4, -2, -4), 3, 3);
            QPainterPath hill;
            hill.moveTo(sign.left() + 4, sign.bottom() - 6);
            hill.lineTo(sign.left() + 10, sign.center().y());
            hill.lineTo(sign.right() - 4, sign.bottom() - 6);
            p.drawPath(hill);
            break;
        }
        case ScheduledRow::Leading::File: {
            QPainterPath page;
            page.moveTo(sign.left() + 5, sign.top() + 2);
            page.lineTo(sign.right() - 10, sign.top() + 2);
            page.lineTo(sign.right() - 5, sign.top() + 7);
            page.lineTo(sign.right() - 5, sign.bottom() - 2);
            page.lineTo(sign.left() + 5, sign.bottom() - 2);
            page.closeSubpath();
            p.drawPath(page);
            break;
        }
        case ScheduledRow::Leading::Clock:
            p.drawEllipse(sign.adjusted(1, 1, -1, -1));
            p.drawLine(sign.center(), QPointF(sign.center().x(), sign.top() + 6));
            p.drawLine(sign.center(), QPointF(sign.right() - 7, sign.center().y()));
            break;
        }
    }

private:
    ScheduledRow::Leading kind_;
    QImage thumb_;
};

QLabel* scheduledHint(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textMuted.name()));
    return l;
}


// The scroll area and its content in the page's own colour (the viewport
// keeps the platform's otherwise).
void scheduledPaintBody(QScrollArea* scroll, QWidget* body, const QColor& colour)
{
    scroll->viewport()->setAutoFillBackground(false);
    // The style rule selects the body by object name, so a body without one is given a name first.
    // A name set after this call would no longer match the rule.
    body->setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollBody") : body->objectName());
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; } QWidget#%2 { background: %1; }")
                              .arg(colour.name(), body->objectName()));
}

} // namespace

// Without an API the callbacks stay empty and filled() supplies failing ones. askTime and
// confirmDelete are not set here in either case. The API is captured as a bare pointer and has to
// outlive the returned calls.
ScheduledPageCalls ScheduledPageCalls::ofBiz(api::BizApi* biz)
{
    ScheduledPageCalls c;
    if (!biz)
        return c;
    c.list = [biz](QString conversationID) { return biz->messages().scheduledMsgs(std::move(conversationID)); };
    c.sendNow = [biz](QString id) { return biz->messages().sendScheduledNow(std::move(id)); };
    c.reschedule = [biz](QString id, QDateTime at) { return biz->messages().rescheduleMsg(std::move(id), std::move(at)); };
    c.remove = [biz](QString id) { return biz->messages().deleteScheduledMsg(std::move(id)); };
    return c;
}

ScheduledPageCalls ScheduledPageCalls::filled() const
{
    ScheduledPageCalls c = *this;
    if (!c.list)
        c.list = [](QString) -> QCoro::Task<QList<api::ScheduledMsg>> {
            scheduledCallMissing();
            // The co_return is never reached but makes the lambda a coroutine. The exception
            // therefore travels inside the task and surfaces at co_await, within the try blocks of
            // load() and act(), instead of escaping from the call itself.
            co_return {};
        };
    if (!c.sendNow)
        c.sendNow = [](QString) -> QCoro::Task<QJsonValue> {
            scheduledCallMissing();
            co_return QJsonValue();
        };
    if (!c.reschedule)
        c.reschedule = [](QString, QDateTime) -> QCoro::Task<QJsonValue> {
            scheduledCallMissing();
            co_return QJsonValue();
        };
    if (!c.remove)
        c.remove = [](QString) -> QCoro::Task<QJsonValue> {
            scheduledCallMissing();
            co_return QJsonValue();
        };
    if (!c.askTime)
        c.askTime = [](QWidget* context, std::optional<QDateTime> initial) {
            return askScheduleTime(context, std::move(initial));
        };
    if (!c.confirmDelete)
        c.confirmDelete = [](QWidget* context, QString title) {
            ConfirmOptions o;
            o.danger = true;
            o.ok = t(QStringLiteral("common.delete"));
            return confirm(context, std::move(title), o);
        };
    return c;
}

// Text and quote messages show their own text. The other kinds show a summary of the kind, built
// with the file name, followed by a space and the caption if there is one.
QString scheduledPreview(const api::ScheduledMsg& m)
{
    if (m.contentType == im::msg::ContentType::text || m.contentType == im::msg::ContentType::quote)
        return im::scheduledText(m);
    QString out = summarize(int(m.contentType), im::scheduledFileName(m));
    const QString caption = im::scheduledCaption(m);
    if (!caption.isEmpty())
        out += QLatin1Char(' ') + caption;
    return out;
}

// The failure line has to stay last: ScheduledRow colours the last subtitle of a failed message as
// the error.
QStringList scheduledSubtitles(const api::ScheduledMsg& m)
{
    QStringList out;
    if (m.at)
        out.append(t(QStringLiteral("chat.schedule.at"), {{QStringLiteral("time"), scheduleWhenLabel(m.at->toLocalTime())}}));
    if (m.status == QLatin1String("failed"))
        out.append(t(QStringLiteral("channels.scheduleFailedItem"), {{QStringLiteral("err"), m.err}}));
    return out;
}

// Picks the sign and the control from the message once; a changed message gets a new row through
// the page's rebuild(). For the sign a failure outranks a thumbnail, so a failed image is not even
// loaded.
ScheduledRow::ScheduledRow(api::ScheduledMsg msg, QWidget* parent) : QWidget(parent), msg_(std::move(msg))
{
    const bool failed = msg_.status == QLatin1String("failed");
    const QString thumb = im::scheduledThumb(msg_);
    if (failed)
        leading_ = Leading::Failed;
    else if (!thumb.isEmpty())
        leading_ = Leading::Thumb;
    else
        leading_ = msg_.contentType == im::msg::ContentType::file ? Leading::File : Leading::Clock;
    // Sending is tested first: such a row has a plain label, leaves button_ unset and offers no
    // action until a later load brings another state.
    trailing_ = im::scheduledSending(msg_) ? Trailing::Sending : failed ? Trailing::Delete : Trailing::More;

    const Tg& c = tg(this);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(16, 8, 8, 8);
    h->setSpacing(12);
    sign_ = new ScheduledSign(leading_, this);
    h->addWidget(sign_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setWordWrap(true);
    // The label shows a shortened text, so the full preview is kept in a property, from which
    // title() reads it.
    title_->setProperty("fullText", scheduledPreview(msg_));
    title_->setText(scheduledTwoLines(scheduledPreview(msg_), title_->font(), 260));
    texts->addWidget(title_);
    const QStringList subs = scheduledSubtitles(msg_);
    for (qsizetype i = 0; i < subs.size(); ++i) {
        auto* l = new QLabel(subs[i], this);
        l->setWordWrap(true);
        QFont f = l->font();
        f.setPixelSize(13);
        l->setFont(f);
        // With a time and a failure there are two lines, and index 1 takes the error colour while
        // the time at index 0 stays muted.
        const bool failLine = failed && i == subs.size() - 1;
        l->setStyleSheet(QStringLiteral("color: %1;").arg((failLine ? c.negative : c.textMuted).name()));
        subtitles_.append(l);
        texts->addWidget(l);
    }
    h->addLayout(texts, 1);
    switch (trailing_) {
    case Trailing::Sending: {
        auto* l = new QLabel(t(QStringLiteral("channels.sending")), this);
        QFont f = l->font();
        f.setPixelSize(13);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
        h->addWidget(l);
        break;
    }
    case Trailing::Delete:
        button_ = new QToolButton(this);
        button_->setObjectName(QStringLiteral("scheduledDelete"));
        button_->setText(QStringLiteral("\U0001F5D1"));
        button_->setAutoRaise(true);
        button_->setToolTip(t(QStringLiteral("common.delete")));
        connect(button_, &QToolButton::clicked, this, &ScheduledRow::deleteRequested);
        h->addWidget(button_);
        break;
    case Trailing::More:
        button_ = new QToolButton(this);
        button_->setObjectName(QStringLiteral("scheduledMore"));
        button_->setText(QStringLiteral("\u22EF"));
        button_->setAutoRaise(true);
        button_->setToolTip(t(QStringLiteral("common.more")));
        connect(button_, &QToolButton::clicked, this, &ScheduledRow::openMenu);
        h->addWidget(button_);
        break;
    }
    if (leading_ == Leading::Thumb)
        loadThumb();
}

QString ScheduledRow::title() const { return title_->property("fullText").toString(); }

QStringList ScheduledRow::subtitles() const
{
    QStringList out;
    for (const QLabel* l : subtitles_)
        out.append(l->text());
    return out;
}

// Loads the image in a coroutine that nobody awaits. The lambda captures nothing and takes the row
// and address as parameters, which are copied into the coroutine's frame; captures would die with
// the lambda at the first wait.
void ScheduledRow::loadThumb()
{
    const QString url = im::scheduledThumb(msg_);
    auto loading = [](QPointer<ScheduledRow> self, QString address) -> QCoro::Task<> {
        try {
            const media::CachedUrlImage source(address);
            auto decoding = source.load();
            const media::CachedImage image = co_await std::move(decoding);
            // A vanished row takes the same way out as an empty image; the handler then finds no
            // row and does nothing.
            if (!self || image.frames.isEmpty() || image.first().isNull())
                throw media::ImageLoadError("empty image");
            // 132 is three times the 44-pixel box, so the sign keeps a reduced copy rather than
            // the full image and scales that when painting.
            static_cast<ScheduledSign*>(self->sign_)->setThumb(image.first().scaledToWidth(132, Qt::SmoothTransformation));
        } catch (...) {
            if (self) {
                self->leading_ = Leading::ThumbBroken;
                static_cast<ScheduledSign*>(self->sign_)->setKind(Leading::ThumbBroken);
            }
        }
    }(QPointer<ScheduledRow>(this), url);
    Q_UNUSED(loading);
}

void ScheduledRow::openMenu()
{
    // The previous menu is still a child of the row, so it is deleted before its replacement is
    // made.
    delete menu_;
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("scheduledMenu"));
    const auto add = [this](const QString& key, void (ScheduledRow::*signal)(), bool danger) {
        QAction* a = menu_->addAction(t(key));
        a->setObjectName(key);
        if (danger)
            a->setProperty("danger", true);
        connect(a, &QAction::triggered, this, signal);
    };
    add(QStringLiteral("chat.schedule.sendNow"), &ScheduledRow::sendNowRequested, false);
    add(QStringLiteral("chat.schedule.reschedule"), &ScheduledRow::rescheduleRequested, false);
    add(QStringLiteral("common.delete"), &ScheduledRow::deleteRequested, true);
    menu_->setStyleSheet(QStringLiteral("QMenu::item { min-height: 32px; padding: 8px 20px; }"));
    // The menu is anchored at the button's lower left corner: a button 24 high at global (300,
    // 100) gives (300, 124).
    popupInWindow(menu_, button_->mapToGlobal(QPoint(0, button_->height())), button_);
}

// Builds the four views into one stack, starts the timer and begins the first load without waiting
// for it. The calls pass through filled() here, so a caller may leave some of them empty.
ScheduledMsgsPage::ScheduledMsgsPage(QString conversationID, Changed onChanged, ScheduledPageCalls calls, QWidget* parent)
    : QWidget(parent), conversationID_(std::move(conversationID)), onChanged_(std::move(onChanged)),
      calls_(calls.filled()), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("scheduledMsgsPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new PageHeader(t(QStringLiteral("channels.scheduledList")), this));
    stack_ = new QStackedLayout;
    v->addLayout(stack_, 1);

    spinner_ = new QWidget(this);
    auto* sv = new QVBoxLayout(spinner_);
    auto* bar = new QProgressBar(spinner_);
    bar->setRange(0, 0);
    bar->setFixedWidth(120);
    bar->setTextVisible(false);
    sv->addWidget(bar, 0, Qt::AlignCenter);
    stack_->addWidget(spinner_);

    auto* retryBox = new QWidget(this);
    auto* rv = new QVBoxLayout(retryBox);
    retry_ = new QPushButton(t(QStringLiteral("common.retry")), retryBox);
    retry_->setFlat(true);
    retry_->setObjectName(QStringLiteral("scheduledRetry"));
    connect(retry_, &QPushButton::clicked, this, [this] { load(); });
    rv->addWidget(retry_, 0, Qt::AlignCenter);
    stack_->addWidget(retryBox);

    empty_ = scheduledHint(t(QStringLiteral("channels.scheduleEmpty")), this);
    stack_->addWidget(empty_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listBox_ = new QWidget(scroll);
    rowsLay_ = new QVBoxLayout(listBox_);
    rowsLay_->setContentsMargins(0, 0, 0, 0);
    rowsLay_->setSpacing(0);
    // The stretch stays behind the rows and pushes them to the top. It is also a layout item
    // without a widget, which rows() has to skip.
    rowsLay_->addStretch(1);
    scroll->setWidget(listBox_);
    listBox_->setObjectName(QStringLiteral("scheduledList"));
    scheduledPaintBody(scroll, listBox_, tg(this).paper);
    stack_->addWidget(scroll);

    timer_->setInterval(kScheduledRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Stops the polling for a page that left the screen without a hide event having stopped
        // it.
        if (!onScreen()) {
            timer_->stop();
            return;
        }
        load();
    });
    timer_->start();
    rebuild();
    load();
}

bool ScheduledMsgsPage::onScreen() const { return Navigator::isStillShown(this); }

void ScheduledMsgsPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closed, not merely covered by another page.
    if (!onScreen())
        timer_->stop();
}

// Rows outrank a failure: if a refresh fails while three messages are listed, they stay visible.
// Retry appears only when a load has failed and there is nothing to show.
ScheduledMsgsPage::View ScheduledMsgsPage::view() const
{
    if (!list_.isEmpty())
        return View::List;
    if (!loaded_)
        return View::Spinner;
    return failed_ ? View::Retry : View::Empty;
}

QList<ScheduledRow*> ScheduledMsgsPage::rows() const
{
    QList<ScheduledRow*> out;
    for (int i = 0; i < rowsLay_->count(); ++i)
        if (auto* r = qobject_cast<ScheduledRow*>(rowsLay_->itemAt(i)->widget()))
            out.append(r);
    return out;
}

void ScheduledMsgsPage::rebuild()
{
    for (ScheduledRow* r : rows()) {
        // Leaving the layout at once matters because the deletion comes later: rows() reads the
        // layout and would otherwise still return the old rows.
        rowsLay_->removeWidget(r);
        r->hide();
        // A rebuild may be reached from a signal of one of these rows, so the row must not be
        // destroyed on the spot.
        r->deleteLater();
    }
    switch (view()) {
    case View::Spinner:
        stack_->setCurrentWidget(spinner_);
        return;
    case View::Retry:
        stack_->setCurrentWidget(retry_->parentWidget());
        return;
    case View::Empty:
        stack_->setCurrentWidget(empty_);
        return;
    case View::List:
        break;
    }
    int at = 0;
    for (const api::ScheduledMsg& m : list_) {
        auto* row = new ScheduledRow(m, listBox_);
        const QString id = m.id;
        const std::optional<QDateTime> when = m.at;
        connect(row, &ScheduledRow::sendNowRequested, this, [this, id] { sendNow(id); });
        // The id and time are copied into the handlers, since list_ may have been replaced by the
        // time the user acts.
        connect(row, &ScheduledRow::rescheduleRequested, this, [this, id, when] { reschedule(id, when); });
        connect(row, &ScheduledRow::deleteRequested, this, [this, id] { remove(id); });
        // Counting up from 0 keeps the order of list_ and places each row ahead of the stretch.
        rowsLay_->insertWidget(at++, row);
    }
    // The scroll area put the list inside its viewport, so the stack's page is two parents up.
    stack_->setCurrentWidget(listBox_->parentWidget()->parentWidget());
}

// Fetches the list, reports it to the caller and then updates the page. The constructor, timer and
// retry button start it without awaiting it, so errors are logged here and end in the failed state
// instead of being thrown.
QCoro::Task<> ScheduledMsgsPage::load()
{
    QPointer<ScheduledMsgsPage> self(this);
    // Copied before the wait because the page, and its member with it, may be gone when the answer
    // comes.
    const Changed changed = onChanged_;
    bool ok = false;
    QList<api::ScheduledMsg> list;
    try {
        auto listing = calls_.list(conversationID_);
        list = co_await std::move(listing);
        ok = true;
    } catch (...) {
        logCaught(lcUiCaught(), "listing scheduled messages");
    }
    if (ok) {
        list = im::sortScheduled(std::move(list));
        // The chat page keeps its own copy even after the page closed.
        if (changed)
            changed(list);
    }
    if (!self || !self->onScreen())
        co_return;
    if (ok) {
        self->list_ = std::move(list);
        self->failed_ = false;
    } else {
        // list_ is left as it was, so a failed refresh does not wipe the messages already known.
        self->failed_ = true;
    }
    self->loaded_ = true;
    self->rebuild();
}

// Awaits a request that has already been created and reloads afterwards, whether it worked or not.
// After a failure the rows thus still follow the server, for instance when the message has been
// sent in the meantime.
QCoro::Task<> ScheduledMsgsPage::act(QCoro::Task<QJsonValue> call)
{
    QPointer<ScheduledMsgsPage> self(this);
    try {
        co_await std::move(call);
    } catch (...) {
        const QString text = errText(std::current_exception());
        // The error text is made while the exception is current, but shown only if the page is
        // left to carry the toast.
        if (self)
            toast(self, text);
    }
    if (!self)
        co_return;
    auto loading = self->load();
    co_await std::move(loading);
}

// Sends without asking first, unlike remove(). Nothing of the page is touched after the wait, so
// no guard is needed here.
QCoro::Task<> ScheduledMsgsPage::sendNow(QString id)
{
    auto call = calls_.sendNow(id);
    auto acting = act(std::move(call));
    co_await std::move(acting);
}

QCoro::Task<> ScheduledMsgsPage::reschedule(QString id, std::optional<QDateTime> at)
{
    QPointer<ScheduledMsgsPage> self(this);
    // The local copy keeps the callable alive through the wait even if the page and its calls_ are
    // destroyed.
    const auto askTime = calls_.askTime;
    // The picker works in local time, so the stored time is converted first. A message without a
    // time passes none, and askScheduleTime() then starts an hour from now.
    auto asking = askTime(this, at ? std::optional<QDateTime>(at->toLocalTime()) : std::nullopt);
    const std::optional<QDateTime> chosen = co_await std::move(asking);
    if (!self || !chosen)
        co_return;
    auto call = self->calls_.reschedule(id, *chosen);
    auto acting = self->act(std::move(call));
    co_await std::move(acting);
}

QCoro::Task<> ScheduledMsgsPage::remove(QString id)
{
    QPointer<ScheduledMsgsPage> self(this);
    const auto ask = calls_.confirmDelete;
    auto asking = ask(this, t(QStringLiteral("channels.scheduleDeleteAsk")));
    const bool yes = co_await std::move(asking);
    // A declined question ends here without a request or a reload.
    if (!self || !yes)
        co_return;
    auto call = self->calls_.remove(id);
    auto acting = self->act(std::move(call));
    co_await std::move(acting);
}

// Resolves to nothing when there is no context. Otherwise the page is created without a parent and
// handed to push(), and its first load is already under way by then.
QCoro::Task<> openScheduledMsgsPage(QWidget* context, QString conversationID, ScheduledMsgsPage::Changed onChanged,
                                    ScheduledPageCalls calls)
{
    if (!context)
        co_return;
    auto* page = new ScheduledMsgsPage(std::move(conversationID), std::move(onChanged), std::move(calls));
    auto pushing = push(context, page);
    co_await std::move(pushing);
}

} // namespace kesh::ui::message

#include "moc_scheduled_page.cpp"
