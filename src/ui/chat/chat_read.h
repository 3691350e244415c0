#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "openim/client/message_records.h"
#include "src/im/im_timer.h"

namespace kesh::ui::chat {

class ChatPageState;

// Read reports to the business API, one pending per chat, 2 seconds after
// the last ask. They outlive the page that asked: a report still goes out
// after its chat closed.
class ReadReports {
public:
    static constexpr int kDelayMs = 2000;
    using Report = std::function<QCoro::Task<>(QString conversationID)>;

    static ReadReports& I();
    explicit ReadReports(im::TimerFactory timers = {});

    void soon(const QString& conversationID, Report report);
    bool pending(const QString& conversationID) const;

private:
    im::TimerFactory factory_;
    QHash<QString, std::shared_ptr<im::Timer>> timers_;
};

// The read state of a chat: read marks while the chat is in front, read
// receipts, group read counts and the edited texts of loaded rows.
class ChatRead : public QObject {
    Q_OBJECT
public:
    static constexpr int kMarkDelayMs = 300;
    static constexpr int kCountsSoonMs = 600;
    static constexpr int kCountsEveryMs = 8000;
    static constexpr int kMaxCounted = 60;
    static constexpr int kEditBatch = 100;

    explicit ChatRead(ChatPageState& state);
    ~ChatRead() override;

    void start();
    void markRead();
    void reportRead();
    void onReceipts(const QList<openim::ReadReceiptInfo>& receipts);
    void readsSoon();
    QCoro::Task<> refreshReads();
    QCoro::Task<> fillSeqs();
    // In a channel the read-count refresh refreshes the channel instead: it
    // gives true when it took the turn.
    std::function<bool()> channelTurn;
    QCoro::Task<> fetchEdits();
    bool fetchingEdits() const { return fetchingEdits_; }
    void close();

private:
    void fireMark();
    void armGroupTimer();

    ChatPageState& s_;
    bool fetchingEdits_ = false;
    std::unique_ptr<im::Timer> markTimer_;
    std::unique_ptr<im::Timer> countsSoonTimer_;
    std::unique_ptr<im::Timer> groupTimer_;
};

} // namespace kesh::ui::chat
