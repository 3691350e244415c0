/*
 * Converts the JSON of message replies into records and builds the body that schedules a message.
 * Lists and objects of the wrong type read as empty, and list entries of the wrong type are
 * skipped. Whole numbers are read by json::strictWhole inside shapeChecked; where a number is
 * optional, its type is tested first and a default stands in.
 */
#include "src/api/messages/message_records.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"
#include "src/api/server_address.h"

#include <QJsonArray>

#include <algorithm>

namespace kesh::api {

ReadCounts ReadCounts::fromJson(const QJsonObject& o)
{
    return shapeChecked([&o] {
        ReadCounts r;
        r.total = json::strictWhole(o, "total");
        const QJsonObject counts = o.value("counts").toObject();
        // Entries that are not numbers are skipped before strictWhole sees them; "total" above has
        // no such test.
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            if (it.value().isDouble())
                r.counts.insert(it.key(), json::strictWhole(it.value()));
        }
        return r;
    });
}

// The list ["u1", {"userID": "u2"}, "", 5] gives two readers, u1 and u2; u1 has neither nickname
// nor face.
QList<Reader> Reader::listFrom(const QJsonValue& v)
{
    QList<Reader> out;
    for (const QJsonValue& e : v.toArray()) {
        if (e.isString() && !e.toString().isEmpty()) {
            out.append({e.toString(), {}, {}});
        } else if (e.isObject()) {
            const QJsonObject o = e.toObject();
            if (!json::textForm(o, "userID").isEmpty())
                out.append({json::textForm(o, "userID"), json::textForm(o, "nickname"), json::textForm(o, "faceURL")});
        }
    }
    return out;
}

Readers Readers::fromJson(const QJsonObject& o)
{
    Readers r;
    r.read = Reader::listFrom(o.value("read"));
    r.unread = Reader::listFrom(o.value("unread"));
    const QJsonObject at = o.value("readAt").toObject();
    for (auto it = at.begin(); it != at.end(); ++it) {
        // A time of zero or less is left out, so a user missing from readAt has no known read
        // time.
        if (it.value().isDouble() && it.value().toDouble() > 0)
            r.readAt.insert(it.key(), shapeChecked([&it] { return json::strictWhole(it.value()); }));
    }
    return r;
}

GroupRead GroupRead::fromJson(const QJsonObject& o)
{
    return shapeChecked([&o] {
        return GroupRead{json::strictWhole(o, "seq"), json::strictWhole(o, "read"), json::strictWhole(o, "total")};
    });
}

// The image must be a path on the server: "/img/a.png" gets origin() put before it, while an
// absolute address gives an empty image.
LinkPreview LinkPreview::fromJson(const QJsonObject& o)
{
    const QString image = json::textForm(o, "image");
    return {json::textForm(o, "title"), json::textForm(o, "description"),
            image.startsWith(QLatin1Char('/')) ? origin() + image : QString(), json::textForm(o, "site")};
}

ScheduledMsg ScheduledMsg::fromJson(const QJsonObject& o)
{
    ScheduledMsg m;
    m.id = json::textOnly(o.value("id"));
    m.at = json::time(o.value("at"));
    const QJsonValue type = o.value("contentType");
    m.contentType = type.isDouble() ? shapeChecked([&type] { return json::strictWhole(type); }) : 0;
    m.content = o.value("content").toObject();
    m.ex = json::textOnly(o.value("ex"));
    const QString status = json::textOnly(o.value("status"));
    // An empty status keeps the record's default, "pending".
    if (!status.isEmpty())
        m.status = status;
    m.err = json::textOnly(o.value("err"));
    return m;
}

QList<ScheduledMsg> ScheduledMsg::listFrom(const QJsonValue& reply)
{
    QList<ScheduledMsg> list;
    for (const QJsonValue& e : reply.toObject().value("scheduled").toArray()) {
        if (e.isObject())
            list.append(fromJson(e.toObject()));
    }
    // Times 5, none, 3 come out as 3, 5, none. The first test puts timed entries before untimed
    // ones and guards the dereference below; two untimed entries compare as equal, so the stable
    // sort keeps their order from the reply.
    std::stable_sort(list.begin(), list.end(), [](const ScheduledMsg& a, const ScheduledMsg& b) {
        if (!a.at || !b.at)
            return a.at.has_value() && !b.at.has_value();
        return *a.at < *b.at;
    });
    return list;
}

// The conversion to UTC comes first because the "Z" is written only for a UTC time: 14:00 at two
// hours ahead of UTC becomes 12:00:00.000Z.
QString utcIso(const QDateTime& at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject scheduleBody(const QString& conversationID, const QDateTime& at, const ScheduledContent& message)
{
    return {{"conversationID", conversationID},
            {"at", utcIso(at)},
            {"contentType", message.contentType},
            {"content", message.content},
            {"ex", message.ex}};
}

MsgPage MsgPage::fromJson(const QJsonValue& reply)
{
    const QJsonObject o = reply.toObject();
    MsgPage page;
    for (const QJsonValue& e : o.value("messages").toArray()) {
        if (e.isObject())
            page.messages.append(e.toObject());
    }
    const QJsonValue next = o.value("next");
    // A "next" that is absent or no number gives 0, the same as the record's default.
    page.next = next.isDouble() ? shapeChecked([&next] { return json::strictWhole(next); }) : 0;
    return page;
}

} // namespace kesh::api
