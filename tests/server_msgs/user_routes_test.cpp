/*
 * Checks two per-user stores of a development server over HTTP: saved favourites and free-form
 * preferences. The favourites tests move the fixture's clock "now" forward before saving, so that
 * creation times differ and the newest-first order has one right answer. Both stores are written
 * as Alice and read back as Alice and Bob to show that they are kept apart. After refused writes
 * to the preferences, the stored state is read once more.
 */
#include "tests/server_msgs/msgs_fixture.h"

namespace kesh::test {
namespace {

using UserRoutesTest = MsgsServerTest;

TEST_F(UserRoutesTest, FavoritesAreEachUsersOwnAndFilterByKindAndText)
{
    // The summaries are picked to test searching: mixed case, a percent sign and an underscore.
    // The last row has an empty sourceID.
    const struct {
        const char* kind;
        const char* summary;
        const char* source;
    } saved[] = {{"text", "Dinner at Eight", "m1"}, {"image", "photo", "m2"}, {"link", "100% dinner_menu", "m3"}, {"text", "other", ""}};
    QStringList ids;
    for (const auto& s : saved) {
        // One second passes before each save, so no two of these favourites share a creation time.
        now += 1000;
        const HttpAnswer a = biz("alice", "POST", "/favorites",
                                 {{"kind", s.kind}, {"summary", s.summary}, {"payload", QJsonObject{{"message", QJsonObject()}, {"from", "Bob"}}},
                                  {"sourceID", s.source}});
        ASSERT_EQ(a.status, 200) << a.body.constData();
        ids << a.json().value("id").toString();
    }
    // Returns the summaries in the order the server sent them. The query is appended as given, so
    // callers must percent-encode it themselves.
    const auto summaries = [&](const QString& user, const QString& query) {
        QStringList out;
        for (const QJsonValue& f : biz(user, "GET", "/favorites?" + query).json().value("items").toArray())
            out << f.toObject().value("summary").toString();
        return out;
    };
    // Results run from newest to oldest. "%25" is an encoded percent sign and finds one row; read
    // as a pattern wildcard it would match all four. Offset 1 with limit 2 skips "other" and
    // returns the next two.
    const struct {
        const char* query;
        QStringList summaries;
    } cases[] = {
        {"q=&kind=&offset=0", {"other", "100% dinner_menu", "photo", "Dinner at Eight"}},
        {"q=&kind=text&offset=0", {"other", "Dinner at Eight"}},
        {"q=DINNER&kind=&offset=0", {"100% dinner_menu", "Dinner at Eight"}},
        {"q=%25&kind=&offset=0", {"100% dinner_menu"}},
        {"q=r_m&kind=&offset=0", {"100% dinner_menu"}},
        {"q=dinner&kind=link&offset=0", {"100% dinner_menu"}},
        {"q=&kind=&offset=1&limit=2", {"100% dinner_menu", "photo"}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(summaries("alice", k.query), k.summaries) << k.query;
    EXPECT_TRUE(summaries("bob", "q=&kind=&offset=0").isEmpty());

    const QJsonObject first = biz("alice", "GET", "/favorites?q=eight").json().value("items").toArray().at(0).toObject();
    EXPECT_EQ(first.value("payload").toObject().value("from"), QJsonValue("Bob"));
    // The first save happened three steps of 1000 before the last one, which stands at "now",
    // hence now - 3000.
    EXPECT_EQ(first.value("createdAt").toString(), iso(now - 3000));

    // Saving a message again keeps one favourite of it.
    ASSERT_EQ(biz("alice", "POST", "/favorites", {{"kind", "text"}, {"summary", "Dinner at Nine"}, {"payload", QJsonObject()}, {"sourceID", "m1"}}).status, 200);
    // The repeated save has sourceID "m1" like the first row, so it replaces that favourite's
    // summary. Had both been kept, this search would also return "Dinner at Eight".
    EXPECT_EQ(summaries("alice", "q=dinner%20at"), (QStringList{"Dinner at Nine"}));

    // Bob gets the same 404 as for an id that does not exist, and Alice's delete right after still
    // succeeds, so his attempt removed nothing. Her second delete finds the favourite gone.
    EXPECT_EQ(biz("bob", "DELETE", "/favorites/" + ids[1]).status, 404);
    EXPECT_EQ(biz("alice", "DELETE", "/favorites/" + ids[1]).status, 200);
    EXPECT_EQ(biz("alice", "DELETE", "/favorites/" + ids[1]).status, 404);
    EXPECT_EQ(summaries("alice", "kind=image"), QStringList());

    // The rows cover an unknown kind, a payload that is not an object or is absent, and a summary
    // that is not a string or has 2001 characters.
    const struct {
        QJsonObject body;
    } bad[] = {
        {{{"kind", "song"}, {"payload", QJsonObject()}}},
        {{{"kind", "text"}, {"payload", "x"}}},
        {{{"kind", "text"}}},
        {{{"kind", "text"}, {"payload", QJsonObject()}, {"summary", 3}}},
        {{{"kind", "text"}, {"payload", QJsonObject()}, {"summary", QString(2001, 'a')}}},
    };
    for (const auto& b : bad)
        EXPECT_EQ(biz("alice", "POST", "/favorites", b.body).status, 400) << QJsonDocument(b.body).toJson().constData();
    // A limit of zero is refused rather than taken as "no limit".
    for (const char* q : {"kind=song", "offset=-1", "limit=0"})
        EXPECT_EQ(biz("alice", "GET", QStringLiteral("/favorites?") + q).status, 400) << q;
    EXPECT_EQ(biz("", "GET", "/favorites").status, 401);
}

TEST_F(UserRoutesTest, TheFirstFavoritesAnswerHoldsTheNewestTwoHundred)
{
    // Notes 0 to 200 make 201 favourites, one more than a single answer holds.
    for (int i = 0; i < 201; ++i) {
        now += 1000;
        ASSERT_EQ(biz("alice", "POST", "/favorites",
                      {{"kind", "text"}, {"summary", QStringLiteral("note %1").arg(i)}, {"payload", QJsonObject()}})
                      .status,
                  200);
    }
    const QJsonObject first = biz("alice", "GET", "/favorites?q=&kind=&offset=0").json();
    const QJsonArray items = first.value("items").toArray();
    // Newest first, 200 items run from note 200 down to note 1. Note 0 is left over, and "next" is
    // 200, the offset at which it would be found.
    ASSERT_EQ(items.size(), 200);
    EXPECT_EQ(items.first().toObject().value("summary").toString(), QStringLiteral("note 200"));
    EXPECT_EQ(items.last().toObject().value("summary").toString(), QStringLiteral("note 1"));
    EXPECT_EQ(first.value("next").toInt(), 200);
    // A limit above 200 is an error and is not lowered silently.
    EXPECT_EQ(biz("alice", "GET", "/favorites?limit=201").status, 400);
}

TEST_F(UserRoutesTest, PrefsMergeMembersAndNullRemoves)
{
    EXPECT_EQ(biz("alice", "GET", "/me/prefs").json(), QJsonObject());
    ASSERT_EQ(biz("alice", "PUT", "/me/prefs", {{"a", 1}, {"b", QJsonObject{{"x", true}}}}).status, 200);
    // Null removes "a", "c" is added and the unmentioned "b" stays. The PUT answers with the whole
    // merged object, which the following GET has to match.
    const HttpAnswer merged = biz("alice", "PUT", "/me/prefs", {{"a", QJsonValue::Null}, {"c", "three"}});
    EXPECT_EQ(merged.json(), (QJsonObject{{"b", QJsonObject{{"x", true}}}, {"c", "three"}}));
    EXPECT_EQ(biz("alice", "GET", "/me/prefs").json(), merged.json());
    EXPECT_EQ(biz("bob", "GET", "/me/prefs").json(), QJsonObject());

    EXPECT_EQ(biz("alice", "PUT", "/me/prefs", {{QString(129, 'k'), 1}}).status, 400);
    EXPECT_EQ(biz("alice", "PUT", "/me/prefs", {{"big", QString(40000, 'x')}}).status, 400);
    // This goes through the HTTP client directly because the body is an array, not an object of
    // members, and so the token header has to be set by hand.
    EXPECT_EQ(http.request("PUT", fixture.httpsBase() + "/biz/me/prefs", "[]",
                           {{"Authorization", "Bearer " + tokens["alice"].toUtf8()}})
                  .status,
              400);
    // The preferences still equal the last accepted state, so none of the three refused writes was
    // stored even in part.
    EXPECT_EQ(biz("alice", "GET", "/me/prefs").json(), merged.json());
}

} // namespace
} // namespace kesh::test
