#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"

// What a user may do to a sent message: edit and revoke permissions with
// their windows, the edited copy, and the server sequence numbers.
namespace kesh::im::msg {

// Milliseconds since the epoch now.
qint64 nowMs();

// The own sent text, caption kind or quote, not view-once and no sticker,
// within minutes of its send time (inclusive, to the millisecond).
bool canEdit(const openim::Message& message, const std::optional<QString>& myID, bool enabled, qint64 minutes,
             qint64 now);
bool canEdit(const openim::Message& message, const std::optional<QString>& myID, bool enabled, qint64 minutes);
// A sent message below the notifications: the own one within windowMs of its
// send time; another's in a group when roleLevel is 60 or more.
bool canRevoke(const openim::Message& message, const std::optional<QString>& myID, qint64 roleLevel,
               qint64 windowMs, qint64 now);
bool canRevoke(const openim::Message& message, const std::optional<QString>& myID, qint64 roleLevel,
               qint64 windowMs);
// Kinds whose edits are fetched: editable texts, caption kinds, bot messages.
bool editableKind(const openim::Message& message);
// The message as edited to text.
openim::Message withEditedText(const openim::Message& message, const QString& text);

// Sets the seq of each listed message that a fresh copy carries above 0.
void applySeqs(QList<openim::Message>& messages, const QList<openim::Message>& fresh);
// The own sent messages still without a seq.
QList<openim::Message> unsequenced(const QList<openim::Message>& messages, const std::optional<QString>& myID);

using Reload = std::function<QCoro::Task<std::optional<openim::Message>>()>;
using Wait = std::function<QCoro::Task<>(int ms)>;
// A timer wait on the event loop.
QCoro::Task<> waitMs(int ms);
// The message's seq, else the first above 0 of up to six reloads 500 ms
// apart; 0 when none has one. A failing reload's error passes.
QCoro::Task<qint64> serverSeq(openim::Message message, Reload reload, Wait wait = waitMs);

} // namespace kesh::im::msg
