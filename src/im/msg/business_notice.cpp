/*
 * Opens the envelope of business notices and reads typed edit, delete and call notices from it. A
 * parser goes through noticeData, which unwraps the "detail" text, compares the key and decodes
 * "data"; the parser then checks the members it needs. Nothing is kept between calls, and a
 * failure at any stage gives no value instead of a partly filled notice.
 */
#include "src/im/msg/business_notice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "src/util/json_values.h"

namespace kesh::im::msg {

namespace {

std::optional<QJsonValue> decodeText(const QString& text)
{
    QJsonParseError error{};
    // Top-level scalars are valid JSON: wrap so Qt parses them.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
    // The wrapping brackets would also let an empty text or "1,2" parse, as arrays of zero and two
    // elements. Requiring exactly one element turns both away.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

} // namespace

std::optional<QJsonObject> noticeObject(const QJsonValue& value, bool decodeTwice)
{
    if (value.isObject())
        return value.toObject();
    if (!value.isString())
        return std::nullopt;
    const auto decoded = decodeText(value.toString());
    if (!decoded)
        return std::nullopt;
    if (decoded->isObject())
        return decoded->toObject();
    // Passing false limits this to one further decoding, so text nested deeper gives nothing.
    if (decodeTwice && decoded->isString())
        return noticeObject(*decoded, false);
    return std::nullopt;
}

std::optional<QJsonObject> unwrapNotice(const QJsonValue& notice, bool decodeTwice)
{
    auto object = noticeObject(notice, decodeTwice);
    if (!object)
        return std::nullopt;
    const QJsonValue detail = object->value(QLatin1String("detail"));
    // Once a "detail" text is present it decides the result: if it does not decode, the outer
    // object is not used instead.
    if (detail.isString())
        return noticeObject(detail, decodeTwice);
    return object;
}

std::optional<QJsonObject> noticeData(const QJsonValue& notice, const QString& key, bool decodeTwice)
{
    const auto object = unwrapNotice(notice, decodeTwice);
    if (!object)
        return std::nullopt;
    const QJsonValue k = object->value(QLatin1String("key"));
    // The type is tested first so that a key that is not text cannot match.
    if (!k.isString() || k.toString() != key)
        return std::nullopt;
    return noticeObject(object->value(QLatin1String("data")), decodeTwice);
}

std::optional<QJsonObject> callNoticeData(const QJsonValue& notice, const QString& key)
{
    auto data = noticeData(notice, key, true);
    if (!data || json::textForm(data->value(QLatin1String("callID"))).isEmpty())
        return std::nullopt;
    return data;
}

std::optional<EditNotice> parseEditNotice(const QJsonValue& notice)
{
    const auto data = noticeData(notice, QStringLiteral("renka.edit"), true);
    if (!data)
        return std::nullopt;
    const QJsonValue cid = data->value(QLatin1String("conversationID"));
    const QJsonValue mid = data->value(QLatin1String("clientMsgID"));
    const QJsonValue text = data->value(QLatin1String("text"));
    // Checks types only, so empty texts pass.
    if (!cid.isString() || !mid.isString() || !text.isString())
        return std::nullopt;
    return EditNotice{cid.toString(), mid.toString(), text.toString()};
}

std::optional<DeleteNotice> parseDeleteNotice(const QJsonValue& notice)
{
    const auto data = noticeData(notice, QStringLiteral("renka.delete"), true);
    if (!data)
        return std::nullopt;
    const QJsonValue cid = data->value(QLatin1String("conversationID"));
    const QJsonValue seqs = data->value(QLatin1String("seqs"));
    if (!cid.isString() || !seqs.isArray())
        return std::nullopt;
    DeleteNotice out{cid.toString(), {}};
    for (const QJsonValue& s : seqs.toArray()) {
        // One entry that is not a whole number rejects the entire notice, so a deletion is never
        // applied in part.
        if (!json::isWhole(s))
            return std::nullopt;
        // The set drops repeats: 5, 5, 7 gives 5 and 7. An empty list still gives a notice, with
        // no seqs.
        out.seqs.insert(qint64(s.toDouble()));
    }
    return out;
}

} // namespace kesh::im::msg
