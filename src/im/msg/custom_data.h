#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "openim/client/message_records.h"

// Custom messages (content type 110): the JSON object carried as text in
// customElem.data, and the table of the application's kinds with the fields
// each requires.
namespace kesh::im::msg {

// The text decoded as a JSON object; none for blank text, text that is not
// JSON and JSON that is not an object. Text not starting with "{" (after
// blanks) is refused without decoding.
std::optional<QJsonObject> jsonObjectOf(const QString& text);

// customElem.data of a custom message; the empty text for other messages.
QString customDataOf(const openim::Message& message);

// The decoded data of a custom message whose data text contains marker; none
// otherwise (the substring test spares decoding foreign kinds).
std::optional<QJsonObject> customObjectOf(const openim::Message& message, QLatin1String marker);
std::optional<QJsonObject> customObjectOf(const openim::Message& message, const QString& marker);

// A member read as text: the string, else the empty text.
QString textField(const QJsonObject& object, QLatin1String key);

// A group-call record's "callID" is not empty in its text form (a number
// names a call too; missing and null do not).
bool hasCallId(const QJsonObject& gcall);

enum class CustomKind {
    none,
    burn,
    burnKeep,
    burnShot,
    pin,
    couple,
    live,
    note,
    noteCard,
    storyReply,
    storyShare,
    bot,
    typing,
    call,
    gcall,
    article,
};

// The kind of a data text when the object carries the fields its kind
// requires; none for anything else.
CustomKind customKindOf(const QString& data);
// customKindOf the data of a custom message; none for other content types.
CustomKind customKindOf(const openim::Message& message);

} // namespace kesh::im::msg
