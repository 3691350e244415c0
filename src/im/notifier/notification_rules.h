#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"

namespace kesh::im {

// The title and body of a desktop notification.
struct LocalNotice {
    QString title;
    QString body;
    friend bool operator==(const LocalNotice&, const LocalNotice&) = default;
};

// The one-line text of a message for the given own user id.
using SummaryOf = std::function<QString(const openim::Message&, const QString& me)>;

// What a message should raise, or nothing: only others' chat messages outside
// the open conversation, in muted conversations only when they mention me;
// masked conversations show neither sender nor text.
std::optional<LocalNotice> notificationFor(const openim::Message& message,
                                           const std::optional<openim::ConversationInfo>& conversation,
                                           bool previewHidden, bool isChannel, const QString& me, bool masked,
                                           const std::optional<QString>& openConversationID,
                                           const SummaryOf& summaryOf);

// A text with mentions that names me or everyone.
bool mentionsMe(const openim::Message& message, const QString& me);

} // namespace kesh::im
