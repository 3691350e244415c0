#pragma once

#include <QJsonArray>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace openim {

class MessageSync;
class ReadMarks;
class Sdk;

// Catching up by sequence number after (re)connecting: pulls what each
// conversation missed, takes the settings and read marks the server kept, and
// announces the changed conversations together at the end.
class CatchUp {
public:
    CatchUp(Sdk& sdk, MessageSync& sync, ReadMarks& reads) : sdk_(sdk), sync_(sync), reads_(reads) {}

    // Starts a catch-up; a running one goes round once more instead.
    void start();
    // While a catch-up runs, a changed conversation is announced at its end:
    // true when the conversation was kept for that.
    bool defer(const QString& conversationId);
    // Fetches a seq range of a conversation and applies it silently (history).
    QCoro::Task<int> backfill(QString conversationId, qint64 begin, qint64 end);

private:
    QCoro::Task<> run();
    // The messages of [begin, end] the core can read: a reply it cannot parse is
    // split until the unreadable message is alone, which is logged and left out.
    QCoro::Task<QJsonArray> pullReadable(QString conversationId, qint64 begin, qint64 end);
    // Raises the events of the conversations changed during a catch-up.
    void announceBatch();

    Sdk& sdk_;
    MessageSync& sync_;
    ReadMarks& reads_;
    bool syncing_ = false;
    bool again_ = false;
    bool batching_ = false;
    QSet<QString> batch_; // conversations changed during a catch-up
};

} // namespace openim
