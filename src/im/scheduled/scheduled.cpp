/*
 * Reads display texts out of scheduled records and builds the drafts for new ones. Both directions
 * share the same JSON keys: a caption written into the extension by mediaDrafts is what
 * scheduledCaption reads back. Nothing here keeps message state or sends anything.
 */
#include "src/im/scheduled/scheduled.h"

#include <algorithm>

#include "src/im/msg/ex_json.h"
#include "src/im/msg/message_kinds.h"
#include "src/util/json_values.h"

namespace kesh::im {

namespace {

constexpr qint64 kMinAheadSeconds = 60;
constexpr qint64 kMaxAheadSeconds = 31'536'000;

// Zero or negative seconds return the extension unchanged, so an empty one stays empty.
QString stampBurn(const QString& ex, qint64 seconds)
{
    return seconds > 0 ? msg::withExField(ex, QStringLiteral("burn"), seconds) : ex;
}

} // namespace

bool scheduledSending(const api::ScheduledMsg& m)
{
    return m.status == QLatin1String("sending");
}

QString scheduledCaption(const api::ScheduledMsg& m)
{
    return json::textOnly(msg::readEx(m.ex), "caption");
}

QString scheduledFileName(const api::ScheduledMsg& m)
{
    return m.contentType == msg::ContentType::file ? json::textOnly(m.content, "fileName") : QString();
}

QString scheduledText(const api::ScheduledMsg& m)
{
    if (m.contentType == msg::ContentType::text)
        return json::textOnly(m.content, "content");
    if (m.contentType == msg::ContentType::quote)
        return json::textOnly(m.content, "text");
    // Other kinds are represented by the caption in their extension, not by their content.
    return scheduledCaption(m);
}

QString scheduledThumb(const api::ScheduledMsg& m)
{
    if (m.contentType == msg::ContentType::video)
        return json::textOnly(m.content, "snapshotUrl");
    if (m.contentType == msg::ContentType::picture) {
        // The first entry with a non-empty url wins, so a picture lacking a usable snapshot falls
        // through to the source and then the big picture.
        for (const char* key : {"snapshotPicture", "sourcePicture", "bigPicture"}) {
            const QJsonValue p = m.content.value(QLatin1String(key));
            if (p.isObject() && !json::textOnly(p.toObject(), "url").isEmpty())
                return json::textOnly(p.toObject(), "url");
        }
    }
    return QString();
}

QList<api::ScheduledMsg> sortScheduled(QList<api::ScheduledMsg> list)
{
    // Records without a time rank as the year 9999. The stable sort keeps records with equal
    // times, these included, in their incoming order.
    static const QDateTime last(QDate(9999, 1, 1), QTime(0, 0));
    std::stable_sort(list.begin(), list.end(), [](const api::ScheduledMsg& a, const api::ScheduledMsg& b) {
        return a.at.value_or(last) < b.at.value_or(last);
    });
    return list;
}

ScheduleDraft textDraft(const QString& text, const std::optional<openim::Message>& quoted, qint64 burnSeconds)
{
    ScheduleDraft d;
    // A quote keeps its text under "text" and a plain message under "content", matching what
    // scheduledText looks up by type.
    if (quoted) {
        d.contentType = msg::ContentType::quote;
        d.content = {{QStringLiteral("text"), text}, {QStringLiteral("quoteMessage"), quoted->toJson()}};
    } else {
        d.contentType = msg::ContentType::text;
        d.content = {{QStringLiteral("content"), text}};
    }
    d.ex = stampBurn(QString(), burnSeconds);
    return d;
}

QList<ScheduleDraft> mediaDrafts(const QList<std::pair<qint64, QJsonObject>>& items, const QString& caption,
                                 qint64 burnSeconds)
{
    QList<ScheduleDraft> out;
    const QString trimmed = caption.trimmed();
    for (const auto& [type, content] : items) {
        ScheduleDraft d;
        d.contentType = type;
        d.content = content;
        // Only the first draft gets the caption: three pictures give one captioned draft and two
        // without. This must come before the burn stamp, because the assignment replaces the whole
        // extension and would wipe the stamp.
        if (out.isEmpty() && !trimmed.isEmpty())
            d.ex = msg::writeEx({{QStringLiteral("caption"), trimmed}});
        d.ex = stampBurn(d.ex, burnSeconds);
        out << d;
    }
    return out;
}

bool scheduleTimeOk(const QDateTime& at, const QDateTime& now)
{
    // With now at 12:00:00, a time of 12:01:00 passes and 12:00:59 does not.
    return at >= now.addSecs(kMinAheadSeconds) && at <= now.addSecs(kMaxAheadSeconds);
}

} // namespace kesh::im
