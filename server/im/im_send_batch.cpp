/*
 * Collects sends, stores them in one database transaction and answers them after its commit. add()
 * queues, and either a full queue or a zero timer starts flush(), which runs the stage function
 * per send and then publishes and replies in order of arrival.
 */
#include "server/im/im_send_batch.h"

#include <QTimer>

#include <optional>
#include <utility>

namespace devserver {

SendBatch::SendBatch(ImModule& im, Stage stage, QObject* parent) : QObject(parent), im_(im), stage_(std::move(stage)) {}

void SendBatch::add(const QString& userId, const QJsonObject& request, Reply reply)
{
    queued_.append(Queued{userId, request, std::move(reply)});
    if (queued_.size() >= kMaxBatch) {
        flush();
        return;
    }
    if (!flushSoon_) {
        flushSoon_ = true;
        // A zero timer runs after the sockets already readable have been served.
        QTimer::singleShot(0, this, [this] {
            // A flush for a full queue cannot cancel this timer but clears the flag, so the timer
            // then does nothing.
            if (flushSoon_)
                flush();
        });
    }
}

void SendBatch::flush()
{
    flushSoon_ = false;
    // The queue is emptied first, so a send added by a reply joins the next batch.
    const QList<Queued> batch = std::exchange(queued_, {});
    if (batch.isEmpty())
        return;
    ImStore& store = im_.store();
    // Each send's outcome: the staged message, or the error that refused it alone.
    QList<std::optional<ImModule::Staged>> staged;
    QList<ImError> refused;
    staged.reserve(batch.size());
    refused.reserve(batch.size());
    const bool open = store.beginBatch();
    for (const Queued& q : batch) {
        if (!open) {
            staged.append(std::nullopt);
            refused.append(ImError{ImError::Internal, "storing failed"});
            continue;
        }
        ImModule::Call call{im_, q.userId, q.request};
        try {
            // When stage_ throws, neither append has run; the catch adds one entry to both lists,
            // keeping their indexes equal to the batch's.
            staged.append(stage_(call));
            refused.append(ImError{0, QString()});
        } catch (const ImError& e) {
            im_.server().log(QStringLiteral("im-api/msg/send_msg %1: %2 %3").arg(q.userId).arg(e.code).arg(e.message));
            staged.append(std::nullopt);
            refused.append(e);
        }
    }
    const bool committed = open && store.endBatch();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        if (staged[i] && !committed) {
            batch[i].reply(ImError::Internal, QStringLiteral("storing failed"), QJsonValue());
        } else if (staged[i]) {
            im_.publish(*staged[i]);
            batch[i].reply(0, QString(), staged[i]->message);
        } else {
            batch[i].reply(refused[i].code, refused[i].message, QJsonValue());
        }
    }
}

} // namespace devserver
