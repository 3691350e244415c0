/*
 * Shows one conversation as a title, a status line or the timeline, and a composer once there is a
 * sender. The constructor builds the widgets and then starts the first load, while messages may
 * already be added. Loaded and added messages both end in show, which stores the list, has it
 * turned into rows and switches between status and timeline.
 */
#include "src/ui/message/timeline_page.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"

namespace kesh::ui::message {
namespace {

QString idOf(const openim::Message& m)
{
    return m.clientMsgID.value_or(QString());
}

// The day is taken in local time. A message without a send time counts as sent at the epoch.
QDate dayOf(const openim::Message& m)
{
    return QDateTime::fromMSecsSinceEpoch(m.sendTime.value_or(0)).date();
}

} // namespace

// Sorts by send time, puts a date row before each new day and marks where runs of one sender begin
// and end. In a group, messages A, A, B on one day with B as self give a date row, A first with
// name, A last, and B both first and last without name.
QList<MessageRow> rowsOf(QList<openim::Message> messages, const QString& selfID, bool group)
{
    std::stable_sort(messages.begin(), messages.end(), [](const openim::Message& a, const openim::Message& b) {
        return a.sendTime.value_or(0) < b.sendTime.value_or(0);
    });
    QList<MessageRow> rows;
    // Starts as a null date, so the first message gets a date row too.
    QDate day;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const openim::Message& m = messages[i];
        const QString sender = m.sendID.value_or(QString());
        if (dayOf(m) != day) {
            day = dayOf(m);
            MessageRow date;
            date.kind = MessageRow::Kind::Date;
            date.text = QLocale().toString(day, QLocale::LongFormat);
            rows << date;
        }
        // Positions outside the list count as another run, which closes runs at both ends. A
        // change of day also breaks a run, as day already belongs to the current message.
        const auto sameRun = [&](qsizetype j) {
            return j >= 0 && j < messages.size() && messages[j].sendID.value_or(QString()) == sender
                && dayOf(messages[j]) == day;
        };
        MessageRow row;
        row.message = m;
        // Without the check for an empty selfID, messages lacking a sender would count as own.
        row.mine = !selfID.isEmpty() && sender == selfID;
        row.first = !sameRun(i - 1);
        row.last = !sameRun(i + 1);
        row.showName = group && !row.mine && row.first;
        rows << row;
    }
    return rows;
}

TimelinePage::TimelinePage(QString conversationID, QString title, QString selfID, bool group, Loader load,
                           QWidget* parent)
    : QWidget(parent), conversationID_(std::move(conversationID)), selfID_(std::move(selfID)), group_(group),
      load_(std::move(load))
{
    setObjectName(QStringLiteral("chatPage"));
    setProperty("conversationID", conversationID_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QLabel(title.isEmpty() ? conversationID_ : title, this);
    header->setObjectName(QStringLiteral("chatTitle"));
    header->setContentsMargins(16, 12, 16, 12);
    QFont font = header->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    header->setFont(font);
    layout->addWidget(header);
    status_ = new QLabel(t(QStringLiteral("common.loading")), this);
    status_->setObjectName(QStringLiteral("chatStatus"));
    status_->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_, 1);
    view_ = new TimelineView(this);
    model_ = new TimelineModel(view_);
    view_->setTimeline(model_);
    view_->setConversationID(conversationID_);
    // setEnv replaces the whole environment, so the current one is read and just selfID changed.
    LayoutEnv env = view_->messageDelegate()->env();
    env.selfID = selfID_;
    view_->messageDelegate()->setEnv(env);
    view_->hide();
    layout->addWidget(view_, 1);
    // Comes last because the coroutine starts running at once and may reach the widgets before
    // this constructor returns.
    auto loading = loadFirst();
    Q_UNUSED(loading);
}

QCoro::Task<> TimelinePage::loadFirst()
{
    // The page may be deleted while the load is awaited, so members are touched again only after
    // self is checked.
    QPointer<TimelinePage> self(this);
    // A copy in the coroutine's frame keeps the loader and what it captured alive, even if the
    // page goes away meanwhile.
    Loader load = load_;
    QList<openim::Message> messages;
    bool failed = false;
    try {
        auto task = load();
        messages = co_await std::move(task);
    } catch (const std::exception&) {
        // Just noted here: the page may be gone on this path as well, so the status is set after
        // the check below.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        status_->setText(t(QStringLiteral("chat.loadFailed")));
        co_return;
    }
    // Messages that arrived while loading stay.
    for (const openim::Message& m : std::as_const(messages_)) {
        // For a message known to both lists the loaded one is kept. Extra ones go to the end, and
        // rowsOf sorts them in.
        const bool known = std::any_of(messages.begin(), messages.end(),
                                       [&](const openim::Message& x) { return idOf(x) == idOf(m); });
        if (!known)
            messages << m;
    }
    show(std::move(messages));
}

// The composer is created with the first usable sender; later calls just swap the sender. An empty
// one leaves the composer in place, but sendTyped then does nothing.
void TimelinePage::setSender(Sender send)
{
    send_ = std::move(send);
    if (composer_ || !send_)
        return;
    composer_ = new QPlainTextEdit(this);
    composer_->setObjectName(QStringLiteral("composer"));
    composer_->setPlaceholderText(t(QStringLiteral("chat.composerHint")));
    composer_->setFixedHeight(72);
    composer_->installEventFilter(this);
    layout()->addWidget(composer_);
}

bool TimelinePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == composer_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter sends and is consumed, so no line break reaches the text. Shift+Enter passes on to
        // the editor and breaks the line.
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            sendTyped();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TimelinePage::sendTyped()
{
    const QString text = composer_->toPlainText().trimmed();
    // Text of blanks alone, or with no sender set, stays in the composer.
    if (text.isEmpty() || !send_)
        return;
    composer_->clear();
    send_(text);
}

// A message with a known identifier replaces the old one, others are appended. The order here
// doesn't matter, since rowsOf sorts by send time.
void TimelinePage::add(const openim::Message& message)
{
    QList<openim::Message> messages = messages_;
    const auto known = std::find_if(messages.cbegin(), messages.cend(),
                                    [&](const openim::Message& m) { return idOf(m) == idOf(message); });
    if (known != messages.cend())
        messages[known - messages.cbegin()] = message;
    else
        messages << message;
    show(std::move(messages));
}

// Rebuilds the rows from the whole list and scrolls to the end, also when a single message was
// replaced. The status text changes from loading to empty here, but is visible just while there
// are no messages.
void TimelinePage::show(QList<openim::Message> messages)
{
    messages_ = std::move(messages);
    model_->setRows(rowsOf(messages_, selfID_, group_));
    status_->setVisible(messages_.isEmpty());
    status_->setText(t(QStringLiteral("chat.empty")));
    view_->setVisible(!messages_.isEmpty());
    view_->scrollToBottom();
}

} // namespace kesh::ui::message
