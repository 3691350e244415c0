/*
 * Recognises a moments notice and extracts its kind, accepting objects and JSON text at each
 * level. Control runs through the outer value, the optional "detail" text, the key and then the
 * data, and the first mismatch ends with no value.
 */
#include "src/im/moments/moments_notice.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kesh::im {

namespace {
std::optional<QJsonObject> objectOf(const QJsonValue& v)
{
    if (v.isObject())
        return v.toObject();
    if (!v.isString())
        return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

std::optional<QString> parseMomentsNotice(const QJsonValue& raw)
{
    auto notice = objectOf(raw);
    // A "detail" that is not text leaves the outer object in place. Text that fails to decode
    // empties notice, which the next check catches.
    if (notice && notice->value(QLatin1String("detail")).isString())
        notice = objectOf(notice->value(QLatin1String("detail")));
    if (!notice || notice->value(QLatin1String("key")).toString() != QLatin1String("renka.moments"))
        return std::nullopt;
    const auto data = objectOf(notice->value(QLatin1String("data")));
    if (!data)
        return std::nullopt;
    const QJsonValue kind = data->value(QLatin1String("kind"));
    if (!kind.isString() || kind.toString().isEmpty())
        return std::nullopt;
    return kind.toString();
}

} // namespace kesh::im
