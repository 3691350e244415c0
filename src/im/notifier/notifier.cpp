/*
 * Turns incoming messages, revokes and call changes into desktop notifications. A message passes
 * the rules, enters the notice book and is then posted under its conversation id; a revoke goes
 * through the same book and either rewrites that notification or withdraws it. The handlers are
 * coroutines started by run(), which counts them and logs their failures. Other events can run at
 * each co_await, so state is updated before waiting, and code that touches members afterwards
 * first checks that the notifier still exists. init() supplies the dependencies and must come
 * before the streams can deliver anything.
 */
#include "src/im/notifier/notifier.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

#include "src/desktop/desktop_bridge.h"
#include "src/i18n/i18n.h"
#include "src/im/channels/channel_book.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/msg/message_kinds.h"
#include "src/platform/preferences.h"

namespace kesh::im {

Q_LOGGING_CATEGORY(lcNotifier, "kesh.notifier")

namespace {

bool readFlag(const QString& key, bool fallback)
{
    // The fallback serves both a flag that was not set and preferences that cannot be read, so
    // start-up goes on either way.
    try {
        return Preferences::I().getBool(key).value_or(fallback);
    } catch (const PreferencesError&) {
        return fallback;
    }
}

// Runs a handler to its end; a failure of the desktop channel is logged.
QCoro::Task<> logged(QCoro::Task<> handler, QPointer<QObject> owner, int* handling)
{
    try {
        co_await std::move(handler);
    } catch (const std::exception& e) {
        qCWarning(lcNotifier, "a notification failed: %s", e.what());
    }
    // The counter is a member of the owner, so the pointer may be used only while the owner lives.
    if (owner)
        --*handling;
}

} // namespace

Notifier& Notifier::I()
{
    // Created on first use and not deleted here, so it is not torn down among the static objects
    // at exit.
    static Notifier* instance = new Notifier();
    return *instance;
}

Notifier::Notifier(QObject* parent) : QObject(parent) {}

void Notifier::init(Deps deps)
{
    // Stored before anything is subscribed, because the handlers read their sources from here.
    deps_ = std::move(deps);
    // The handler is kept outside this object and may outlive it, so it holds a guarded pointer.
    DesktopBridge::setOnOpenChat([self = QPointer<Notifier>(this)](const QString& id) {
        if (self)
            self->open(id);
    });
    DesktopBridge::listen();
    if (deps_.newMessages)
        deps_.newMessages->listen(this, [this](const openim::Message& m) { run(onMessage(m)); });
    if (deps_.revoked)
        deps_.revoked->listen(this, [this](const openim::RevokedInfo& info) { run(onRevoked(info)); });
    previewHidden_ = readFlag(kHidePreviewKey, false);
    chime_ = readFlag(kChimeKey, true);
}

bool Notifier::inFront() const
{
    if (deps_.inFront)
        return deps_.inFront();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

qint64 Notifier::nowMs() const { return deps_.nowMs ? deps_.nowMs() : QDateTime::currentMSecsSinceEpoch(); }

void Notifier::run(QCoro::Task<> handler)
{
    // Raised before logged() is called: a QCoro task starts at once and may finish, and lower the
    // count, within that call. Dropping the returned task does not stop the coroutine.
    ++handling_;
    logged(std::move(handler), QPointer<QObject>(this), &handling_);
}

QCoro::Task<bool> Notifier::requestPermission() { return DesktopBridge::requestNotify(); }

void Notifier::holdSending(bool, bool) {}

void Notifier::stopKeepAlive() {}

QCoro::Task<> Notifier::clear(QString conversationID)
{
    // The records go before the wait, so a message arriving meanwhile starts again from a count of
    // 1.
    book_.clear(conversationID);
    titles_.remove(conversationID);
    QCoro::Task<> clearing = DesktopBridge::clearNotifications(conversationID);
    co_await std::move(clearing);
}

QCoro::Task<> Notifier::clearAll()
{
    book_.clearAll();
    titles_.clear();
    QCoro::Task<> clearing = DesktopBridge::clearNotifications();
    co_await std::move(clearing);
}

QCoro::Task<> Notifier::signedOut(QString reason)
{
    if (inFront())
        co_return;
    const QString title = t(QStringLiteral("app.im.notifier.signedOut"));
    QCoro::Task<> posting = DesktopBridge::notify(kSignedOutID, title, reason);
    co_await std::move(posting);
}

void Notifier::setOpener(std::function<void(const QString&)> opener) { opener_ = std::move(opener); }

void Notifier::setMaskRule(std::function<bool(const QString&, const std::optional<QString>&)> rule)
{
    isMasked_ = std::move(rule);
}

void Notifier::open(const QString& id)
{
    // The call notification shares the click handler, but its id names no conversation.
    if (id.isEmpty() || id == kCallID)
        return;
    // A click may come before the opener is set. Only the latest id is kept; flushPending() opens
    // it later.
    if (!opener_) {
        pending_ = id;
        return;
    }
    opener_(id);
}

void Notifier::flushPending()
{
    if (!pending_)
        return;
    // Emptied before open() runs, because open() stores the id again if there is still no opener.
    // Clearing it afterwards would lose the click.
    const QString id = *std::exchange(pending_, std::nullopt);
    open(id);
}

QCoro::Task<> Notifier::onMessage(openim::Message message)
{
    // The channel look-up below suspends, and the notifier may be gone when it returns.
    QPointer<Notifier> self(this);
    auto openChat = [this] { return deps_.openConversationID ? deps_.openConversationID() : std::nullopt; };
    // In front with no chat open, nothing is raised. With a chat open the rules decide, so
    // messages for other chats still notify.
    if (inFront() && !openChat())
        co_return;
    const QString conversationID = msg::conversationIdOf(message);
    const bool group = message.sessionType.value_or(0) == msg::SessionType::group;
    const std::optional<QString> groupID =
        group ? std::optional<QString>(message.groupID.value_or(QString())) : std::nullopt;
    if (group) {
        // A failed look-up leaves the group an ordinary one.
        try {
            // The channel book must know the group before isChannel() is asked below, as a
            // channel's body leaves out the sender's name.
            QCoro::Task<> ensuring = deps_.ensureChannel ? deps_.ensureChannel(*groupID)
                                                         : channels::ChannelBook::I().ensure(*groupID);
            co_await std::move(ensuring);
        } catch (const std::exception& e) {
            qCWarning(lcNotifier, "channel look-up failed: %s", e.what());
        }
        if (!self)
            co_return;
    }
    const std::optional<openim::ConversationInfo> conversation =
        deps_.conversation ? deps_.conversation(conversationID) : std::nullopt;
    const bool channel = deps_.isChannel ? deps_.isChannel(groupID) : channels::ChannelBook::I().isChannel(groupID);
    // The mask rule gets a sender only for one-to-one chats; in a group the conversation id alone
    // decides.
    const std::optional<QString> peer = group ? std::nullopt : message.sendID;
    const bool masked = isMasked_ && isMasked_(conversationID, peer);
    // Behind other windows the open chat is not being watched, so it is passed as none and its
    // messages notify too.
    const std::optional<QString> open = inFront() ? openChat() : std::nullopt;
    const QString me = deps_.userID ? deps_.userID() : QString();
    const std::optional<LocalNotice> notice =
        notificationFor(message, conversation, previewHidden_, channel, me, masked, open, deps_.summaryOf);
    if (!notice)
        co_return;
    // Entered before posting, since post() takes the count for the title from the book.
    book_.add(conversationID, message.clientMsgID.value_or(QString()), notice->body);
    // The title is stored without the count; post() adds that afresh, so counts do not pile up in
    // the text.
    titles_.insert(conversationID, notice->title);
    QCoro::Task<> posting = post(conversationID, notice->body, true);
    co_await std::move(posting);
}

// Posts or rewrites a conversation's notification from the stored title and the current count.
// alert is false for a rewrite after a revoke, which then makes no sound and asks for no
// attention.
QCoro::Task<> Notifier::post(QString conversationID, QString body, bool alert)
{
    QPointer<Notifier> self(this);
    QString title = titles_.value(conversationID);
    if (title.isEmpty())
        title = t(QStringLiteral("common.appName"));
    // A single message keeps the plain title; from the second on the title carries the number. The
    // book caps its lists, so the number stops at 50.
    const int count = book_.count(conversationID);
    if (count > 1)
        title = t(QStringLiteral("app.im.notifier.titleCount"), {{QStringLiteral("title"), title},
                                                                 {QStringLiteral("count"), count}});
    QCoro::Task<> posting = DesktopBridge::notify(conversationID, title, body);
    co_await std::move(posting);
    if (!self || !alert)
        co_return;
    const qint64 now = nowMs();
    // The gap must be exceeded: after a chime at 10000 ms, a message at 11500 stays silent and one
    // at 11501 sounds.
    if (chime_ && now - lastChimeMs_ > kChimeGapMs) {
        // Set before the wait, so another message handled meanwhile does not chime as well.
        lastChimeMs_ = now;
        QCoro::Task<> chiming = DesktopBridge::chime();
        co_await std::move(chiming);
        if (!self)
            co_return;
    }
    // Asked again here, because the user may have come to the application during the waits.
    if (!inFront()) {
        QCoro::Task<> asking = DesktopBridge::attention(false);
        co_await std::move(asking);
    }
}

QCoro::Task<> Notifier::onRevoked(openim::RevokedInfo info)
{
    const QString id = info.clientMsgID.value_or(QString());
    if (id.isEmpty())
        co_return;
    // None means the message has no notice, for example because its chat was cleared, so nothing
    // on the desktop needs changing.
    const std::optional<NoticeBook::Revoked> revoked = book_.revoke(id);
    if (!revoked)
        co_return;
    // Others are still listed, so the notification now shows the newest of them with the lower
    // count.
    if (revoked->remaining > 0 && revoked->newestBody) {
        QCoro::Task<> posting = post(revoked->conversationID, *revoked->newestBody, false);
        co_await std::move(posting);
        co_return;
    }
    // That was the last notice, so the stored title goes along with the notification.
    titles_.remove(revoked->conversationID);
    QCoro::Task<> clearing = DesktopBridge::clearNotifications(revoked->conversationID);
    co_await std::move(clearing);
}

void Notifier::callChanged(const CallNotice& call) { run(onCall(call)); }

QCoro::Task<> Notifier::onCall(CallNotice call)
{
    QPointer<Notifier> self(this);
    // Empty unless a call is ringing here, so an answered or ended call looks like no call.
    const QString incoming = call.incoming ? call.callID : QString();
    // Repeated reports of the same state stop here; otherwise a ringing call would be posted again
    // at each report.
    if (incoming == lastCallID_)
        co_return;
    // Replaced before the first wait, so a report arriving meanwhile is compared with the new
    // state. Going from "c1" to no ringing call gives previous "c1" and withdraws its
    // notification.
    const QString previous = std::exchange(lastCallID_, incoming);
    if (!previous.isEmpty()) {
        QCoro::Task<> clearing = DesktopBridge::clearNotifications(kCallID);
        co_await std::move(clearing);
        if (!self)
            co_return;
    }
    // A call that starts ringing while the application is in front gets no notification. It is
    // already remembered, so moving to the background later does not post one for it either.
    if (incoming.isEmpty() || inFront())
        co_return;
    const QString title = t(QStringLiteral("call.notify.title"), {{QStringLiteral("name"), call.peerName}});
    const QString body =
        t(call.video ? QStringLiteral("call.state.incomingVideo") : QStringLiteral("call.state.incomingVoice"));
    QCoro::Task<> posting = DesktopBridge::notify(kCallID, title, body);
    co_await std::move(posting);
    if (!self)
        co_return;
    QCoro::Task<> asking = DesktopBridge::attention(true);
    co_await std::move(asking);
}

} // namespace kesh::im

#include "moc_notifier.cpp"
