/*
 * Takes the data text out of a custom message and parses it into a JSON object, with an empty
 * result for anything else.
 */
#include "src/im/bots/custom_data.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kesh::bots {

std::optional<QJsonObject> readCustomData(const QString& data)
{
    qsizetype i = 0;
    while (i < data.size() && data.at(i).isSpace())
        ++i;
    // Turns away plain text and arrays before the cost of converting and parsing the whole text.
    if (i >= data.size() || data.at(i) != QLatin1Char('{'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString customDataOf(const openim::Message& message)
{
    if (message.contentType.value_or(0) != kCustomContentType || !message.customElem)
        return {};
    return message.customElem->data.value_or(QString());
}

} // namespace kesh::bots
