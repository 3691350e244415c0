#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "kesh/runtime/export.h"

namespace kesh::rt {

// An encoded reply; no value means nobody answered (not implemented).
using Reply = std::optional<QByteArray>;
using MessageHandler = std::function<QCoro::Task<Reply>(QByteArray message)>;

// Sends encoded messages to named channels and receives them through one
// handler per channel.
class KESH_RUNTIME_API BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    virtual QCoro::Task<Reply> send(QString channel, QByteArray message) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const QString& channel, MessageHandler handler) = 0;
};

} // namespace kesh::rt
