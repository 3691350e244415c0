/*
 * Drives the story routes of the demo server over HTTP as several users: publishing and its
 * checks, the feed with the audience of each story, views and reactions, deletion, and expiry
 * after a day. The fixture writes friendships straight into the store and makes one picture that
 * the server itself serves, which the story bodies refer to. Tests move the fixture's now forward
 * by hand, so a story can run out without any waiting.
 */
#include "server/stories/demo_stories.h"
#include "tests/server_msgs/msgs_fixture.h"

using namespace kesh::test;

namespace {

// SetUp makes alice a friend of both bob and carol. It gives dave no friendship, so he can stand
// for an outsider.
class StoriesServerTest : public MsgsServerTest {
protected:
    void SetUp() override
    {
        // The base goes first, since im(), now and fixture used below belong to it.
        MsgsServerTest::SetUp();
        for (const auto& [a, b] : {std::pair{"alice", "bob"}, std::pair{"alice", "carol"}}) {
            // A friendship is two rows, one for each direction.
            im().store().run("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, ?)", {a, b, now});
            im().store().run("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, ?)", {b, a, now});
        }
        picture = devserver::stories::samplePicture(fixture.server(), Qt::red, Qt::blue, 1);
    }

    // A body that the server accepts as it stands. Tests change one part of it, so a refusal can
    // be put down to that part.
    QJsonObject storyBody(const QJsonObject& visibility = {{"mode", "public"}}) const
    {
        return {{"media", QJsonObject{{"type", "img"}, {"url", picture}, {"w", 720}, {"h", 1280}}},
                {"filter", "warm"},
                {"overlays", QJsonArray{QJsonObject{{"kind", "text"}, {"text", "hi"}, {"x", 0.5}, {"y", 0.3},
                                                    {"scale", 1}, {"rot", 0}, {"color", "#ff8800"}}}},
                {"visibility", visibility}};
    }

    QString post(const QString& user, const QJsonObject& body)
    {
        // An EXPECT, because ASSERT needs a function that returns void. If the post fails, the id
        // handed back is empty.
        const HttpAnswer a = biz(user, "POST", "/stories", body);
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.json().value("id").toString();
    }

    QString picture;
};

} // namespace

TEST_F(StoriesServerTest, PublishIsChecked)
{
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(http.request("GET", picture).status, 200); // the sample is served

    // insert() replaces the value of a key that is there and adds one that is not, as with
    // "music".
    const auto with = [this](const char* key, const QJsonValue& v) {
        QJsonObject b = storyBody();
        b.insert(QLatin1String(key), v);
        return b;
    };
    // Each of the 21 overlays is valid by itself, so only their number can cause the refusal.
    QJsonArray many;
    for (int i = 0; i < 21; ++i)
        many.append(QJsonObject{{"kind", "emoji"}, {"text", "🔥"}, {"x", 0.5}, {"y", 0.5}, {"scale", 1}, {"rot", 0}});
    const QJsonObject tooLong{{"kind", "text"}, {"text", QString(201, 'a')}, {"x", 0.5}, {"y", 0.5}, {"scale", 1}, {"rot", 0}};
    struct Case {
        const char* name;
        QJsonObject body;
        int status;
    };
    // Each refused body departs from the sound one in a single key. "other port" keeps the path of
    // the real picture and swaps only the address, so a matching path is not enough. "long video"
    // uses the server's own picture URL, which leaves the duration of 61 as the reason.
    const Case cases[] = {
        {"foreign media", with("media", QJsonObject{{"type", "img"}, {"url", "https://evil.example/x.jpg"}, {"w", 1}, {"h", 1}}), 400},
        {"other port", with("media", QJsonObject{{"type", "img"}, {"url", QString(picture).replace(fixture.address(), "127.0.0.1:1")}, {"w", 1}, {"h", 1}}), 400},
        {"long video", with("media", QJsonObject{{"type", "video"}, {"url", picture}, {"w", 1}, {"h", 1}, {"dur", 61}}), 400},
        {"unknown filter", with("filter", "sepia"), 400},
        {"21 overlays", with("overlays", many), 400},
        {"201 characters", with("overlays", QJsonArray{tooLong}), 400},
        {"out of range", with("overlays", QJsonArray{QJsonObject{{"kind", "text"}, {"text", "a"}, {"x", 1.5}, {"y", 0.5}, {"scale", 1}, {"rot", 0}}}), 400},
        {"unknown audience", with("visibility", QJsonObject{{"mode", "friends"}}), 400},
        {"unknown track", with("music", QJsonObject{{"id", "t1"}, {"start", 0}, {"vol", 100}, {"mvol", 100}}), 400},
        {"sound", storyBody(), 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(biz("alice", "POST", "/stories", c.body).status, c.status) << c.name;
    // The body is sound here, so the 401 comes from the missing user alone.
    EXPECT_EQ(biz("", "POST", "/stories", storyBody()).status, 401);
}

TEST_F(StoriesServerTest, FeedAudienceViewsAndLife)
{
    // Of bob's three stories alice may see only this one: the second names carol alone, and the
    // third leaves alice out.
    const QString open = post("bob", storyBody());
    const QString onlyCarol = post("bob", storyBody({{"mode", "include"}, {"users", QJsonArray{"carol"}}}));
    const QString notAlice = post("bob", storyBody({{"mode", "exclude"}, {"users", QJsonArray{"alice"}}}));
    // Carol's story is one second younger than bob's, which the expiry check at the end relies on.
    now += 1000;
    post("carol", storyBody());

    QJsonObject feed = biz("alice", "GET", "/stories").json();
    QJsonArray groups = feed.value("friends").toArray();
    ASSERT_EQ(groups.size(), 2);
    QJsonObject bobs;
    // The order of the groups is not assumed, so bob's is looked up by its user.
    for (const QJsonValue& g : groups)
        if (g.toObject().value("user") == QJsonValue("bob"))
            bobs = g.toObject();
    ASSERT_EQ(bobs.value("stories").toArray().size(), 1); // the include and exclude lists apply
    const QJsonObject first = bobs.value("stories").toArray().at(0).toObject();
    EXPECT_EQ(first.value("id").toString(), open);
    EXPECT_EQ(first.value("filter").toString(), "warm");
    EXPECT_FALSE(first.value("visibility").toObject().contains("users"));
    EXPECT_TRUE(bobs.value("unseen").toBool());
    // 403 means that the story exists but is not for this user; an unknown id gives 404.
    EXPECT_EQ(biz("alice", "GET", "/stories/" + onlyCarol).status, 403);
    EXPECT_EQ(biz("alice", "GET", "/stories/" + notAlice).status, 403);
    EXPECT_EQ(biz("dave", "GET", "/stories/" + open).status, 403); // not a friend
    EXPECT_EQ(biz("alice", "GET", "/stories/nope").status, 404);

    // Views: a reaction is kept, a first heart adds one like, the owner sees who.
    EXPECT_EQ(biz("alice", "POST", "/stories/" + open + "/view").status, 200);
    const QJsonArray plain = biz("bob", "GET", "/stories/" + open + "/viewers").json().value("viewers").toArray();
    ASSERT_EQ(plain.size(), 1); // a view without a reaction is listed too
    EXPECT_EQ(plain.at(0).toObject().value("reaction").toString(), QString());
    EXPECT_EQ(biz("alice", "POST", "/stories/" + open + "/view", {{"reaction", "❤️"}}).status, 200);
    // The same heart again must add neither a second like nor a second viewer; both counts are
    // checked below.
    EXPECT_EQ(biz("alice", "POST", "/stories/" + open + "/view", {{"reaction", "❤️"}}).status, 200);
    // Seventeen characters are too long for a reaction. The refused call leaves the earlier heart
    // in place, as the viewers list below still shows it.
    EXPECT_EQ(biz("alice", "POST", "/stories/" + open + "/view", {{"reaction", QString(17, 'x')}}).status, 400);
    EXPECT_EQ(biz("alice", "GET", "/stories/" + open + "/viewers").status, 403);
    const QJsonArray viewers = biz("bob", "GET", "/stories/" + open + "/viewers").json().value("viewers").toArray();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_EQ(viewers.at(0).toObject().value("user").toString(), "alice");
    EXPECT_EQ(viewers.at(0).toObject().value("reaction").toString(), "❤️");
    const QJsonObject seen = biz("alice", "GET", "/stories/" + open).json();
    EXPECT_TRUE(seen.value("seen").toBool());
    EXPECT_EQ(seen.value("likes").toInt(), 1);

    // Only the owner deletes; a day later the rest is gone.
    EXPECT_EQ(biz("alice", "DELETE", "/stories/" + open).status, 403);
    EXPECT_EQ(biz("bob", "DELETE", "/stories/" + open).status, 200);
    EXPECT_EQ(biz("bob", "GET", "/stories/" + open).status, 404);
    // Counted from bob's posts, now becomes 1000 + 86,400,000 - 500 ms, half a second past a day.
    // Carol posted 1000 ms later, so hers has half a second left, and the next step of 1000 ms
    // ends it.
    now += 24LL * 3600 * 1000 - 500; // bob's are a day old, carol's half a second younger
    feed = biz("alice", "GET", "/stories").json();
    EXPECT_EQ(feed.value("friends").toArray().size(), 1);
    now += 1000;
    EXPECT_TRUE(biz("alice", "GET", "/stories").json().value("friends").toArray().isEmpty());
}
