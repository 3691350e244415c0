#pragma once

#include "openim/client/message_records.h"

#include <QList>
#include <QString>

#include <utility>

namespace kesh::im {

class LiveShares;

enum class LiveCardKind { ask, withdraw, sharing, done, loading };

// The state and label of the invitation card of a live tip, from the store
// and the conversation's loaded messages.
std::pair<LiveCardKind, QString> liveCardState(const openim::Message& message, const QString& me,
                                               const LiveShares& shares, const QList<openim::Message>& messages);

} // namespace kesh::im
