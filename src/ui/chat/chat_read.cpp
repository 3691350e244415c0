/*
 * Keeps the read state of a chat in step with the server. A read mark waits for a short timer, is
 * sent if the chat is in front, and is followed by a delayed report and the clearing of the
 * mention mark. Receipts and group read counts go into the page state, where changed rows are
 * marked dirty before a rebuild. Counts are asked by sequence number, so missing numbers are
 * looked up first. Requests are coroutines whose task is often dropped, so they hold a guard
 * pointer and test it after waiting, before touching the page again.
 */
#include "src/ui/chat/chat_read.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>

#include "src/im/msg/edit_rules.h"
#include "src/im/msg/message_kinds.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"

namespace kesh::ui::chat {

namespace {

QString idOf(const openim::Message& m) { return m.clientMsgID.value_or(QString()); }

// Lets a caller carry on, or drop the task, when a side request fails. The task is taken by value
// so that it lives in this coroutine's frame until it has finished.
QCoro::Task<> ignoreFailure(QCoro::Task<> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning("%s failed: %s", what, e.what());
    }
}

} // namespace

// ---- ReadReports ----

ReadReports& ReadReports::I()
{
    // Kept for the whole process: its timers must not outlive the event loop's end.
    static ReadReports* reports = new ReadReports();
    return *reports;
}

ReadReports::ReadReports(im::TimerFactory timers) : factory_(timers ? std::move(timers) : im::qtTimers()) {}

void ReadReports::soon(const QString& conversationID, Report report)
{
    // One timer per conversation is reused, so asks for the same chat share a single pending
    // report while different chats wait independently.
    std::shared_ptr<im::Timer>& timer = timers_[conversationID];
    if (!timer)
        timer = factory_();
    timer->start(kDelayMs, [report = std::move(report), conversationID] {
        auto reporting = ignoreFailure(report(conversationID), "reporting the read");
        Q_UNUSED(reporting);
    });
}

bool ReadReports::pending(const QString& conversationID) const
{
    // Looks up without inserting, so a question about an unknown chat leaves no empty timer
    // behind. A timer that has fired stays in the table but is no longer active, which gives
    // false.
    const auto found = timers_.constFind(conversationID);
    return found != timers_.cend() && (*found)->isActive();
}

// ---- ChatRead ----

ChatRead::ChatRead(ChatPageState& state)
    : QObject(&state), s_(state), markTimer_(state.makeTimer()), countsSoonTimer_(state.makeTimer()),
      groupTimer_(state.makeTimer())
{
}

ChatRead::~ChatRead() = default;

void ChatRead::start()
{
    if (s_.isGroup())
        armGroupTimer();
}

void ChatRead::armGroupTimer()
{
    groupTimer_->start(kCountsEveryMs, [this] {
        // The next round is set before the refresh starts, so the polling goes on when the refresh
        // returns early or fails.
        armGroupTimer();
        auto refreshing = refreshReads();
        Q_UNUSED(refreshing);
    });
}

void ChatRead::markRead()
{
    markTimer_->start(kMarkDelayMs, [this] { fireMark(); });
}

void ChatRead::fireMark()
{
    ChatDeps& d = s_.deps();
    // The conditions are tested when the timer fires, not when the mark was asked for. A chat that
    // has left the front by then sends nothing, and a later markRead has to ask again.
    if (!s_.inFront() || !d.ready || !d.ready->value())
        return;
    // The mark, then the report and the mention mark, whatever the mark gave.
    auto run = [](QPointer<ChatRead> self, ChatDeps deps, QString cid) -> QCoro::Task<> {
        if (deps.markConversationRead) {
            auto marking = ignoreFailure(deps.markConversationRead(cid), "marking the chat read");
            co_await std::move(marking);
        }
        // The mark request works on copied dependencies and may outlast the page; the report needs
        // this object.
        if (!self)
            co_return;
        self->reportRead();
        if (!deps.conversations || !deps.clearAtMark)
            co_return;
        for (const openim::ConversationInfo& c : deps.conversations->value()) {
            if (c.conversationID.value_or(QString()) != cid)
                continue;
            auto clearing = ignoreFailure(deps.clearAtMark(c), "clearing the mention mark");
            co_await std::move(clearing);
            // Stopping at the match also means the loop never steps on through the list after a
            // wait.
            break;
        }
    };
    // The guard, dependencies and chat ID go in as arguments, not captures: a coroutine keeps its
    // parameters in its frame, while captures would be lost with the local lambda.
    auto marking = run(QPointer<ChatRead>(this), d, s_.cid());
    Q_UNUSED(marking);
}

void ChatRead::reportRead()
{
    if (!s_.deps().reportRead)
        return;
    ReadReports& reports = s_.deps().reports ? *s_.deps().reports : ReadReports::I();
    reports.soon(s_.cid(), s_.deps().reportRead);
}

void ChatRead::onReceipts(const QList<openim::ReadReceiptInfo>& receipts)
{
    QSet<QString> ids;
    for (const openim::ReadReceiptInfo& r : receipts)
        for (const QString& id : r.msgIDList.value_or(QList<QString>()))
            ids.insert(id);
    if (ids.isEmpty())
        return;
    bool changed = false;
    for (openim::Message& m : s_.messages) {
        const QString id = idOf(m);
        // Rows already read are skipped, so a repeated receipt causes no redraw.
        if (!ids.contains(id) || m.isRead.value_or(false))
            continue;
        m.isRead = true;
        s_.dirty.insert(id);
        changed = true;
    }
    if (changed)
        s_.rebuildChanged();
}

void ChatRead::readsSoon()
{
    if (!s_.isGroup())
        return;
    countsSoonTimer_->start(kCountsSoonMs, [this] {
        auto refreshing = refreshReads();
        Q_UNUSED(refreshing);
    });
}

QCoro::Task<> ChatRead::refreshReads()
{
    QPointer<ChatRead> self(this);
    if (!s_.isGroup() || !s_.shown())
        co_return;
    // Asked before the front test, so a channel can take its turn even while the page is not in
    // front.
    if (channelTurn && channelTurn())
        co_return;
    if (!s_.inFront() || !s_.deps().readCounts)
        co_return;
    auto filling = fillSeqs();
    co_await std::move(filling);
    // The lookup may have taken a while, so both the object and the page are tested again before
    // the messages are read.
    if (!self || !s_.shown())
        co_return;
    const QString me = s_.myID();
    QList<qint64> seqs;
    for (const openim::Message& m : std::as_const(s_.messages)) {
        if (me.isEmpty() || m.sendID.value_or(QString()) != me)
            continue;
        if (m.status.value_or(0) != im::msg::MsgStatus::sent || m.seq.value_or(0) <= 0 ||
            m.contentType.value_or(0) >= im::msg::ContentType::notificationBegin)
            continue;
        seqs.append(m.seq.value_or(0));
    }
    // Keeps the end of the list: with 75 own messages the first 15 are dropped and the last 60 are
    // asked.
    if (seqs.size() > kMaxCounted)
        seqs = seqs.mid(seqs.size() - kMaxCounted);
    if (seqs.isEmpty())
        co_return;
    try {
        auto asking = s_.deps().readCounts(s_.cid(), seqs);
        api::ReadCounts counts = co_await std::move(asking);
        if (!self || !s_.shown())
            co_return;
        // The own rows whose count changed are drawn again; all of them when
        // the member count did.
        const api::ReadCounts was = std::exchange(s_.readCounts, std::move(counts));
        const bool all = was.total != s_.readCounts.total;
        for (const openim::Message& m : std::as_const(s_.messages)) {
            if (m.sendID.value_or(QString()) != me)
                continue;
            const QString seq = QString::number(m.seq.value_or(0));
            // The default of -1 tells a missing count from a real zero, so a row going from no
            // entry to 0 is redrawn. If the total goes from 12 to 13, every own row is redrawn.
            if (all || was.counts.value(seq, -1) != s_.readCounts.counts.value(seq, -1))
                s_.dirty.insert(idOf(m));
        }
        s_.rebuildChanged();
    } catch (const std::exception& e) {
        qWarning("read counts failed: %s", e.what());
    }
}

QCoro::Task<> ChatRead::fillSeqs()
{
    QPointer<ChatRead> self(this);
    const QString me = s_.myID();
    QList<openim::Message> missing =
        im::msg::unsequenced(s_.messages, me.isEmpty() ? std::nullopt : std::optional<QString>(me));
    if (missing.isEmpty() || !s_.deps().findMessages)
        co_return;
    if (missing.size() > kMaxCounted)
        missing = missing.mid(missing.size() - kMaxCounted);
    QStringList ids;
    for (const openim::Message& m : std::as_const(missing))
        ids.append(idOf(m));
    try {
        auto finding = s_.deps().findMessages(s_.cid(), ids);
        const QList<openim::Message> found = co_await std::move(finding);
        if (!self)
            co_return;
        // Numbers are written into the page's own messages, where refreshReads picks them up right
        // after.
        im::msg::applySeqs(s_.messages, found);
    } catch (const std::exception& e) {
        qWarning("looking up sequence numbers failed: %s", e.what());
    }
}

QCoro::Task<> ChatRead::fetchEdits()
{
    QPointer<ChatRead> self(this);
    ChatDeps& d = s_.deps();
    // The flag keeps a second fetch from asking for the same batch while one is under way.
    if (fetchingEdits_ || !d.fetchEdits || !d.edits || !d.editsAsked)
        co_return;
    QStringList waiting;
    for (const openim::Message& m : std::as_const(s_.messages)) {
        const QString id = idOf(m);
        if (id.isEmpty() || m.status.value_or(0) != im::msg::MsgStatus::sent || !im::msg::editableKind(m) ||
            d.editsAsked->contains(id))
            continue;
        waiting.append(id);
    }
    if (waiting.isEmpty())
        co_return;
    const QStringList asked = waiting.size() > kEditBatch ? waiting.mid(waiting.size() - kEditBatch) : waiting;
    fetchingEdits_ = true;
    bool answered = false;
    try {
        auto fetching = d.fetchEdits(s_.cid(), asked);
        const QHash<QString, QString> answer = co_await std::move(fetching);
        if (!self)
            co_return;
        answered = true;
        ChatDeps& deps = s_.deps();
        // Every asked ID is remembered, including those without an edit in the answer, so they are
        // not asked again. After a failure none is, and a later call retries them.
        for (const QString& id : asked)
            deps.editsAsked->insert(id);
        // A text already stored is kept, as it may have arrived while this request was running.
        for (auto it = answer.cbegin(); it != answer.cend(); ++it)
            if (!deps.edits->contains(it.key()))
                deps.edits->insert(it.key(), it.value());
        if (!answer.isEmpty() && s_.shown()) {
            for (openim::Message& m : s_.messages) {
                if (!answer.contains(idOf(m)))
                    continue;
                m = s_.timeline().ed(m);
                s_.dirty.insert(idOf(m));
            }
            s_.rebuild();
            s_.timeline().cacheSoon();
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        qWarning("fetching edited texts failed: %s", e.what());
    }
    // Has to be cleared before the next batch, or the nested call would return at once.
    fetchingEdits_ = false;
    // Goes on with the remaining rows after an answer only, so a failing request does not loop.
    // With 250 waiting, the batches are the last 100, the 100 before them and then 50.
    if (answered && waiting.size() > asked.size()) {
        auto next = fetchEdits();
        co_await std::move(next);
    }
}

void ChatRead::close()
{
    // Stops what this object has scheduled. A report already handed to ReadReports has its own
    // timer and still goes out.
    markTimer_->stop();
    countsSoonTimer_->stop();
    groupTimer_->stop();
}

} // namespace kesh::ui::chat

#include "moc_chat_read.cpp"
