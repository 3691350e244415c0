#pragma once

#include "openim/client/message_records.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

// Small readers of the message fields that the tip readers look at.
namespace kesh::im::tipmsg {

inline constexpr qint64 kText = 101;
inline constexpr qint64 kCustom = 110;

inline qint64 contentType(const openim::Message& m) { return m.contentType.value_or(0); }

// The custom element's data text, when present.
inline const QString* customData(const openim::Message& m)
{
    if (!m.customElem || !m.customElem->data)
        return nullptr;
    return &*m.customElem->data;
}

// The text decoded as a JSON object; none for anything else.
inline std::optional<QJsonObject> objectOf(const QString& text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

inline QString text(const std::optional<QString>& v) { return v.value_or(QString()); }

} // namespace kesh::im::tipmsg
