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

} // namespace kesh::api
