/*
 * Shows a user's presence in a label and keeps it fresh by polling. The timer, the return to the
 * foreground, a change of user and the page coming back on top all lead to refresh, which decides
 * whether a fetch may start. The fetch stores its answer and renders it through the labeler.
 * Fetcher and labeler are shared by all instances and start out empty; until they are set, nothing
 * is fetched or labelled.
 */
#include "src/ui/widgets/presence_text.h"

#include <QDateTime>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "src/i18n/i18n.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/navigator.h"
#include "src/util/caught.h"

namespace kesh::ui {

namespace {
PresenceText::Fetcher& fetcher()
{
    static PresenceText::Fetcher f;
    return f;
}
PresenceText::Labeler& labeler()
{
    static PresenceText::Labeler l;
    return l;
}
std::function<qint64()>& clock()
{
    static std::function<qint64()> c = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return c;
}
constexpr int kPollMs = 30000;
} // namespace

void PresenceText::setFetcher(Fetcher f) { fetcher() = std::move(f); }
void PresenceText::setLabeler(Labeler l) { labeler() = std::move(l); }
bool PresenceText::shownFor(const QString& userID)
{
    return !userID.isEmpty() && userID != QLatin1String(kNoticeAccount);
}

PresenceText::PresenceText(QString userID, QWidget* parent, std::optional<QColor> onlineColor,
                           Qt::Alignment alignment)
    : QLabel(parent), userID_(std::move(userID)), onlineColor_(onlineColor)
{
    setObjectName(QStringLiteral("presenceText"));
    setAlignment(alignment);
    setTextFormat(Qt::PlainText);
    if (polled()) {
        timer_ = new QTimer(this);
        timer_->setInterval(kPollMs);
        connect(timer_, &QTimer::timeout, this, &PresenceText::refresh);
        timer_->start();
        // Refreshes at once on resume instead of waiting up to 30 seconds for the next tick.
        AppLifecycle::I().listen(this, [this](Lifecycle s) {
            if (s == Lifecycle::Resumed)
                refresh();
        });
    }
    render();
}

PresenceText::~PresenceText() = default;

bool PresenceText::polled() const
{
    // The service account has a fixed text, so there is nothing to fetch.
    return shownFor(userID_) && userID_ != QLatin1String(kServiceAccount);
}

bool PresenceText::isVisibleForPolling() const
{
    return AppLifecycle::I().value() == Lifecycle::Resumed && Navigator::isStillShown(this)
           && Navigator::isOnTop(this);
}

void PresenceText::setUserID(QString userID)
{
    if (userID == userID_)
        return;
    userID_ = std::move(userID);
    // The former user's state must not be shown under the new one.
    presence_.reset();
    render();
    if (polled())
        refresh();
}

void PresenceText::refresh()
{
    if (running_ || !polled() || !isVisibleForPolling() || !fetcher())
        return;
    // Set before the call, because a QCoro task starts running at once. The returned task is
    // dropped, and the coroutine runs on without it.
    running_ = true;
    fetch(userID_);
}

QCoro::Task<> PresenceText::fetch(QString userID)
{
    // The label may be deleted during the await, so after it members are reached through this
    // pointer, once checked.
    QPointer<PresenceText> self(this);
    std::optional<PresenceInfo> got;
    try {
        auto fetching = fetcher()(userID);
        got = co_await std::move(fetching);
    } catch (...) {
        logCaught(lcUiCaught(), "fetching presence");
    }
    if (!self)
        co_return;
    // Cleared after a failure too; otherwise one error would block later fetches.
    self->running_ = false;
    // An answer for a user replaced in the meantime is discarded, and a failed fetch leaves the
    // last known state on view.
    if (got && userID == self->userID_) {
        self->presence_ = got;
        self->render();
    }
}

void PresenceText::showEvent(QShowEvent* e)
{
    QLabel::showEvent(e);
    watchPages();
}

void PresenceText::changeEvent(QEvent* e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::ParentChange)
        watchPages();
}

void PresenceText::watchPages()
{
    // Runs at each show, so old connections go first; otherwise one stack change would call
    // pagesChanged several times.
    for (auto& c : pageWatch_)
        disconnect(c);
    pageWatch_.clear();
    // Every enclosing navigator is watched, since a push on an outer one covers the label as well.
    for (Navigator* nav : Navigator::chainOf(this))
        pageWatch_.push_back(connect(nav, &Navigator::stackChanged, this, &PresenceText::pagesChanged));
    pagesChanged();
}

void PresenceText::pagesChanged()
{
    const bool top = Navigator::isOnTop(this);
    // Acts on the step from covered to top. onTop_ starts false, so the first showing on top
    // counts as such a step.
    if (top && !onTop_ && polled()) {
        // Refresh once the current frame is drawn.
        QTimer::singleShot(0, this, &PresenceText::refresh);
    }
    onTop_ = top;
}

void PresenceText::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    elide();
}

void PresenceText::elide()
{
    if (full_.isEmpty())
        return;
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, qMax(width(), 1)));
}

QString PresenceText::fullText() const { return full_; }

QSize PresenceText::sizeHint() const
{
    const QSize base = QLabel::sizeHint();
    if (full_.isEmpty())
        return base;
    const QMargins m = contentsMargins();
    // Based on the whole line, so a label once cut short can ask for its full width again.
    return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2, base.height()};
}

QSize PresenceText::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void PresenceText::render()
{
    renderText();
    // Sent from here so that the early returns in renderText are announced too.
    emit rendered();
}

void PresenceText::renderText()
{
    if (!shownFor(userID_)) {
        // Remembers that the label hid itself, so that a later show undoes just that and not a
        // hide by its owner.
        hiddenByMe_ = true;
        hide();
        clear();
        return;
    }
    if (hiddenByMe_) {
        hiddenByMe_ = false;
        show();
    }
    if (userID_ == QLatin1String(kServiceAccount)) {
        setText(t(QStringLiteral("components.presenceText.service")));
        setStyleSheet(QString());
        return;
    }
    if (!presence_ || !labeler()) {
        full_.clear();
        clear();
        return;
    }
    full_ = labeler()(*presence_, clock()());
    elide();
    // A user who hides the state is not coloured even when online; the empty style sheet then
    // removes an earlier colour.
    const bool online = presence_->online && !presence_->hidden;
    setStyleSheet(online && onlineColor_ ? QStringLiteral("color: %1;").arg(onlineColor_->name()) : QString());
}

} // namespace kesh::ui

#include "moc_presence_text.cpp"
