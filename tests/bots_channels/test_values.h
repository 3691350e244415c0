/*
 * Gives the tests shared builders for JSON texts and custom messages, and readable QString output
 * in failures.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <ostream>

#include "openim/client/message_records.h"

// Stays in the global namespace because gtest finds PrintTo through the argument's namespace, and
// QString lives in the global one.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kesh::test {

inline QString jsonText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A custom message with the given data text (and description).
inline openim::Message customMessage(const QString& data, const QString& sender = QStringLiteral("u1"),
                                     const QString& description = {})
{
    // The message id is derived from the data, so two messages with equal data share an id.
    return openim::Message::fromJson(QJsonObject{
        {"clientMsgID", "m-" + QString::number(qHash(data))},
        {"sendID", sender},
        {"contentType", 110},
        {"customElem", QJsonObject{{"data", data}, {"description", description}, {"extension", ""}}}});
}

inline QString botData(const QJsonObject& extra)
{
    QJsonObject o{{"type", "kesh.bot"}};
    // Inserting replaces existing keys, so extra can override "type".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return jsonText(o);
}

} // namespace kesh::test
