#pragma once

#include <QString>

#include <optional>

#include "openim/client/message_records.h"

// Article cards ("kesh.article" custom messages), places of location
// messages with their map links, and the first web address of a text.
namespace kesh::im::msg {

struct ArticleCard {
    QString id;
    QString title;
    QString summary;
    QString cover;
    friend bool operator==(const ArticleCard&, const ArticleCard&) = default;
};

std::optional<ArticleCard> parseArticle(const openim::Message& message);
// {"type", "id", "title", "summary", "cover"} in this order, compact.
QString articleData(const ArticleCard& card);

struct Place {
    QString name;
    QString address;
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

// None without a location element. A description that is no JSON object is
// the name itself.
std::optional<Place> parsePlace(const openim::Message& message);
// {"name", "address"}, both trimmed.
QString locationDescription(const QString& name, const QString& address);
// The shortest text that reads back to the same double, always with a
// fractional part (2 is "2.0").
QString coordinateText(double value);
// "geo:lat,lng?q=lat,lng(name)" with the name encoded as a URI component.
QString mapLink(const QString& name, double latitude, double longitude);

// The first http or https address, without a trailing run of . , ; : ! ?
std::optional<QString> firstUrl(const QString& text);

} // namespace kesh::im::msg
