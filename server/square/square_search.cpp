/*
 * Answers the searches over square notes from one candidate list, which searchableNotes reads
 * afresh for each request and the handlers then filter in memory. Searches for notes and topic
 * pages collect ids and let notesPageOf load the posts; topics and users go through offsetPage. No
 * search state is kept between requests: the cursor is a plain position in the rebuilt list, so
 * the order of that list must be repeatable, and notes published between two pages shift the
 * positions.
 */
#include "server/square/square_search.h"

#include "server/bots/biz_route.h"
#include "server/social/social_common.h"
#include "server/square/square_notes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace devserver::square {

namespace {

using namespace bizroute;
using M = QHttpServerRequest::Method;

constexpr int kSearchPage = 20;
constexpr int kMaxQuery = 30;
constexpr int kHotTopics = 10;
// Caps the rows read by the query, before the mode and block checks thin them out, and is also the
// highest cursor passed to number().
constexpr int kMaxScanned = 2000;

struct SearchNote {
    QString id, author, text, title;
    QStringList topics;
};

// Square notes others may see, newest first, without authors the viewer blocked.
QList<SearchNote> searchableNotes(DevServer& server, const QString& me)
{
    QSet<QString> blocked;
    QSqlQuery b = squareSql(server, "SELECT blocked FROM square_blocks WHERE user_id = ?", {me});
    while (b.next())
        blocked.insert(b.value(0).toString());
    // The LEFT JOIN keeps square moments that have no square_notes row; their title and topics
    // come out empty. The LIKE is a rough first filter that matches the quoted word anywhere in
    // the visibility JSON, for instance as a listed user, so the mode itself is parsed and checked
    // below. The rowid settles moments created at the same time.
    QSqlQuery q = squareSql(server,
                            "SELECT m.id, m.author, m.text, m.visibility, s.title, s.topics FROM moments m"
                            " LEFT JOIN square_notes s ON s.id = m.id WHERE m.visibility LIKE '%\"square\"%'"
                            " ORDER BY m.created DESC, m.rowid DESC LIMIT " + QString::number(kMaxScanned));
    QList<SearchNote> out;
    while (q.next()) {
        if (QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object().value("mode").toString() != QLatin1String("square"))
            continue;
        if (blocked.contains(q.value(1).toString()))
            continue;
        SearchNote n{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(4).toString(), {}};
        for (const QJsonValue& t : QJsonDocument::fromJson(q.value(5).toString().toUtf8()).array())
            n.topics << t.toString();
        out.append(n);
    }
    return out;
}

qint64 offsetOf(const QString& cursor)
{
    return cursor.isEmpty() ? 0 : number(cursor, 0, kMaxScanned, "cursor");
}

// One page of a list by offset: the items and "next" when more remain.
template <typename Item, typename Write>
QJsonObject offsetPage(const QList<Item>& items, const QString& cursor, const char* key, Write write)
{
    // With 45 items, cursor "" gives items 0 to 19 and "next" 20, while cursor "40" gives the last
    // five and no "next". A cursor past the end gives an empty page.
    const qint64 from = offsetOf(cursor);
    QJsonArray out;
    qint64 at = from;
    for (; at < items.size() && out.size() < kSearchPage; ++at)
        out.append(write(items.at(at)));
    QJsonObject reply{{QLatin1String(key), out}};
    if (at < items.size())
        reply["next"] = QString::number(at);
    return reply;
}

// Loads posts for one page of ids. An id for which momentFor gives nothing is skipped but still
// moves the position, so "next" counts ids, not posts: if 2 of the first 22 ids give nothing, the
// page fills with 20 posts and "next" is 22.
QJsonObject notesPageOf(DevServer& server, const QString& me, const QStringList& ids, const QString& cursor)
{
    const qint64 from = offsetOf(cursor);
    QJsonArray posts;
    qint64 at = from;
    for (; at < ids.size() && posts.size() < kSearchPage; ++at)
        if (auto post = social::momentFor(server, me, ids.at(at)))
            posts.append(*post);
    QJsonObject reply{{"posts", posts}};
    if (at < ids.size())
        reply["next"] = QString::number(at);
    return reply;
}

// Topics by how many notes carry them, then by name.
QList<std::pair<QString, int>> topicCounts(const QList<SearchNote>& notes)
{
    QHash<QString, int> counts;
    for (const SearchNote& n : notes)
        for (const QString& t : n.topics)
            ++counts[t];
    QList<std::pair<QString, int>> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        out.append({it.key(), it.value()});
    // QHash has no dependable order, so equal counts are settled by name. Without that, topics
    // could change places between requests and a cursor would skip or repeat some.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
}

QJsonObject searchReply(DevServer& server, const QString& me, const QHttpServerRequest& r)
{
    const QString type = query(r, "type");
    const QString q = query(r, "q").trimmed();
    // Counts code points rather than UTF-16 units, so a simple emoji takes one of the 30 places
    // instead of two. Trimming comes first, so a query of blanks is refused as empty.
    if (q.isEmpty() || q.toUcs4().size() > kMaxQuery)
        fail(Status::BadRequest, QStringLiteral("\"q\" must be 1 to 30 characters"));
    const QString cursor = query(r, "cursor");
    const QList<SearchNote> notes = searchableNotes(server, me);
    const auto has = [&q](const QString& text) { return text.contains(q, Qt::CaseInsensitive); };
    if (type == QLatin1String("notes")) {
        QStringList ids;
        for (const SearchNote& n : notes)
            if (has(n.title) || has(n.text) || std::any_of(n.topics.begin(), n.topics.end(), has))
                ids.append(n.id);
        return notesPageOf(server, me, ids, cursor);
    }
    if (type == QLatin1String("topics")) {
        QList<std::pair<QString, int>> topics;
        for (const auto& t : topicCounts(notes))
            if (has(t.first))
                topics.append(t);
        return offsetPage(topics, cursor, "topics", [](const auto& t) { return QJsonObject{{"name", t.first}, {"count", t.second}}; });
    }
    if (type == QLatin1String("users")) {
        // Authors of square notes, exact names first.
        QStringList seen;
        QList<QJsonObject> exact, partial;
        for (const SearchNote& n : notes) {
            if (seen.contains(n.author))
                continue;
            // Noted before the account lookup, so an author with many notes is looked up once,
            // even when no account is found.
            seen.append(n.author);
            const auto u = server.user(n.author);
            if (!u)
                continue;
            // An id must match whole and in the same case; a nickname may match whole in either
            // case, or in part for the second list. Within both lists people keep the order of
            // their newest notes.
            const bool isExact = n.author == q || u->nickname.compare(q, Qt::CaseInsensitive) == 0;
            if (!isExact && !has(u->nickname))
                continue;
            (isExact ? exact : partial).append(QJsonObject{{"id", n.author}, {"nickname", u->nickname}, {"face", u->faceUrl}, {"exact", isExact}});
        }
        return offsetPage(exact + partial, cursor, "users", [](const QJsonObject& o) { return o; });
    }
    // This function and others here rely on fail() not returning; there is no reply to give after
    // it.
    fail(Status::BadRequest, QStringLiteral("\"type\" must be notes, users or topics"));
}

} // namespace

void installSquareSearch(DevServer& server)
{
    QHttpServer& http = server.http();
    http.route("/biz/moments/notes/search", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return searchReply(server, me, r); });
    });
    http.route("/biz/moments/notes/hot-topics", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            QJsonArray topics;
            // The counts come from the notes this viewer may search, so a blocked author's topics
            // don't add to them. The list is already sorted, so the first ten are the hottest.
            for (const auto& t : topicCounts(searchableNotes(server, me))) {
                if (topics.size() >= kHotTopics)
                    break;
                topics.append(QJsonObject{{"name", t.first}, {"count", t.second}});
            }
            return QJsonObject{{"topics", topics}};
        });
    });
    http.route("/biz/moments/notes/topic/<arg>", M::Get, [&server](const QString& topic, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            const QString name = QUrl::fromPercentEncoding(topic.toUtf8());
            if (name.trimmed().isEmpty() || name.toUcs4().size() > 20)
                fail(Status::BadRequest, QStringLiteral("a topic is a word of 1 to 20 characters"));
            QStringList ids;
            // The topic must match exactly, case included, unlike the search above. The "before"
            // parameter holds the same kind of position that "next" gave.
            for (const SearchNote& n : searchableNotes(server, me))
                if (n.topics.contains(name))
                    ids.append(n.id);
            return notesPageOf(server, me, ids, query(r, "before"));
        });
    });
}

} // namespace devserver::square
