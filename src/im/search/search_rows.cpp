/*
 * Turns rows of a search reply into openim messages. SearchPage::fromJson reads the reply into an
 * api page, and fromRows runs each row through messageFromRow, keeping the ones that convert. A
 * row carries its element as JSON text in content, so it is parsed, placed in a new message object
 * under the key for its content type, and read back by Message::fromJson. No state is kept between
 * calls.
 */
#include "src/im/search/search_rows.h"

#include <QJsonDocument>

#include "src/im/msg/message_kinds.h"
#include "src/util/json_values.h"

namespace kesh::im::search {

namespace {

namespace CT = msg::ContentType;

// The element key of each kind a search row may carry.
QString elementKey(qint64 contentType)
{
    switch (contentType) {
    case CT::text: return QStringLiteral("textElem");
    case CT::picture: return QStringLiteral("pictureElem");
    case CT::voice: return QStringLiteral("soundElem");
    case CT::video: return QStringLiteral("videoElem");
    case CT::file: return QStringLiteral("fileElem");
    case CT::atText: return QStringLiteral("atTextElem");
    case CT::custom: return QStringLiteral("customElem");
    case CT::quote: return QStringLiteral("quoteElem");
    default: return {};
    }
}

// A number truncated to an integer, held to the 64-bit range; none for anything else.
std::optional<qint64> rowIntegerOf(const QJsonValue& v)
{
    // Qt reports whole numbers as doubles too, while a number sent as a string counts as absent.
    return v.isDouble() ? std::optional<qint64>(json::whole(v)) : std::nullopt;
}

} // namespace

std::optional<openim::Message> messageFromRow(const QJsonObject& row, const std::optional<QString>& conv)
{
    const std::optional<qint64> contentType = rowIntegerOf(row.value(QLatin1String("contentType")));
    if (!contentType)
        return std::nullopt;
    const QString key = elementKey(*contentType);
    const QJsonValue content = row.value(QLatin1String("content"));
    // An empty key means elementKey does not know the content type, so the row is dropped before
    // its content is parsed.
    if (key.isEmpty() || !content.isString())
        return std::nullopt;
    const QJsonDocument element = QJsonDocument::fromJson(content.toString().toUtf8());
    if (!element.isObject())
        return std::nullopt;

    const qint64 seq = rowIntegerOf(row.value(QLatin1String("seq"))).value_or(0);
    const QJsonValue id = row.value(QLatin1String("clientMsgID"));
    QJsonObject o;
    // Without a string id the row is named after its seq: seq 42 gives "row-42".
    o.insert(QStringLiteral("clientMsgID"), id.isString() ? id.toString() : QStringLiteral("row-%1").arg(seq));
    o.insert(QStringLiteral("seq"), seq);
    o.insert(QStringLiteral("contentType"), *contentType);
    o.insert(QStringLiteral("sendID"), json::textOnly(row, "sendID"));
    o.insert(QStringLiteral("senderNickname"), json::textOnly(row, "senderNickname"));
    o.insert(QStringLiteral("senderFaceUrl"), json::textOnly(row, "senderFaceUrl"));
    o.insert(QStringLiteral("sendTime"), rowIntegerOf(row.value(QLatin1String("sendTime"))).value_or(0));
    const QString ex = json::textOnly(row, "ex");
    if (!ex.isEmpty())
        o.insert(QStringLiteral("ex"), ex);
    o.insert(QStringLiteral("status"), msg::MsgStatus::sent);
    // A conversation id such as "sg_12" marks a group; any other given id is a single chat.
    const bool group = !conv || conv->startsWith(QLatin1String("sg_"));
    o.insert(QStringLiteral("sessionType"), group ? msg::SessionType::group : msg::SessionType::single);
    o.insert(key, element.object());
    return openim::Message::fromJson(o);
}

SearchPage SearchPage::fromRows(const api::MsgPage& page, const std::optional<QString>& conv)
{
    SearchPage out;
    out.next = page.next;
    for (const QJsonObject& row : page.messages) {
        // Rows that do not convert are skipped, so a page may hold fewer messages than rows, or
        // none, while next still points onward.
        if (std::optional<openim::Message> m = messageFromRow(row, conv))
            out.messages.append(std::move(*m));
    }
    return out;
}

SearchPage SearchPage::fromJson(const QJsonValue& reply, const std::optional<QString>& conv)
{
    return fromRows(api::MsgPage::fromJson(reply), conv);
}

} // namespace kesh::im::search
