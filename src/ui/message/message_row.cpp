#include "src/ui/message/message_row.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/stickers/stickers.h"

namespace kesh::ui::message {

namespace ct = im::msg::ContentType;

QString MessageRow::id() const { return message.clientMsgID.value_or(QString()); }

bool RowDecor::operator==(const RowDecor& o) const
{
    const quint64 tail = postTail ? postTail->version : 0, otherTail = o.postTail ? o.postTail->version : 0;
    return highlighted == o.highlighted && avatarSlot == o.avatarSlot && avatar == o.avatar && avatarID == o.avatarID &&
           avatarName == o.avatarName && avatarFace == o.avatarFace && asChannel == o.asChannel && name == o.name &&
           forward == o.forward && failure == o.failure && bubbleMax == o.bubbleMax &&
           action == o.action && tapLine == o.tapLine && widgetHeight == o.widgetHeight && bool(postTail) == bool(o.postTail) && tail == otherTail;
}

namespace {
QJsonObject customData(const openim::Message& m)
{
    if (!m.customElem)
        return {};
    return QJsonDocument::fromJson(m.customElem->data.value_or(QString()).toUtf8()).object();
}

SummaryFn& summaryFn()
{
    static SummaryFn fn;
    return fn;
}

// Custom kinds drawn by later features; until then their summary shows.
bool laterCustomKind(const QString& type)
{
    static const QStringList kinds = {QStringLiteral("kesh.call"), QStringLiteral("kesh.groupCall"),
                                      QStringLiteral("kesh.storyReply"), QStringLiteral("kesh.storyShare"),
                                      QStringLiteral("kesh.note")};
    return kinds.contains(type);
}
} // namespace

QString textOf(const openim::Message& m)
{
    switch (int(m.contentType.value_or(0))) {
    case ct::text: return m.textElem ? m.textElem->content.value_or(QString()) : QString();
    case ct::atText: return m.atTextElem ? m.atTextElem->text.value_or(QString()) : QString();
    case ct::quote: return m.quoteElem ? m.quoteElem->text.value_or(QString()) : QString();
    case ct::advancedText: return m.advancedTextElem ? m.advancedTextElem->text.value_or(QString()) : QString();
    default: return {};
    }
}

void setSummaryFn(SummaryFn fn) { summaryFn() = std::move(fn); }

QString summaryText(const openim::Message& m, const QString& selfID)
{
    if (summaryFn())
        return summaryFn()(m, selfID);
    const QString text = textOf(m);
    if (!text.isEmpty())
        return text;
    switch (int(m.contentType.value_or(0))) {
    case ct::picture: return t(QStringLiteral("im.summary.image"));
    case ct::voice: return t(QStringLiteral("im.summary.voice"));
    case ct::video: return t(QStringLiteral("im.summary.video"));
    case ct::file:
        return t(QStringLiteral("im.summary.file"), {{QStringLiteral("name"), m.fileElem ? m.fileElem->fileName.value_or(QString()) : QString()}});
    case ct::revoke: return t(QStringLiteral("im.summary.revoked"));
    default: break;
    }
    if (m.notificationElem && !m.notificationElem->defaultTips.value_or(QString()).isEmpty())
        return *m.notificationElem->defaultTips;
    if (m.customElem && !m.customElem->description.value_or(QString()).isEmpty())
        return *m.customElem->description;
    return t(QStringLiteral("im.summary.message"));
}

std::optional<ArticleCard> parseArticle(const openim::Message& m)
{
    const QJsonObject d = customData(m);
    if (d.value(QStringLiteral("type")).toString() != QLatin1String("kesh.article"))
        return std::nullopt;
    const QJsonValue id = d.value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    return ArticleCard{id.toString(), d.value(QStringLiteral("title")).toString(), d.value(QStringLiteral("summary")).toString(),
                       d.value(QStringLiteral("cover")).toString()};
}

std::optional<Place> parsePlace(const openim::Message& m)
{
    if (!m.locationElem)
        return std::nullopt;
    Place p;
    const QString desc = m.locationElem->description.value_or(QString());
    const QJsonDocument doc = QJsonDocument::fromJson(desc.toUtf8());
    if (doc.isObject()) {
        p.name = doc.object().value(QStringLiteral("name")).toString();
        p.address = doc.object().value(QStringLiteral("address")).toString();
    } else {
        p.name = desc;
    }
    p.latitude = m.locationElem->latitude.value_or(0);
    p.longitude = m.locationElem->longitude.value_or(0);
    return p;
}

ContentKind contentKindOf(const MessageRow& row)
{
    if (row.kind != MessageRow::Kind::Message)
        return ContentKind::Service;
    const openim::Message& m = row.message;
    const int type = int(m.contentType.value_or(0));
    if (type >= ct::notificationBegin)
        return ContentKind::Service;
    if (type == ct::text && im::stickerOf(m))
        return ContentKind::Sticker;
    if ((type == ct::picture || type == ct::video) && im::isOnce(m))
        return ContentKind::OnceMedia;
    switch (type) {
    case ct::picture: return ContentKind::Picture;
    case ct::video: return ContentKind::Video;
    case ct::voice: return ContentKind::Voice;
    case ct::file: return ContentKind::File;
    case ct::card: return ContentKind::Card;
    case ct::location: return ContentKind::Location;
    case 107: return ContentKind::Merged;
    case ct::custom: {
        const QString kind = customData(m).value(QStringLiteral("type")).toString();
        if (laterCustomKind(kind))
            return ContentKind::Summary;
        if (row.bot)
            return ContentKind::Bot;
        if (parseArticle(m))
            return ContentKind::Article;
        return ContentKind::Text;
    }
    default: return ContentKind::Text;
    }
}

} // namespace kesh::ui::message
