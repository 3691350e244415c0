#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "src/util/json_values.h"

namespace kesh::api {

// Encodings of caller-supplied texts placed in requests.
// Path segment: UTF-8, all but letters, digits and -_.!~*'() as %XX.
QString encPath(const QString& value);
// Query value: UTF-8, all but letters, digits and -._~ as %XX, a space as "+".
QString encQuery(const QString& value);
// "?limit=<limit>" and "&before=<cursor>" when a cursor is given.
QString pageQuery(int limit, const QString& before = {});
// "before=<cursor>", or "" without a cursor.
QString cursorQuery(const QString& before);

// Reply kinds. Each throws ReplyShapeError when the reply has another shape.
QJsonObject replyObject(const QJsonValue& reply);
QJsonObject replyObjectOrEmpty(const QJsonValue& reply);
QJsonValue replyMember(const QJsonValue& reply, const QString& member, const QJsonValue& fallback = {});

// Readers of the records beyond the lenient ones of kesh::json.
namespace val {
// A number truncated toward zero; 0 when missing or null; other kinds throw.
qint64 integer(const QJsonValue& v);
// An ISO-8601 text in local time; none when missing or unparsable.
std::optional<QDateTime> time(const QJsonValue& v);
} // namespace val

} // namespace kesh::api
