/*
 * Runs one chat page from open() to close() and joins its timeline, read and jump parts with the
 * hooks. open() subscribes, starts the history and arms the periodic hooks; close() ends all this
 * and clears shown_, after which hooks, toasts and redraws do nothing. Row changes widen
 * rowsScope_ and end in one changed() signal for the layout.
 */
#include "src/ui/chat/chat_page_state.h"

#include <QRandomGenerator>
#include <QTimer>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_read.h"
#include "src/ui/chat/chat_timeline.h"

namespace kesh::ui::chat {

ChatPageState::ChatPageState(openim::ConversationInfo conversation, ChatDeps deps, QObject* parent)
    : QObject(parent), hooks(defaultChatHooks()), conversation_(std::move(conversation)), deps_(std::move(deps)),
      subs_(new QObject(this))
{
    // Filled in here so that makeTimer() can call it untested.
    if (!deps_.timers)
        deps_.timers = im::qtTimers();
    composerText = conversation_.draftText.value_or(QString());
    hadLatest = conversation_.latestMsg.has_value();
    timeline_ = new ChatTimeline(*this);
    read_ = new ChatRead(*this);
    jump_ = new ChatJump(*this);
}

ChatPageState::~ChatPageState()
{
    // Skipped for a state that was never opened or is closed already.
    if (shown_ && opened_)
        close();
}

QString ChatPageState::cid() const { return conversation_.conversationID.value_or(QString()); }

bool ChatPageState::isGroup() const { return conversation_.conversationType.value_or(0) == 3; }

std::optional<QString> ChatPageState::groupID() const
{
    if (!isGroup())
        return std::nullopt;
    return conversation_.groupID;
}

std::optional<QString> ChatPageState::peer() const
{
    if (isGroup())
        return std::nullopt;
    return conversation_.userID;
}

QString ChatPageState::myID() const
{
    return deps_.userID ? deps_.userID->value().value_or(QString()) : QString();
}

void ChatPageState::open()
{
    if (opened_)
        return;
    opened_ = true;
    // The features' own opening steps come before the history.
    hook(hooks.opened);
    jump_->listen();
    // A page opened in the background does not claim the front; lifecycleChanged() does so on
    // return.
    if (deps_.setOpenConversation && inFront())
        deps_.setOpenConversation(cid());
    if (deps_.clearNotifications)
        deps_.clearNotifications(cid());
    timeline_->subscribe();
    // The broadcast carries the ids of other groups too, hence the test. Listening through subs_
    // lets close() end it by deleting that object.
    if (isGroup() && deps_.groupChanged)
        deps_.groupChanged->listen(subs_, [this](const QString& id) {
            if (id == groupID().value_or(QString()))
                hook(hooks.groupChanged);
        });
    auto starting = timeline_->start();
    Q_UNUSED(starting);
    read_->start();
    // Reactions: 8,000 ms plus a random 0 to 1,999 ms drawn once per page.
    const int jitter = deps_.random ? deps_.random(2000) : int(QRandomGenerator::global()->bounded(2000));
    every(reactionsTimer_, 8000 + jitter, &ChatHooks::reactionsTick);
    every(pinsTimer_, 15000, &ChatHooks::pinsTick);
    every(scheduledTimer_, 30000, &ChatHooks::scheduledTick);
    read_->markRead();
}

void ChatPageState::hook(const ChatHooks::Step& step)
{
    if (step && shown_)
        step(*this);
}

// Repeats a hook by starting the timer anew from its own callback. The next run is armed before
// the hook is called, so that a hook which closes the page has its timer stopped by close(); armed
// afterwards, it would tick on. The callback keeps a reference to timer, so pass only members of
// this state. An unset hook gets no timer.
void ChatPageState::every(std::unique_ptr<im::Timer>& timer, int ms, ChatHooks::Step ChatHooks::*step)
{
    if (!(hooks.*step))
        return;
    if (!timer)
        timer = makeTimer();
    timer->start(ms, [this, &timer, ms, step] {
        every(timer, ms, step);
        hook(hooks.*step);
    });
}

void ChatPageState::close()
{
    if (!shown_)
        return;
    hook(hooks.closing);
    jump_->close();
    for (auto* timer : {&reactionsTimer_, &pinsTimer_, &scheduledTimer_})
        if (*timer)
            (*timer)->stop();
    // Cleared only while it still names this chat, as another chat may have claimed it since.
    if (deps_.openConversation && deps_.setOpenConversation && deps_.openConversation() == cid())
        deps_.setOpenConversation(std::nullopt);
    delete subs_;
    subs_ = nullptr;
    read_->close();
    timeline_->close();
    // Cleared last, because the closing hook above runs only while it is set.
    shown_ = false;
}

void ChatPageState::lifecycleChanged(bool front)
{
    if (!shown_)
        return;
    if (!front) {
        // In the background the chat gives up its claim, so that its messages can raise
        // notifications again.
        if (deps_.openConversation && deps_.setOpenConversation && deps_.openConversation() == cid())
            deps_.setOpenConversation(std::nullopt);
        return;
    }
    if (deps_.setOpenConversation)
        deps_.setOpenConversation(cid());
    if (deps_.clearNotifications)
        deps_.clearNotifications(cid());
    read_->markRead();
    auto refreshing = read_->refreshReads();
    Q_UNUSED(refreshing);
    hook(hooks.resumed);
}

void ChatPageState::rebuild()
{
    rowsScope_.all = true;
    rebuildChanged();
}

void ChatPageState::rebuildFront(qsizetype count)
{
    // Widened even while a draw is pending: calls with 20 and 5 before the scope is used add 25.
    rowsScope_.front += count;
    rebuildChanged();
}

void ChatPageState::rebuildChanged()
{
    if (drawPending_ || !shown_)
        return;
    drawPending_ = true;
    // The zero timer gathers the calls of one event loop turn into a single draw.
    QTimer::singleShot(0, this, [this] { flush(); });
}

void ChatPageState::flush()
{
    // A direct flush() lowers the flag, so the queued one then does nothing.
    if (!drawPending_)
        return;
    drawPending_ = false;
    emit changed();
}

void ChatPageState::say(const QString& text)
{
    if (shown_ && deps_.toast)
        deps_.toast(text);
}

bool ChatPageState::notReady()
{
    // A missing ready value counts as not ready. True means the user was told and the caller
    // should stop.
    if (deps_.ready && deps_.ready->value())
        return false;
    say(t(QStringLiteral("app.chat.chatPage.connecting")));
    return true;
}

// Without the function the page counts as in front.
bool ChatPageState::inFront() const { return deps_.inFront ? deps_.inFront() : true; }

std::unique_ptr<im::Timer> ChatPageState::makeTimer() const { return deps_.timers(); }

} // namespace kesh::ui::chat

#include "moc_chat_page_state.cpp"
