#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>

#include <functional>

#include "server/im/im_module.h"

namespace devserver {

// Sends arriving together are stored in one transaction (a group commit): the
// first one of a turn of the event loop opens the batch, and the batch is
// stored, committed and answered once the requests waiting on the sockets
// have been read. Nothing is acknowledged or pushed before its commit; a
// failed commit refuses every send of its batch. Within a batch, sends keep
// their order of arrival (and so each conversation its order).
class SendBatch : public QObject {
public:
    using Reply = ImModule::SendReply;
    // Checks and stores one send (throws ImError to refuse it alone).
    using Stage = std::function<ImModule::Staged(ImModule::Call&)>;

    // A batch is stored as soon as it holds this many sends.
    static constexpr int kMaxBatch = 256;

    SendBatch(ImModule& im, Stage stage, QObject* parent = nullptr);

    // Queues a send; it is stored with the next flush.
    void add(const QString& userId, const QJsonObject& request, Reply reply);
    // Stores, commits and answers every queued send.
    void flush();
    int queued() const { return int(queued_.size()); }

private:
    struct Queued {
        QString userId;
        QJsonObject request;
        Reply reply;
    };
    ImModule& im_;
    Stage stage_;
    QList<Queued> queued_;
    bool flushSoon_ = false;
};

} // namespace devserver
