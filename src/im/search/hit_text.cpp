/*
 * Turns a found message into display text, narrows a text to the surroundings of its first match
 * and splits it for highlighting. These steps are independent and keep no state. Message wording
 * comes from callbacks that may be unset, in which case their part of the text is empty or the
 * edit is not applied.
 */
#include "src/im/search/hit_text.h"

#include "src/im/msg/message_kinds.h"

namespace kesh::im::search {

namespace {

constexpr qsizetype kWindow = 120;
constexpr qsizetype kLead = 24;
const QString kEllipsis = QStringLiteral("…");

bool captionKind(const openim::Message& m)
{
    const qint64 type = m.contentType.value_or(0);
    return type == msg::ContentType::picture || type == msg::ContentType::video || type == msg::ContentType::file;
}

} // namespace

QString resultText(const openim::Message& message, const QString& me, const QHash<QString, QString>& edits,
                   const HitTexts& texts)
{
    openim::Message m = message;
    const auto edit = edits.constFind(m.clientMsgID.value_or(QString()));
    if (edit != edits.constEnd() && captionKind(m) && texts.withEditedText)
        m = texts.withEditedText(m, *edit);
    if (m.contentType.value_or(0) == msg::ContentType::file) {
        const QString name = m.fileElem ? m.fileElem->fileName.value_or(QString()) : QString();
        const QString caption = texts.captionOf ? texts.captionOf(m) : QString();
        return caption.isEmpty() ? name : name + QLatin1Char(' ') + caption;
    }
    return texts.summaryOf ? texts.summaryOf(m, me) : QString();
}

QString searchSnippet(const QString& text, const QString& query)
{
    const QString s = text.simplified();
    const qsizetype at = query.isEmpty() ? -1 : s.indexOf(query, 0, Qt::CaseInsensitive);
    // A match at 100 starts the window at 76 and ends it at 196 at the latest. A match at 24 or
    // earlier, or none, starts it at 0. The ellipses come on top of the 120 units.
    const qsizetype start = at > kLead ? at - kLead : 0;
    const qsizetype end = std::min(start + kWindow, s.size());
    QString out;
    if (start > 0)
        out += kEllipsis;
    out += s.mid(start, end - start);
    if (end < s.size())
        out += kEllipsis;
    return out;
}

QList<std::pair<QString, bool>> matchParts(const QString& text, const QString& query)
{
    // An empty query would match again and again without moving forward, so the loop below would
    // not end.
    if (query.isEmpty())
        return {{text, false}};
    QList<std::pair<QString, bool>> parts;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(query, from, Qt::CaseInsensitive)) {
        if (at > from)
            parts.append({text.mid(from, at - from), false});
        parts.append({text.mid(at, query.size()), true});
        // The search resumes behind the whole match, so matches don't overlap: "aaa" searched for
        // "aa" gives "aa" as a match and "a" as the rest.
        from = at + query.size();
    }
    if (from < text.size())
        parts.append({text.mid(from), false});
    return parts;
}

} // namespace kesh::im::search
