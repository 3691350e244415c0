/*
 * Checks how the social records are read from JSON, written back, queried and edited. The tables
 * pair one JSON text with one expected text: runReaderCases parses the JSON, hands the value to
 * the case's reader and compares the string that comes back. Many cases hold wrong types, missing
 * keys or stray entries, for which the readers fall back to defaults or skip the entry, while
 * parseStreaks throws on some of them. Plain expectations cover the queries and the edits, which
 * return changed copies.
 */
#include "src/api/pairs/streak_records.h"
#include "src/util/json_strict.h"
#include "tests/social/social_dump.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <functional>
#include <limits>

using namespace kesh::api;

namespace {

// The added brackets make any JSON value a valid document, since QJsonDocument holds only an array
// or an object at its top. A bare "s" can thus be fed to a reader. Broken text fails the
// expectation and yields an undefined value.
QJsonValue parse(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]");
    EXPECT_TRUE(doc.isArray()) << json.toStdString();
    return doc.array().at(0);
}

// QJsonObject keeps its keys sorted, so expected texts list them alphabetically, whatever order
// the input or toJson used.
QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

template <typename T>
QString listDump(const QList<T>& list)
{
    QStringList parts;
    for (const T& e : list)
        parts << dump(e);
    return "[" + parts.join(",") + "]";
}

// One reader applied to one JSON text, and the text form of what it read.
struct ReaderCase {
    const char* name;
    // The type-erased function lets one table mix readers of different record types, and readers
    // with writers.
    std::function<QString(const QJsonValue&)> read;
    QByteArray json;
    QString expected;
};

// A mismatch does not end the loop, so one run reports each failing case, with its name from the
// trace. The std::string form lets the test library print readable text.
void runReaderCases(const QList<ReaderCase>& cases)
{
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(parse(c.json)).toStdString(), c.expected.toStdString());
    }
}

// For a value that is not an object, toObject gives an empty one, so such input takes the same
// path as an object with no keys.
template <typename T>
std::function<QString(const QJsonValue&)> viaObject()
{
    return [](const QJsonValue& v) { return dump(T::fromJson(v.toObject())); };
}

// Reads and then writes, so the expected text shows both the defaults filled in on reading and the
// keys left out on writing.
template <typename T>
std::function<QString(const QJsonValue&)> written()
{
    return [](const QJsonValue& v) { return compact(T::fromJson(v.toObject()).toJson()); };
}

} // namespace

TEST(SocialRecords, MomentReaders)
{
    // Numbers must be JSON numbers and lose their fraction: a width of "640" reads as 0 and a
    // height of 480.7 as 480. Text fields do accept numbers, so a url of 5 becomes "5". Absent and
    // null types give img, yet an empty type is kept. List elements that are not strings are
    // dropped, although an empty string stays. On writing, media leaves out an empty thumb, a zero
    // width and a negative height, while settings and tags keep their empty lists.
    runReaderCases({
        {"media without type is a picture", viaObject<MomentMedia>(), R"({"url":"a.jpg","w":"640","h":480.7})", "img|a.jpg||0|480|0"},
        {"media with empty type keeps it", viaObject<MomentMedia>(), R"({"type":"","url":5})", "|5||0|0|0"},
        {"media with null type is a picture", viaObject<MomentMedia>(), R"({"type":null})", "img|||0|0|0"},
        {"media written sparsely", written<MomentMedia>(), R"({"type":"video","url":"v","thumb":"","w":0,"h":-2,"dur":9})",
         R"({"dur":9,"type":"video","url":"v"})"},
        {"visibility without mode is public", viaObject<MomentVisibility>(), R"({"tags":["t1"],"users":"u"})", "public|(t1)|()"},
        {"public visibility written as mode only", written<MomentVisibility>(), R"({"mode":"","tags":["t1"],"users":["u1"]})", R"({"mode":"public"})"},
        {"restricted visibility keeps its lists", written<MomentVisibility>(), R"({"mode":"exclude","tags":[],"users":["u1",2,""]})",
         R"({"mode":"exclude","users":["u1",""]})"},
        {"comment", viaObject<MomentComment>(), R"({"id":12,"user":"u","text":null,"at":"2025-01-02T03:04:05Z"})", "12|u|||2025-01-02T03:04:05Z"},
        {"comment with bad time is at the epoch", viaObject<MomentComment>(), R"({"id":"c","at":"yesterday"})", "c||||1970-01-01T00:00:00Z"},
        {"settings", viaObject<MomentSettings>(), R"({"hideFrom":["a",1,"b"],"hideThem":{},"range":"6m","strangerTen":1,"cover":"c"})",
         "(a,b)|()|6m|false|c"},
        {"settings written without empty cover", written<MomentSettings>(), R"({"range":"3d","cover":""})",
         R"({"hideFrom":[],"hideThem":[],"range":"3d","strangerTen":false})"},
        {"tag written with every key", written<MomentTag>(), R"({"id":"t","members":["u1"]})", R"({"id":"t","members":["u1"],"name":""})"},
        {"badge without latest", viaObject<MomentBadge>(), R"({"unread":"4","latest":"x"})", "0|none|none"},
        {"badge with latest", viaObject<MomentBadge>(), R"({"unread":3,"latest":{"author":"u9","at":"2025-03-01T10:00:00+02:00"}})",
         "3|u9|2025-03-01T08:00:00Z"},
        {"badge with unparsable latest time", viaObject<MomentBadge>(), R"({"latest":{"at":"soon"}})", "0||none"},
        {"inbox note", viaObject<MomentNote>(), R"({"id":"n","postID":7,"actor":"u","kind":"story_comment","text":"hi","read":true,"commentID":"c"})",
         "n|7|u|story_comment|hi|1970-01-01T00:00:00Z|true"},
    });
    EXPECT_TRUE(MomentNote({.kind = "story_comment"}).aboutStory());
    EXPECT_FALSE(MomentMedia({.type = "", .url = "u"}).isVideo());
    // A video is shown by its thumb, but a picture by its own url even when it has a thumb.
    EXPECT_EQ(MomentMedia({.type = "video", .url = "u", .thumb = "t"}).cover(), "t");
    EXPECT_EQ(MomentMedia({.type = "img", .url = "u", .thumb = "t"}).cover(), "u");
    // The include mode needs somebody to include, here through one tag; private needs no list.
    EXPECT_FALSE(MomentVisibility({.mode = "include"}).complete());
    EXPECT_TRUE(MomentVisibility({.mode = "include", .tags = {"t"}}).complete());
    EXPECT_TRUE(MomentVisibility({.mode = "private"}).complete());
}

TEST(SocialRecords, MomentPostReaderAndEdits)
{
    // The input mixes good and bad parts on purpose. The string among the media is dropped, which
    // moves the video from index 2 to index 1, and the number among the mentions goes the same
    // way.
    const MomentPost post = MomentPost::fromJson(parse(R"({
        "id": 9, "author": "a", "media": [{"url": "p.jpg"}, "junk", {"type": "video"}],
        "visibility": "square", "mentions": ["m", 3], "likes": [{"user": "u1", "at": 5}, {"user": "u2"}],
        "comments": [{"id": "c1", "user": "u3"}, {"id": "c2", "user": "u4"}],
        "createdAt": "2025-05-06T07:08:09Z", "topics": ["t"], "music": {"id": "m1", "title": "Song", "vol": 40},
        "saves": "3", "saved": true, "coll": {"id": "k", "index": 2, "total": 5}, "collection": "k"})")
                                                       .toObject());
    EXPECT_EQ(post.id, "9");
    EXPECT_EQ(post.media.size(), 2);
    EXPECT_TRUE(post.media[1].isVideo());
    EXPECT_FALSE(post.visibility) << "a visibility that is not an object is none";
    // With no visibility the post counts as not public, the closed choice. An object with mode
    // square, checked further down, does count as public.
    EXPECT_FALSE(post.isPublic());
    EXPECT_EQ(post.mentions, QStringList{"m"});
    EXPECT_EQ(post.createdAt, QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), Qt::UTC));
    ASSERT_TRUE(post.music);
    EXPECT_EQ(post.music->title, "Song");
    EXPECT_EQ(post.music->vol, 40);
    EXPECT_EQ(post.saves, 0) << "a count written as text is 0";
    EXPECT_TRUE(post.saved);
    ASSERT_TRUE(post.coll);
    EXPECT_EQ(post.coll->index, 2);
    EXPECT_TRUE(MomentPost::fromJson(parse(R"({"visibility": {"mode": "square"}})").toObject()).isPublic());

    const auto likers = [](const MomentPost& p) {
        QStringList users;
        for (const MomentLike& l : p.likes)
            users << l.user;
        return users;
    };
    // Liking twice adds no second entry and keeps the order, while a new liker goes to the end.
    // The edits return a copy, so each line starts again from u1 and u2.
    EXPECT_EQ(likers(withLike(post, "u1", true)), (QStringList{"u1", "u2"})) << "an existing like stays in place";
    EXPECT_EQ(likers(withLike(post, "u9", true)), (QStringList{"u1", "u2", "u9"}));
    EXPECT_EQ(likers(withLike(post, "u1", false)), QStringList{"u2"});
    EXPECT_TRUE(withLike(post, "u9", true).likedBy("u9"));

    const auto commentIDs = [](const MomentPost& p) {
        QStringList ids;
        for (const MomentComment& c : p.comments)
            ids << c.id;
        return ids;
    };
    const MomentComment replaced{.id = "c1", .user = "u3", .text = "edited"};
    // A comment with a known id is removed and the new one appended, so c1, c2 becomes c2, c1
    // instead of keeping its place.
    EXPECT_EQ(commentIDs(withComment(post, replaced)), (QStringList{"c2", "c1"}));
    EXPECT_EQ(withComment(post, replaced).comments.last().text, "edited");
    EXPECT_EQ(commentIDs(withoutComment(post, "c2")), QStringList{"c1"});
    EXPECT_EQ(commentIDs(withoutComment(post, "none")), (QStringList{"c1", "c2"}));

    const MomentComment byU3 = post.comments[0];
    // Without a signed-in user nobody may delete. The comment's author u3 and the post's author a
    // may; u4, who only wrote another comment on the post, may not.
    EXPECT_FALSE(canDeleteComment(post, byU3, std::nullopt));
    EXPECT_TRUE(canDeleteComment(post, byU3, QString("u3")));
    EXPECT_TRUE(canDeleteComment(post, byU3, QString("a")));
    EXPECT_FALSE(canDeleteComment(post, byU3, QString("u4")));
}

TEST(SocialRecords, CircleDocument)
{
    // A group needs a non-empty id, but a number will do: 7 becomes "7". In the long case the
    // entries with no id, with an empty id and the bare "g" are dropped. Chats are stricter, as
    // the empty string and the number 4 both go, leaving a and b. Chats given as text become an
    // empty list, and the group g2 survives.
    const auto circle = [](const QJsonValue& v) { return listDump(parseCircle(v)); };
    runReaderCases({
        {"groups as an object", circle, R"({"groups":{"id":"g"}})", "[]"},
        {"no groups", circle, R"({})", "[]"},
        {"not an object", circle, R"([{"id":"g"}])", "[]"},
        {"ids, names and chats", circle, R"({"groups":[{"id":7,"name":3,"chats":["",4,"a","b"]},{"name":"x"},{"id":""},"g",{"id":"g2","chats":"a"}]})",
         "[7|3|(a,b),g2||()]"},
    });
    const QList<CircleGroup> groups{{"g1", "Home", {"c1", "c2"}}};
    EXPECT_EQ(compact(circleDocument(groups)), R"({"groups":[{"chats":["c1","c2"],"id":"g1","name":"Home"}]})");
    // What circleDocument writes must read back as equal groups, so a change to either side needs
    // the matching change in the other.
    EXPECT_EQ(parseCircle(circleDocument(groups)), groups);
}

TEST(SocialRecords, PairsStatus)
{
    const auto status = [](const QJsonValue& v) { return dump(PairsStatus::fromJson(v.toObject())); };
    // A peer must be a non-empty string here, so 42 is dropped where a circle id would be turned
    // into text. Flags must be real booleans: "true" as text reads as false. Incoming invitations
    // take their user from the from key and outgoing ones from the to key; an entry with only the
    // other key is skipped. A pending change exists if it carries a since or a kind: since alone
    // is enough, but an empty kind without since gives none.
    runReaderCases({
        {"unreadable pairs are skipped", status, R"({"pairs":[{"peer":""},{"peer":42},"u1",{"peer":"u2","at":"5","public":"true"}]})",
         "[u2|||0|false|false|false|none];[];[]"},
        {"invitations need their user", status,
         R"({"incoming":[{"from":"u3","kind":"bro","public":"true"},{"to":"u4"}],"outgoing":[{"to":"u5","public":true,"since":"x"},{"from":"u6"}]})",
         "[];[u3|bro|false];[u5||true]"},
        {"lists of another kind", status, R"({"pairs":{},"incoming":"x","outgoing":null})", "[];[];[]"},
        {"change proposed by the peer", status, R"({"pairs":[{"peer":"u","pending":{"by":"peer","since":"2024-01-01"}}]})",
         "[u|||0|false|false|false|peer::2024-01-01];[];[]"},
        {"change proposed by me", status, R"({"pairs":[{"peer":"u","pending":{"by":"me","kind":"family","since":"2024-01-01","at":3}}]})",
         "[u|||0|false|false|false|me:family:2024-01-01];[];[]"},
        {"change with nothing proposed", status, R"({"pairs":[{"peer":"u","pending":{"by":"me","kind":""}}]})", "[u|||0|false|false|false|none];[];[]"},
    });

    // Peer c appears twice, as couple and then as bestie, to fix what duplicates do: the lookup
    // returns the first record, and peers lists c once.
    const PairsStatus s = PairsStatus::fromJson(parse(R"({
        "pairs":[{"peer":"c","kind":"couple"},{"peer":"b","kind":"bro"},{"peer":"c","kind":"bestie"}],
        "incoming":[{"from":"x","kind":"close"}],"outgoing":[{"to":"y","kind":"family"}]})").toObject());
    EXPECT_FALSE(s.of(""));
    EXPECT_EQ(s.of("c")->kind, "couple");
    EXPECT_TRUE(s.has("b"));
    // An invitation is not a pair: x has invited but is not counted among the pairs.
    EXPECT_FALSE(s.has("x"));
    EXPECT_TRUE(s.isCouple("c"));
    EXPECT_FALSE(s.isCouple("b"));
    EXPECT_FALSE(s.isCouple("nobody"));
    EXPECT_EQ(s.peers(), QStringList({"c", "b"}));
    EXPECT_EQ(s.incomingFrom("x")->kind, "close");
    EXPECT_FALSE(s.incomingFrom("y"));
    EXPECT_EQ(s.outgoingTo("y")->kind, "family");
    // The question is whether a couple exists with somebody else. The only couple is c, so the
    // answer is no for c and yes for b.
    EXPECT_FALSE(s.hasOtherCouple("c"));
    EXPECT_TRUE(s.hasOtherCouple("b"));
    EXPECT_FALSE(s.isEmpty());
    EXPECT_TRUE(PairsStatus{}.isEmpty());
}

TEST(SocialRecords, PairHistory)
{
    const auto history = [](const QJsonValue& v) { return dump(PairHistory::fromJson(v.toObject())); };
    const auto pub = [](const QJsonValue& v) { return listDump(parsePublicPairs(v)); };
    // Active records are keyed by peer and ended ones by id, so the ended entry with only a peer
    // is lost. The ended flag comes from the list a record stands in, as the JSON does not carry
    // it. In the milestone case only the entry with a type remains and its n of 100.5 becomes 100,
    // days written as "9" read as 0, and stats given as a list read as none.
    runReaderCases({
        {"records without their key are not read", history, R"({"active":[{"kind":"bro"},{"peer":"u1"}],"ended":[{"peer":"u2"},{"id":"r","peer":"u3"}]})",
         "active=[u1|||0|false|false|[]|none|false||||||false|false] ended=[u3|||0|false|false|[]|none|true|r|||||false|false]"},
        {"milestones without a type are dropped", history,
         R"({"active":[{"peer":"u","days":"9","milestones":[{"type":""},{"type":"days","n":100.5,"date":"2024-04-09"},7,{"date":"x"}],"stats":[]}]})",
         "active=[u|||0|false|false|[days:2024-04-09:::100]|none|false||||||false|false] ended=[]"},
        {"lists of another kind", history, R"({"active":{},"ended":"x"})", "active=[] ended=[]"},
        {"public pairs", pub, R"({"pairs":[{"peer":"a","kind":"bro","since":1},{"peer":1},{"kind":"x"}]})", "[a|bro|]"},
        {"public pairs of a list reply", pub, R"([{"peer":"a"}])", "[]"},
    });

    // Two ended records share the id r1 so that the edits below show their effect on duplicates.
    const PairHistory h = PairHistory::fromJson(parse(R"({
        "active":[{"peer":"a"}],
        "ended":[{"id":"r1","peer":"b"},{"id":"r2","peer":"c","hidden":true},{"id":"r1","peer":"d"}]})").toObject());
    const auto peersOf = [](const QList<PairRecord>& list) {
        QStringList out;
        for (const PairRecord& r : list)
            out << r.peer;
        return out.join(',');
    };
    EXPECT_EQ(peersOf(h.shownEnded()), "b,d");
    EXPECT_EQ(peersOf(h.hiddenEnded()), "c");
    // Active pairs come first, then the ended ones that are not hidden, so c is missing.
    EXPECT_EQ(peersOf(h.forRings()), "a,b,d");
    // Hiding r1 marks both b and d. They join c in their stored order, and the active list is
    // untouched.
    const PairHistory hidden = h.withHidden("r1", true);
    EXPECT_EQ(peersOf(hidden.hiddenEnded()), "b,c,d");
    EXPECT_EQ(peersOf(hidden.active), "a");
    EXPECT_EQ(peersOf(h.withHidden("r2", false).shownEnded()), "b,c,d");
    // Removal also works by id and takes both r1 records, leaving c.
    EXPECT_EQ(peersOf(h.without("r1").ended), "c");
    EXPECT_EQ(peersOf(h.ended), "b,c,d") << "edits leave the original alone";
    EXPECT_FALSE(h.isEmpty());
    EXPECT_TRUE(PairHistory{}.isEmpty());
}

TEST(SocialRecords, TimeZoneOffset)
{
    const QDate day(2025, 6, 1);
    // QTimeZone takes seconds east of UTC and the result is in minutes with the same sign: 330 *
    // 60 seconds gives 330, and -5 * 3600 gives -300.
    EXPECT_EQ(tzOffsetMinutes(QDateTime(day, QTime(12, 0), QTimeZone(330 * 60))), 330);
    EXPECT_EQ(tzOffsetMinutes(QDateTime(day, QTime(12, 0), QTimeZone(-5 * 3600))), -300);
    EXPECT_EQ(tzOffsetMinutes(QDateTime(day, QTime(12, 0), QTimeZone::utc())), 0);
}

TEST(SocialRecords, Streaks)
{
    const auto streaks = [](const QJsonValue& v) {
        QStringList parts;
        const auto map = parseStreaks(v);
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + "=" + dump(it.value());
        // Sorting makes the text independent of the order in which the map hands out its keys.
        parts.sort();
        return parts.join(',');
    };
    // The second entry for u replaces the first, giving count 5, and its expires of 2.9 is cut to
    // 2. A null count and a missing expires both read as 0. Entries without a peer and entries
    // that are not objects are skipped.
    runReaderCases({
        {"later entry wins, numeric peer as text", streaks,
         R"({"streaks":[{"peer":"u","count":3,"expires":1},{"peer":42,"count":null},{"peer":"u","count":5,"expires":2.9},{"count":9},[]]})", "42=0@0,u=5@2"},
        {"not an object", streaks, R"(["x"])", ""},
        {"streaks of another kind", streaks, R"({"streaks":{"u":1}})", ""},
    });
    // Null or absent numbers pass as 0, but a present value of the wrong type throws, unlike the
    // other readers here, which turn it into a default.
    EXPECT_THROW(parseStreaks(parse(R"({"streaks":[{"peer":"u","count":"3"}]})")), kesh::JsonTypeError);
    EXPECT_THROW(parseStreaks(parse(R"({"streaks":[{"peer":"u","expires":true}]})")), kesh::JsonTypeError);
    // A count beyond the 64-bit range is a broken reply, not a huge streak.
    EXPECT_THROW(parseStreaks(parse(R"({"streaks":[{"peer":"u","count":1e300}]})")), kesh::JsonTypeError);
}

TEST(SocialRecords, LiveShares)
{
    const auto share = [](const QJsonValue& v) {
        const auto s = LiveShare::fromJson(v);
        return s ? dump(*s) : QStringLiteral("none");
    };
    const auto point = [](const QJsonValue& v) {
        const auto p = LivePoint::fromJson(v);
        return p ? dump(*p) : QStringLiteral("none");
    };
    const auto detail = [](const QJsonValue& v) { return dump(LiveShareDetail::fromJson(v)); };
    const auto shares = [](const QJsonValue& v) { return listDump(parseLiveShares(v)); };
    // A share needs both id and peer, or there is none. Its until counts only as a number of at
    // least 1: 0.5 and text leave it unset, and 1e300 is capped at the largest 64-bit value where
    // a streak count would throw. A point needs numeric coordinates, while a battery of -1 only
    // drops the battery and 55.9 is cut to 55. In a detail the share and the point are read
    // separately, so a bad point leaves the share in place.
    runReaderCases({
        {"share", share, R"({"id":5,"peer":"u","from":"me","status":"active","until":1.7e12,"pausedPeer":true,"minutes":60,"at":1})",
         "5|u|me|active|1700000000000|false|true"},
        {"share without peer", share, R"({"id":"s","peer":""})", "none"},
        {"share without id", share, R"({"peer":"u"})", "none"},
        {"share that is not an object", share, R"("s")", "none"},
        {"share with until below 1", share, R"({"id":"s","peer":"u","until":0.5,"pausedMe":"true"})", "s|u|||none|false|false"},
        {"share with until as text", share, R"({"id":"s","peer":"u","until":"1700000000000"})", "s|u|||none|false|false"},
        {"share with a huge until", share, R"({"id":"s","peer":"u","until":1e300})", "s|u|||9223372036854775807|false|false"},
        {"point", point, R"({"lat":1.5,"lng":-2,"battery":55.9,"at":"x","acc":3})", "1.5|-2|55|0"},
        {"point battery out of range", point, R"({"lat":0,"lng":0,"battery":-1,"at":12})", "0|0|none|12"},
        {"point with a text latitude", point, R"({"lat":"1","lng":2})", "none"},
        {"detail of a non-object", detail, R"([1])", "none#none"},
        {"detail without a point", detail, R"({"share":{"id":"s","peer":"u"},"peer":{"lat":1}})", "s|u|||none|false|false#none"},
        {"list drops what is no share", shares, R"({"shares":[{"id":"a","peer":"u"},{"id":"b"},null,{"id":"c","peer":"v"}]})",
         "[a|u|||none|false|false,c|v|||none|false|false]"},
        {"list of another kind", shares, R"({"shares":{}})", "[]"},
    });

    // The end is exclusive: with until at 1000 the share is active at 999 and no longer at 1000.
    LiveShare s{.id = "s", .peer = "u", .from = "me", .status = "active", .until = 1000};
    EXPECT_TRUE(s.active(999));
    EXPECT_FALSE(s.active(1000)) << "over at its end";
    EXPECT_TRUE(s.open(999));
    EXPECT_FALSE(s.pending());
    s.until.reset();
    EXPECT_TRUE(s.active(std::numeric_limits<qint64>::max())) << "no end: active until the server closes it";
    s.status = "pending";
    EXPECT_TRUE(s.pending());
    EXPECT_FALSE(s.active(0));
    // A pending share is open without being active; once ended it is not open either, even with no
    // end time set.
    EXPECT_TRUE(s.open(5000));
    s.status = "ended";
    EXPECT_FALSE(s.open(0));
    EXPECT_TRUE(s.invitedBy("me"));
    EXPECT_FALSE(s.invitedBy("u"));
    s.from.clear();
    // An empty from matches nobody, not even an empty user id, so a share without an inviter is
    // never taken as one's own.
    EXPECT_FALSE(s.invitedBy(""));
}
