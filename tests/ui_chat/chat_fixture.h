/*
 * Gives a chat page an in-memory world to run in, with builders for the messages that fill it. A
 * test sets up a FakeChat, passes the result of deps() to the code under test, then drives it by
 * changing the history, the flags and the observables or by sending on the streams. Calls coming
 * back are answered from the same object and mostly recorded in its lists and counters for the
 * test to read. Since deps() hands out pointers into the FakeChat and lambdas that capture it, the
 * object must stay in place and outlive whatever uses them.
 */
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "src/im/burn/burn_messages.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_deps.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_read.h"
#include "src/util/one_shot.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"

namespace kesh::ui::chat::testing {

inline const QString kMe = QStringLiteral("me");
inline const QString kBob = QStringLiteral("bob");
inline const QString kChat = QStringLiteral("si_bob_me");

// A text message of the one-to-one chat with bob.
inline openim::Message text(const QString& id, const QString& from, qint64 atMs, int status = 2, qint64 seq = 0)
{
    openim::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    // The receiver follows from the sender: my messages go to bob, and those of any other sender
    // come to me.
    m.recvID = from == kMe ? kBob : kMe;
    m.sessionType = 1;
    m.contentType = 101;
    m.status = status;
    m.sendTime = atMs;
    // A seq of 0 leaves the field unset, which differs from a message holding zero.
    if (seq > 0)
        m.seq = seq;
    m.textElem.emplace().content = QStringLiteral("text ") + id;
    return m;
}

// 2026-12-16 09:00 local time plus minutes.
inline qint64 at(int minutes)
{
    // at(90) is 10:30 the same morning; negative minutes give earlier times.
    return QDateTime(QDate(2026, 12, 16), QTime(9, 0)).toMSecsSinceEpoch() + qint64(minutes) * 60000;
}

// The chat's surroundings: a history served from a list, the streams, the
// cache and the business API, each call recorded.
struct FakeChat {
    Observable<bool> ready{true};
    Observable<std::optional<QString>> userID{std::optional<QString>(kMe)};
    Observable<QList<openim::ConversationInfo>> conversations;
    Broadcast<openim::Message> newMessages;
    Broadcast<openim::RevokedInfo> revoked;
    Broadcast<im::msg::DeleteNotice> deleted;
    Broadcast<QList<openim::ReadReceiptInfo>> receipts;
    Broadcast<std::pair<QString, qint64>> progress;
    Broadcast<im::msg::EditNotice> editNotices;
    Broadcast<openim::Message> sent;
    Broadcast<std::pair<openim::Message, std::optional<QString>>> failed;
    Broadcast<std::pair<QString, openim::Message>> replaced;
    QHash<QString, QString> edits;
    QSet<QString> editsAsked;
    test::FakeTimers timers;
    // Made from the timers' factory, so it must stay declared after timers: members are built in
    // order and destroyed in reverse.
    std::unique_ptr<ReadReports> reports = std::make_unique<ReadReports>(timers.factory());

    // The server's history, oldest first.
    QList<openim::Message> history;
    // Held history answers: each request waits for the gate while set.
    std::optional<OneShot<bool>> gate;
    bool historyFails = false;
    // Rows newer than the start that an older page repeats.
    int overlap = 0;
    QList<std::pair<QString, int>> historyCalls; // (start id, count)
    QList<openim::Message> cached;
    QList<QList<openim::Message>> cacheWrites;
    QList<std::pair<QString, QString>> drafts;
    int marks = 0;
    int reportsSent = 0;
    QList<QStringList> editRequests;
    // New texts by message id; fetchEdits() leaves out ids that have no entry here.
    QHash<QString, QString> editAnswers;
    QList<QList<qint64>> countRequests;
    QStringList toasts;
    bool front = true;
    std::optional<QString> open;

    // The coroutines are static and take the object as a parameter because parameters are copied
    // into the coroutine's frame. The captures of a lambda coroutine stay in the lambda, which may
    // be gone when it resumes.
    static QCoro::Task<openim::AdvancedMessage> page(FakeChat* f, QString start, int count)
    {
        // Recorded before the gate and the failure, so held and refused requests are counted too.
        f->historyCalls.append({start, count});
        if (f->gate) {
            auto waiting = f->gate->wait();
            co_await std::move(waiting);
        }
        // Read after the gate opens, so a test can still decide the outcome while a request is
        // held.
        if (f->historyFails)
            throw std::runtime_error("history refused");
        // The end is exclusive. An empty start asks for the newest page, so it stays at the
        // history's size.
        qsizetype end = f->history.size();
        if (!start.isEmpty()) {
            // An id that isn't in the history leaves the end at 0; with no overlap that gives an
            // empty page marked as the end.
            end = 0;
            for (qsizetype i = 0; i < f->history.size(); ++i)
                if (f->history[i].clientMsgID == start)
                    end = i;
            end = std::min(f->history.size(), end + f->overlap);
        }
        // With 50 rows, a start at index 30 and a count of 20, this serves rows 10 to 29. An
        // overlap of 2 moves the end to 32 and serves rows 12 to 31, so row 30, the start itself,
        // and row 31 come again.
        const qsizetype from = std::max<qsizetype>(0, end - count);
        openim::AdvancedMessage answer;
        answer.messageList = f->history.mid(from, end - from);
        // True as soon as the page reaches the oldest row, even when it is exactly full, so no
        // further empty page is needed to learn it.
        answer.isEnd = from == 0;
        co_return answer;
    }
    static QCoro::Task<> nothing() { co_return; }
    static QCoro::Task<> storeDraft(FakeChat* f, QString id, QString draft)
    {
        f->drafts.append({id, draft});
        co_return;
    }
    static QCoro::Task<> mark(FakeChat* f)
    {
        ++f->marks;
        co_return;
    }
    static QCoro::Task<> report(FakeChat* f)
    {
        ++f->reportsSent;
        co_return;
    }
    static QCoro::Task<QHash<QString, QString>> fetchEdits(FakeChat* f, QStringList ids)
    {
        f->editRequests.append(ids);
        QHash<QString, QString> answer;
        for (const QString& id : ids)
            if (f->editAnswers.contains(id))
                answer.insert(id, f->editAnswers.value(id));
        co_return answer;
    }
    // Each asked seq gets a count of 1 out of 3, under its decimal text: asking for 7 and 9
    // answers "7" and "9".
    static QCoro::Task<api::ReadCounts> counts(FakeChat* f, QList<qint64> seqs)
    {
        f->countRequests.append(seqs);
        api::ReadCounts answer;
        answer.total = 3;
        for (qint64 s : seqs)
            answer.counts.insert(QString::number(s), 1);
        co_return answer;
    }
    // Matches come in history order, not in the order of the ids; unknown ids are dropped.
    static QCoro::Task<QList<openim::Message>> find(FakeChat* f, QStringList ids)
    {
        QList<openim::Message> out;
        for (const openim::Message& m : std::as_const(f->history))
            if (ids.contains(m.clientMsgID.value_or(QString())))
                out.append(m);
        co_return out;
    }

    // The lambdas read front, open, cached and the history at call time, so a test may change them
    // after the dependencies are handed out. Conversation ids are mostly ignored: the same history
    // is served for whichever one is asked.
    ChatDeps deps()
    {
        ChatDeps d;
        d.ready = &ready;
        d.userID = &userID;
        d.conversations = &conversations;
        d.untilReady = [] { return nothing(); };
        d.openConversation = [this] { return open; };
        d.setOpenConversation = [this](std::optional<QString> id) { open = std::move(id); };
        d.clearNotifications = [](QString) {};
        d.inFront = [this] { return front; };
        d.history = [this](QString, QString start, int count) { return page(this, start, count); };
        d.setDraft = [this](QString id, QString draft) { return storeDraft(this, id, draft); };
        d.markConversationRead = [this](QString) { return mark(this); };
        d.clearAtMark = [](openim::ConversationInfo) { return nothing(); };
        d.findMessages = [this](QString, QStringList ids) { return find(this, ids); };
        d.cachedMessages = [this](QString) { return cached; };
        // Writes go only to cacheWrites and never into cached, so what the page stores does not
        // come back on a later read.
        d.cacheMessages = [this](QString, QList<openim::Message> list) { cacheWrites.append(list); };
        d.edits = &edits;
        d.editsAsked = &editsAsked;
        d.burnDue = [](const QString&) { return false; };
        d.onceOpened = [](const QString&) { return false; };
        d.newMessages = &newMessages;
        d.revoked = &revoked;
        d.deletedMessages = &deleted;
        d.readReceipts = &receipts;
        d.sendProgress = &progress;
        d.editNotices = &editNotices;
        d.sent = &sent;
        d.failed = &failed;
        d.replaced = &replaced;
        d.reportRead = [this](QString) { return report(this); };
        d.readCounts = [this](QString, QList<qint64> seqs) { return counts(this, seqs); };
        d.fetchEdits = [this](QString, QStringList ids) { return fetchEdits(this, ids); };
        d.timers = timers.factory();
        // Ownership stays with this object; the page gets a plain pointer.
        d.reports = reports.get();
        d.toast = [this](QString t) { toasts.append(t); };
        return d;
    }

    // An empty draft leaves draftText unset.
    static openim::ConversationInfo conversation(const QString& draft = {})
    {
        openim::ConversationInfo c;
        c.conversationID = kChat;
        c.conversationType = 1;
        c.userID = kBob;
        c.showName = QStringLiteral("Bob");
        if (!draft.isEmpty())
            c.draftText = draft;
        return c;
    }
};

// Fills a history of n texts, alternating senders, a minute apart.
inline QList<openim::Message> texts(int n, int firstMinute = 0)
{
    QList<openim::Message> out;
    // Every third text, from index 0, is mine and the two after it are bob's. Index 4 gives
    // "m00004" from bob, four minutes after the first, with seq 5. Seqs start at 1 because text()
    // treats 0 as none, and the zero padding makes ids sort in sending order.
    for (int i = 0; i < n; ++i)
        out.append(text(QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')), i % 3 ? kBob : kMe, at(firstMinute + i),
                        2, i + 1));
    return out;
}

// A message without an id yields an empty string, so positions still match the list.
inline QStringList idsOf(const QList<openim::Message>& list)
{
    QStringList out;
    for (const openim::Message& m : list)
        out.append(m.clientMsgID.value_or(QString()));
    return out;
}

} // namespace kesh::ui::chat::testing
