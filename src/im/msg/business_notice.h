#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

// The envelope of business notices (custom business messages of the IM
// server): a JSON object {"key", "data"}, or that object as JSON text in the
// "detail" member of an outer object; "data" is an object or its JSON text.
namespace kesh::im::msg {

// An object used unchanged; a text decoded as JSON and taken when it gives an
// object (with decodeTwice, a decoded text is decoded once more); anything
// else, or a decoding failure, nothing.
std::optional<QJsonObject> noticeObject(const QJsonValue& value, bool decodeTwice);

// The notice object after the "detail" unwrapping: nothing when the input is
// not an object or its "detail" text does not decode to one.
std::optional<QJsonObject> unwrapNotice(const QJsonValue& notice, bool decodeTwice);

// The "data" object of a notice whose "key" is exactly key, else nothing.
std::optional<QJsonObject> noticeData(const QJsonValue& notice, const QString& key, bool decodeTwice);

// The "data" of a call notice (key "kesh.call" or "kesh.gcall") whose
// "callID", in text form, is not empty; else nothing.
std::optional<QJsonObject> callNoticeData(const QJsonValue& notice, const QString& key);

// Another device or user edited a message.
struct EditNotice {
    QString conversationID;
    QString clientMsgID;
    QString text;
    friend bool operator==(const EditNotice&, const EditNotice&) = default;
};

// The server deleted messages of a conversation.
struct DeleteNotice {
    QString conversationID;
    QSet<qint64> seqs;
    friend bool operator==(const DeleteNotice&, const DeleteNotice&) = default;
};

// "renka.edit": "conversationID", "clientMsgID" and "text", all text.
std::optional<EditNotice> parseEditNotice(const QJsonValue& notice);
// "renka.delete": "conversationID" text and "seqs" a list of integers only.
std::optional<DeleteNotice> parseDeleteNotice(const QJsonValue& notice);

} // namespace kesh::im::msg
