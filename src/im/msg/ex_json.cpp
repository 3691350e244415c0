/*
 * Converts between the ex text and a JSON object. Unreadable text counts as having no fields, so
 * setting a field on it yields a fresh object with just that field.
 */
#include "src/im/msg/ex_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kesh::im::msg {

QJsonObject readEx(const QString& ex)
{
    if (ex.trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(ex.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

QString writeEx(const QJsonObject& ex)
{
    return QString::fromUtf8(QJsonDocument(ex).toJson(QJsonDocument::Compact));
}

QString withExField(const QString& ex, const QString& key, const QJsonValue& value)
{
    QJsonObject object = readEx(ex);
    // Undefined asks for removal; a JSON null is a value and is stored.
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return writeEx(object);
}

} // namespace kesh::im::msg
