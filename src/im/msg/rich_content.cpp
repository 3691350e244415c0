/*
 * Reads and writes the structured content of article cards and places, and finds web addresses in
 * plain text. parseArticle and articleData are the two directions of one JSON format, as are
 * parsePlace and locationDescription, so a key renamed on one side must be renamed on the other.
 * mapLink formats both of its numbers through coordinateText. Input that does not fit gives none
 * or empty fields.
 */
#include "src/im/msg/rich_content.h"

#include <QRegularExpression>
#include <QUrl>

#include <charconv>
#include <cmath>

#include "src/im/msg/custom_data.h"
#include "src/util/ordered_json.h"

namespace kesh::im::msg {

std::optional<ArticleCard> parseArticle(const openim::Message& message)
{
    const QString data = message.customElem ? message.customElem->data.value_or(QString()) : QString();
    // A cheap text search that spares other custom messages the JSON parsing. It proves nothing
    // about the "type" field, because the words could stand in a title, so the parsed value is
    // compared below.
    if (!data.contains(QLatin1String("kesh.article")))
        return std::nullopt;
    const std::optional<QJsonObject> o = jsonObjectOf(data);
    if (!o || o->value(QLatin1String("type")) != QJsonValue(QStringLiteral("kesh.article")))
        return std::nullopt;
    ArticleCard card{textField(*o, QLatin1String("id")), textField(*o, QLatin1String("title")),
                     textField(*o, QLatin1String("summary")), textField(*o, QLatin1String("cover"))};
    // The id is the one required field; title, summary and cover may be empty.
    if (card.id.isEmpty())
        return std::nullopt;
    return card;
}

QString articleData(const ArticleCard& card)
{
    return OrderedJsonObject{{QStringLiteral("type"), QStringLiteral("kesh.article")},
                             {QStringLiteral("id"), card.id},
                             {QStringLiteral("title"), card.title},
                             {QStringLiteral("summary"), card.summary},
                             {QStringLiteral("cover"), card.cover}}
        .toJsonString();
}

std::optional<Place> parsePlace(const openim::Message& message)
{
    if (!message.locationElem)
        return std::nullopt;
    const openim::LocationElem& e = *message.locationElem;
    const QString description = e.description.value_or(QString());
    Place place;
    if (const std::optional<QJsonObject> o = jsonObjectOf(description)) {
        place.name = textField(*o, QLatin1String("name"));
        place.address = textField(*o, QLatin1String("address"));
    } else {
        place.name = description;
    }
    // A missing coordinate reads as 0, so a caller cannot tell it from a real 0.
    place.latitude = e.latitude.value_or(0);
    place.longitude = e.longitude.value_or(0);
    return place;
}

QString locationDescription(const QString& name, const QString& address)
{
    return OrderedJsonObject{{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("address"), address.trimmed()}}
        .toJsonString();
}

QString coordinateText(double value)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return QString::number(value);
    QString text = QString::fromLatin1(buf, end - buf);
    // to_chars writes 2 as "2", which becomes "2.0" here. 1e20 comes out as "1e+20" and stays so,
    // because ".0" after an exponent would not be a number; infinity and NaN are also left alone.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString mapLink(const QString& name, double latitude, double longitude)
{
    const QString at = coordinateText(latitude) + QLatin1Char(',') + coordinateText(longitude);
    // What a URI component leaves as it is: letters, digits and - _ . ! ~ * ' ( )
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name, "!*'()"));
    return QStringLiteral("geo:") + at + QStringLiteral("?q=") + at + QLatin1Char('(') + encoded + QLatin1Char(')');
}

std::optional<QString> firstUrl(const QString& text)
{
    // Besides blanks and quotes, full-width punctuation and closing brackets end the address, so
    // Chinese text that follows without a space is not swallowed. A bracket inside an address cuts
    // it there too.
    static const QRegularExpression url(
        QStringLiteral("https?://[^\\s<>\"'\\x{FF0C}\\x{3002}\\x{FF01}\\x{FF1F}\\x{3001}\\x{FF09})\\]\\x{3011}]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = url.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString found = m.captured(0);
    qsizetype end = found.size();
    // Sentence marks are legal inside an address, so the pattern lets them through and only the
    // trailing run is dropped: "/a?b=1?!" ends as "/a?b=1".
    while (end > 0 && QStringLiteral(".,;:!?").contains(found.at(end - 1)))
        --end;
    found.truncate(end);
    return found;
}

} // namespace kesh::im::msg
