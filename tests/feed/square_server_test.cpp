// The square's server side: note fields on square moments, the discover and
// videos feeds with blocks and "nope", follows and saves, the status, the
// feed setting and checked feed events.
#include "server/demo/demo_data.h"
#include "server/square/square_module.h"
#include "server/square/square_notes.h"
#include "server/square/square_samples.h"
#include "server/stories/demo_stories.h"
#include "tests/server_msgs/msgs_fixture.h"
#include "tests/support/dev_server_fixture.h"

using namespace kesh::test;

namespace {

// Fixture for the tests below. On top of the message server's set-up it makes alice and bob
// friends and gives them a picture to post, and its helpers post through biz() as a named user and
// read titles or ids back. The helpers check a post with EXPECT and not ASSERT, so after a refused
// post the test goes on with an empty id and later lines may fail as a result.
class SquareServerTest : public MsgsServerTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the lines after it use the inherited store,
        // clock and server fixture.
        MsgsServerTest::SetUp();
        // A friendship is one row per direction, so it takes two inserts. Carol gets no row, which
        // is what keeps her notes out of alice's friends feed later on.
        im().store().run("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, ?)", {"alice", "bob", now});
        im().store().run("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, ?)", {"bob", "alice", now});
        picture = devserver::stories::samplePicture(fixture.server(), Qt::red, Qt::blue, 1);
    }

    // Posts a moment with one medium and returns its id. With mode "public" the same post is made
    // off the square, which the tests use to show that such notes stay out of feeds, search and
    // topic counts.
    QString note(const QString& user, const QString& title, const QJsonArray& topics, bool video = false,
                 const QString& mode = "square")
    {
        // A video points at the same picture address and differs only in its type, so no real clip
        // is needed to test the videos feed.
        const QJsonObject media{{"type", video ? "video" : "img"}, {"url", picture}, {"w", 540}, {"h", 960}};
        // The text names only the first topic, as in "about #sky" for sky and sea, or "about #x"
        // when there are none. The full list travels in "topics".
        const HttpAnswer a = biz(user, "POST", "/moments",
                                 {{"text", "about #" + (topics.isEmpty() ? QString("x") : topics.first().toString())},
                                  {"title", title},
                                  {"topics", topics},
                                  {"media", QJsonArray{media}},
                                  {"visibility", QJsonObject{{"mode", mode}}}});
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.json().value("id").toString();
    }

    // Returns the titles in the order the server sent them, so a comparison with a QStringList
    // checks which notes are there and how they are sorted. A reply without "posts" gives an empty
    // list.
    QStringList feed(const QString& user, const QString& path)
    {
        QStringList ids;
        for (const QJsonValue& p : biz(user, "GET", path).json().value("posts").toArray())
            ids << p.toObject().value("title").toString();
        return ids;
    }

    // A square note of user filed under collection (an {"id"} or {"name"}).
    QString filed(const QString& user, const QString& title, const QJsonObject& collection)
    {
        // Unlike note(), this post has neither media nor topics, and its title doubles as its
        // text.
        const HttpAnswer a = biz(user, "POST", "/moments",
                                 {{"text", title}, {"title", title}, {"visibility", QJsonObject{{"mode", "square"}}},
                                  {"collection", collection}});
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.json().value("id").toString();
    }

    // Returns the ids in the collection's own order, so the tests can check filing, reordering and
    // removal with one comparison.
    QStringList collItems(const QString& user, const QString& coll)
    {
        QStringList ids;
        for (const QJsonValue& p : biz(user, "GET", "/moments/notes/collections/" + coll).json().value("posts").toArray())
            ids << p.toObject().value("id").toString();
        return ids;
    }

    QString picture;
};

} // namespace

TEST_F(SquareServerTest, NoteFieldsAreCheckedAndSent)
{
    // Bob writes and alice reads, so the fields are checked as another user receives them, with
    // the topics in the order they were given.
    const QString id = note("bob", "Sunset", {"sky", "sea"});
    const QJsonObject post = biz("alice", "GET", "/moments/" + id).json();
    EXPECT_EQ(post.value("title").toString(), "Sunset");
    EXPECT_EQ(post.value("topics").toArray(), (QJsonArray{"sky", "sea"}));
    EXPECT_EQ(post.value("saves").toInt(), 0);
    EXPECT_FALSE(post.value("saved").toBool());

    // Each case adds one bad field to a body that is otherwise complete, so that field alone has
    // to cause the 400.
    struct Case {
        const char* name;
        QJsonObject extra;
    };
    // The topics are "0" to "10", all different and short, so only their number can be the reason
    // for the refusal.
    QJsonArray eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(QString::number(i));
    // The length cases use 101 characters for a title and 21 for a topic. The blank topic is a
    // single space, so a check for an empty string alone would not catch it.
    for (const Case& c : {Case{"long title", {{"title", QString(101, 'a')}}}, Case{"title a number", {{"title", 5}}},
                          Case{"eleven topics", {{"topics", eleven}}}, Case{"blank topic", {{"topics", QJsonArray{" "}}}},
                          Case{"long topic", {{"topics", QJsonArray{QString(21, 'x')}}}},
                          Case{"unknown music", {{"music", QJsonObject{{"id", "t"}}}}}}) {
        QJsonObject body{{"text", "x"}, {"visibility", QJsonObject{{"mode", "square"}}}};
        // The extra keys are merged into the base body; insert() would replace a key that is
        // already there.
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            body.insert(it.key(), it.value());
        EXPECT_EQ(biz("bob", "POST", "/moments", body).status, 400) << c.name;
    }
}

TEST_F(SquareServerTest, DiscoverLeavesOutOwnBlockedAndNopeAndPutsLikedTopicsFirst)
{
    // Two ids are kept for the feed events further down: cats is opened and clip gets the "nope".
    // The other notes are only recognised by title.
    const QString cats = note("bob", "cats", {"cats"});
    note("carol", "dogs", {"dogs"});
    note("bob", "private", {}, false, "public"); // not on the square
    note("alice", "mine", {"cats"});
    const QString clip = note("carol", "clip", {"film"}, true);
    // The posts were made in the order cats, dogs, private, mine, clip. Alice gets them newest
    // first, without her own note and without the one that is not on the square.
    EXPECT_EQ(feed("alice", "/moments/notes/discover?cursor=&limit=20"), (QStringList{"clip", "dogs", "cats"}));
    // The same notes narrowed to those with a video, which leaves carol's clip.
    EXPECT_EQ(feed("alice", "/moments/notes/videos?cursor=&limit=20"), QStringList{"clip"});
    EXPECT_EQ(feed("alice", "/moments/notes/friends?"), QStringList{"cats"}) << "bob is alice's friend";

    // Opening a cats note moves cats notes first.
    const QJsonObject open{{"events", QJsonArray{QJsonObject{{"t", "open"}, {"p", cats}, {"page", "discover"}, {"pos", 2}}}}};
    // The event's pos of 2 is where cats stood in the list just read: clip 0, dogs 1, cats 2.
    EXPECT_EQ(biz("alice", "POST", "/moments/feed/events", open).status, 200);
    // Only the note with the opened topic moves up; clip and dogs keep their order by time behind
    // it.
    EXPECT_EQ(feed("alice", "/moments/notes/discover?cursor=&limit=20"), (QStringList{"cats", "clip", "dogs"}));
    // With the feed not personalised the order is by time again.
    EXPECT_EQ(biz("alice", "PUT", "/moments/feed/settings", {{"personalized", false}}).status, 200);
    // The default of true makes a missing key fail here, where a plain toBool() would read it as
    // the expected false.
    EXPECT_FALSE(biz("alice", "GET", "/moments/feed/settings").json().value("personalized").toBool(true));
    EXPECT_EQ(feed("alice", "/moments/notes/discover?cursor=&limit=20"), (QStringList{"clip", "dogs", "cats"}));

    // "nope" and a block leave notes out.
    const QJsonObject nope{{"events", QJsonArray{QJsonObject{{"t", "nope"}, {"p", clip}, {"page", "video"}}}}};
    // The "nope" is aimed at one note and the block at its author. Both hit carol, and the checks
    // below tell the two effects apart.
    EXPECT_EQ(biz("alice", "POST", "/moments/feed/events", nope).status, 200);
    EXPECT_EQ(biz("alice", "POST", "/square/blocks", {{"user", "carol"}}).status, 200);
    // Dogs is gone because of the block alone, while clip would be missing for either reason.
    EXPECT_EQ(feed("alice", "/moments/notes/discover?cursor=&limit=20"), QStringList{"cats"});
    const QJsonArray blocks = biz("alice", "GET", "/square/blocks").json().value("blocks").toArray();
    // ASSERT stops the test here, since first() must not be called on an empty array.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks.first().toObject().value("user").toString(), "carol");
    EXPECT_EQ(biz("alice", "DELETE", "/square/blocks/carol").status, 200);
    // Lifting the block brings back dogs but not clip: the "nope" is kept apart from the block and
    // outlasts it.
    EXPECT_EQ(feed("alice", "/moments/notes/discover?cursor=&limit=20"), (QStringList{"dogs", "cats"}));
    // Blocking an account that does not exist is a 404, not a silent success.
    EXPECT_EQ(biz("alice", "POST", "/square/blocks", {{"user", "nobody"}}).status, 404);
}

TEST_F(SquareServerTest, DiscoverPages)
{
    // The titles "0" to "4" follow the order of posting, so the newest-first feed reads 4, 3, 2,
    // 1, 0 and each page can be checked by its numbers.
    for (int i = 0; i < 5; ++i)
        note("bob", QString::number(i), {});
    const QJsonObject first = biz("alice", "GET", "/moments/notes/discover?cursor=&limit=2").json();
    EXPECT_EQ(first.value("posts").toArray().size(), 2);
    // The cursor is passed back just as the server gave it; the test makes no assumption about
    // what is in it.
    const QString next = first.value("next").toString();
    ASSERT_FALSE(next.isEmpty());
    // The first page took 4 and 3, so the second must start at 2, with no note repeated or left
    // out at the seam.
    EXPECT_EQ(feed("alice", "/moments/notes/discover?cursor=" + next + "&limit=3"), (QStringList{"2", "1", "0"}));
    // The page is exactly full, three notes for a limit of 3, and still has no "next". The end
    // must be told from what is left, not from a page being short.
    EXPECT_FALSE(biz("alice", "GET", "/moments/notes/discover?cursor=" + next + "&limit=3").json().contains("next"));
    // A limit of 51 is refused with a 400 instead of being cut down to a smaller page.
    EXPECT_EQ(biz("alice", "GET", "/moments/notes/discover?cursor=&limit=51").status, 400);
    // A cursor the server cannot read is an error; it does not fall back to the first page.
    EXPECT_EQ(biz("alice", "GET", "/moments/notes/discover?cursor=x&limit=5").status, 400);
    EXPECT_EQ(biz("", "GET", "/moments/notes/discover?cursor=&limit=5").status, 401);
}

TEST_F(SquareServerTest, FollowSaveAndStatus)
{
    // Where false is expected the default is true, and where true is expected it is false, so a
    // reply without the key fails either way.
    EXPECT_FALSE(biz("alice", "GET", "/moments/notes/follow/carol").json().value("following").toBool(true));
    EXPECT_TRUE(biz("alice", "POST", "/moments/notes/follow/carol").json().value("following").toBool());
    const QJsonObject following = biz("alice", "GET", "/moments/notes/following").json();
    // The list holds bare ids, and the profiles come beside it in an object keyed by the same ids.
    EXPECT_EQ(following.value("users").toArray(), QJsonArray{"carol"});
    EXPECT_TRUE(following.value("profiles").toObject().contains("carol"));
    EXPECT_FALSE(biz("alice", "DELETE", "/moments/notes/follow/carol").json().value("following").toBool(true));
    // Following oneself is a bad request (400), while following an unknown account is not found
    // (404).
    EXPECT_EQ(biz("alice", "POST", "/moments/notes/follow/alice").status, 400);
    EXPECT_EQ(biz("alice", "POST", "/moments/notes/follow/nobody").status, 404);

    const QString id = note("bob", "kept", {});
    EXPECT_EQ(biz("alice", "POST", "/moments/notes/saves/" + id).status, 200);
    const QJsonObject post = biz("alice", "GET", "/moments/" + id).json();
    // "saves" counts the savers and is part of the note, while "saved" depends on who is reading.
    // That is why bob, reading the same note below, must get false.
    EXPECT_EQ(post.value("saves").toInt(), 1);
    EXPECT_TRUE(post.value("saved").toBool());
    EXPECT_FALSE(biz("bob", "GET", "/moments/" + id).json().value("saved").toBool(true));
    EXPECT_EQ(feed("alice", "/moments/notes/saves?"), QStringList{"kept"});
    EXPECT_EQ(biz("alice", "DELETE", "/moments/notes/saves/" + id).status, 200);
    EXPECT_TRUE(feed("alice", "/moments/notes/saves?").isEmpty());
    EXPECT_EQ(biz("alice", "POST", "/moments/notes/saves/unknown").status, 404);

    // Nothing in this test has set alice's status yet, so this reads the default: the square is
    // enabled.
    EXPECT_TRUE(biz("alice", "GET", "/square/me").json().value("enabled").toBool());
    // The status is set on the server directly, not through a request. The two flags are enabled
    // and banned, in that order, as the answer below shows.
    devserver::square::setSquareStatus(fixture.server(), "alice", false, true);
    const QJsonObject me = biz("alice", "GET", "/square/me").json();
    EXPECT_FALSE(me.value("enabled").toBool(true));
    EXPECT_TRUE(me.value("banned").toBool());
}

TEST_F(SquareServerTest, FeedEventsAreChecked)
{
    // Builds a call with one event that is valid by itself; a key in extra replaces the one of the
    // same name or is added. So {"t": "like"} turns the valid "view" into an unknown kind and
    // leaves the rest alone.
    const auto event = [](const QJsonObject& extra) {
        QJsonObject e{{"t", "view"}, {"p", "m1"}, {"page", "discover"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            e.insert(it.key(), it.value());
        return QJsonObject{{"events", QJsonArray{e}}};
    };
    // Each of the 51 events is valid, so the call can only be refused for their number.
    QJsonArray fiftyOne;
    for (int i = 0; i < 51; ++i)
        fiftyOne.append(QJsonObject{{"t", "imp"}, {"p", "m1"}, {"page", "discover"}});
    struct Case {
        const char* name;
        QJsonObject body;
        int status;
    };
    // Eight calls are made and only the last, "measures", is accepted. The numbers are tried just
    // outside their range (pct 101, ms -1) and as a fraction (pos 1.5).
    for (const Case& c : {Case{"unknown kind", event({{"t", "like"}}), 400}, Case{"no note", event({{"p", ""}}), 400},
                          Case{"pct over 100", event({{"pct", 101}}), 400}, Case{"negative ms", event({{"ms", -1}}), 400},
                          Case{"fractional pos", event({{"pos", 1.5}}), 400}, Case{"51 events", {{"events", fiftyOne}}, 400},
                          Case{"not a list", {{"events", "x"}}, 400},
                          Case{"measures", event({{"pos", 3}, {"ms", 1500}, {"pct", 95}}), 200}})
        EXPECT_EQ(biz("alice", "POST", "/moments/feed/events", c.body).status, c.status) << c.name;
    // Reads the stored events from the server itself, since the status codes alone would not show
    // whether a refused call had left something behind.
    const QJsonArray stored = devserver::square::feedEventsOf(fixture.server(), "alice");
    ASSERT_EQ(stored.size(), 1) << "a refused call stores nothing";
    // The whole object is compared, so a field that is dropped, changed or added on the way to the
    // store fails the test.
    EXPECT_EQ(stored.first().toObject(),
              (QJsonObject{{"t", "view"}, {"p", "m1"}, {"page", "discover"}, {"pos", 3}, {"ms", 1500}, {"pct", 95}}));
}

TEST_F(SquareServerTest, SearchFindsNotesTopicsAndAuthorsAndTopicsRankByUse)
{
    // This id is kept for the topic feed below, which is checked by id.
    const QString harbour = note("bob", "Harbour at dawn", {"sea", "boats"});
    note("carol", "Waves", {"sea"});
    note("carol", "Garden", {"plants"});
    note("bob", "Hidden", {"sea"}, false, "public"); // not on the square

    // The query is percent-encoded so that any text can be passed in. Each search type answers
    // under its own key: posts for notes, topics and users for the others.
    const auto search = [&](const QString& type, const QString& q) {
        return biz("alice", "GET", "/moments/notes/search?type=" + type + "&q=" + QUrl::toPercentEncoding(q)).json();
    };
    QStringList titles;
    for (const QJsonValue& p : search("notes", "SEA").value("posts").toArray())
        titles << p.toObject().value("title").toString();
    // Neither title contains "sea" and the query is in capitals. The note called Hidden has the
    // topic too but is left out because it is not on the square.
    EXPECT_EQ(titles, (QStringList{"Waves", "Harbour at dawn"})) << "topics match, any case, newest first";
    // The list is reused, so it must be emptied or the titles of the last search would still be in
    // it.
    titles.clear();
    for (const QJsonValue& p : search("notes", "dawn").value("posts").toArray())
        titles << p.toObject().value("title").toString();
    EXPECT_EQ(titles, QStringList{"Harbour at dawn"}) << "titles match";

    const QJsonArray topics = search("topics", "s").value("topics").toArray();
    // Three topics contain an "s": sea, boats and plants. In boats and plants it is the last
    // letter, so the match is not limited to the start of the name.
    ASSERT_EQ(topics.size(), 3);
    EXPECT_EQ(topics.at(0).toObject().value("name").toString(), "sea");
    // Bob's harbour note and carol's waves note make 2. Counting the note that is not on the
    // square would make it 3.
    EXPECT_EQ(topics.at(0).toObject().value("count").toInt(), 2);

    const QJsonArray users = search("users", "carol").value("users").toArray();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.first().toObject().value("id").toString(), "carol");
    // "exact" is set because the query is the whole account id and not just a part of it.
    EXPECT_TRUE(users.first().toObject().value("exact").toBool());

    const QJsonArray hot = biz("alice", "GET", "/moments/notes/hot-topics").json().value("topics").toArray();
    ASSERT_GE(hot.size(), 3);
    // Sea leads because two square notes use it, while boats and plants have one each.
    EXPECT_EQ(hot.first().toObject().value("name").toString(), "sea");

    // From here the list holds note ids, in spite of its name.
    titles.clear();
    for (const QJsonValue& p : biz("alice", "GET", "/moments/notes/topic/boats").json().value("posts").toArray())
        titles << p.toObject().value("id").toString();
    // Boats is the second topic of the harbour note, so the topic feed must look at the whole list
    // and not only at the first entry.
    EXPECT_EQ(titles, QStringList{harbour});

    // A blocked author's notes leave every result.
    ASSERT_EQ(biz("alice", "POST", "/square/blocks", {{"user", "carol"}}).status, 200);
    // With carol blocked, waves drops out and the harbour note is the one match left.
    EXPECT_EQ(search("notes", "sea").value("posts").toArray().size(), 1);
    EXPECT_TRUE(search("users", "carol").value("users").toArray().isEmpty());

    // The three bad requests are an empty query, an unknown type and a query of 31 characters.
    for (const QString& bad : QStringList{"/moments/notes/search?type=notes&q=", "/moments/notes/search?type=people&q=sea",
                               "/moments/notes/search?type=notes&q=" + QString(31, 'a')})
        EXPECT_EQ(biz("alice", "GET", bad).status, 400) << bad.toStdString();
}

TEST_F(SquareServerTest, TheMusicCatalogueCoversEveryCategoryAndNotesCarryItsTracks)
{
    const QJsonArray tracks = biz("alice", "GET", "/music").json().value("tracks").toArray();
    // The tracks are made at build time, so an empty catalogue is a legal state and skips the test
    // instead of failing it.
    if (tracks.isEmpty())
        GTEST_SKIP() << "no sample tracks (GStreamer encoders missing at build time)";
    QStringList categories;
    for (const QJsonValue& t : tracks) {
        categories << t.toObject().value("category").toString();
        EXPECT_TRUE(t.toObject().value("url").toString().endsWith(".ogg"));
    }
    // An exact comparison: six tracks, one per category, in catalogue order. Adding or moving a
    // track means changing this list and perhaps the check of the last track below.
    EXPECT_EQ(categories, (QStringList{"relax", "happy", "lyrical", "travel", "electronic", "ambient"}));
    EXPECT_EQ(tracks.last().toObject().value("dur").toInt(), 125);

    // The note names its track by id only and adds its own start and two volumes.
    QJsonObject body{{"text", "with a tune"}, {"title", "Tune"}, {"visibility", QJsonObject{{"mode", "square"}}},
                     {"music", QJsonObject{{"id", "track-relax"}, {"start", 1500}, {"vol", 30}, {"mvol", 80}}}};
    const HttpAnswer posted = biz("bob", "POST", "/moments", body);
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QJsonObject music = biz("alice", "GET", "/moments/" + posted.json().value("id").toString()).json().value("music").toObject();
    // The post did not send a title, so the server must have filled it in from its catalogue.
    EXPECT_EQ(music.value("title").toString(), "Slow Tide");
    EXPECT_EQ(music.value("start").toInt(), 1500);
    EXPECT_EQ(music.value("vol").toInt(), 30);
    EXPECT_EQ(music.value("mvol").toInt(), 80);

    // The start of 12000 is refused for the same track that took 1500 above. The others are a
    // volume over 100, a fractional volume and an id that is not in the catalogue.
    for (const QJsonObject& bad : {QJsonObject{{"id", "track-relax"}, {"start", 12000}}, QJsonObject{{"id", "track-relax"}, {"vol", 101}},
                                   QJsonObject{{"id", "track-relax"}, {"mvol", 2.5}}, QJsonObject{{"id", "nope"}}}) {
        // Replaces only the music in the body accepted above, so a 400 has to come from that part.
        body["music"] = bad;
        EXPECT_EQ(biz("bob", "POST", "/moments", body).status, 400) << QJsonDocument(bad).toJson().toStdString();
    }
}

TEST_F(SquareServerTest, StoryCommentsAreListedAddedAndDeletedByTheirAuthorOrTheStorysOwner)
{
    // Bob owns the story, which gives him the right to delete others' comments that the cases
    // below rely on.
    const HttpAnswer posted = biz("bob", "POST", "/stories",
                                  {{"media", QJsonObject{{"type", "img"}, {"url", picture}, {"w", 720}, {"h", 1280}}},
                                   {"visibility", QJsonObject{{"mode", "square"}}}});
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QString story = "/stories/" + posted.json().value("id").toString();
    // Puts each comment on one line as "user:text", so that author, text and order are checked in
    // one comparison.
    const auto comments = [&](const QString& user) {
        QStringList out;
        for (const QJsonValue& c : biz(user, "GET", story + "/comments").json().value("comments").toArray())
            out << c.toObject().value("user").toString() + ":" + c.toObject().value("text").toString();
        return out;
    };
    // The spaces around the text are there to be cut off: the list below must show "alice:lovely".
    const HttpAnswer first = biz("alice", "POST", story + "/comments", {{"text", "  lovely  "}});
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_FALSE(first.json().value("name").toString().isEmpty()) << "the author's name comes along";
    // Moves the test's clock on by a second so that no two comments share a time and the expected
    // order is plain.
    now += 1000;
    const HttpAnswer second = biz("bob", "POST", story + "/comments", {{"text", "thanks"}});
    ASSERT_EQ(second.status, 200);
    now += 1000;
    const HttpAnswer third = biz("alice", "POST", story + "/comments", {{"text", "again"}});
    ASSERT_EQ(third.status, 200);
    EXPECT_EQ(comments("alice"), (QStringList{"alice:lovely", "bob:thanks", "alice:again"}));
    // The story itself also carries the number of its comments, which must agree with the list.
    EXPECT_EQ(biz("alice", "GET", story).json().value("comments").toInt(), 3);

    struct Case {
        const char* name;
        QString user, method, path;
        QJsonObject body;
        int status;
    };
    // The address of bob's comment, which alice will try to delete. She is neither its author nor
    // the story's owner, hence the 403.
    const QString bobs = story + "/comments/" + second.json().value("id").toString();
    // The order matters: the refused calls run first and must change nothing, then two deletes
    // take out alice's first and third comments, one by herself and one by bob.
    const Case cases[] = {
        {"spaces only", "alice", "POST", story + "/comments", {{"text", "   "}}, 400},
        {"201 characters", "alice", "POST", story + "/comments", {{"text", QString(201, 'a')}}, 400},
        {"unknown story", "alice", "GET", "/stories/nope/comments", {}, 404},
        {"unknown comment", "alice", "DELETE", story + "/comments/nope", {}, 404},
        {"another's comment", "alice", "DELETE", bobs, {}, 403},
        {"own comment", "alice", "DELETE", story + "/comments/" + first.json().value("id").toString(), {}, 200},
        {"the owner deletes any", "bob", "DELETE", story + "/comments/" + third.json().value("id").toString(), {}, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(biz(c.user, c.method.toUtf8(), c.path, c.body).status, c.status) << c.name;
    // Bob's comment is what is left of three after the two allowed deletes, which also shows that
    // the refused calls neither added nor removed one.
    EXPECT_EQ(comments("bob"), QStringList{"bob:thanks"});
}

TEST_F(SquareServerTest, StoriesTakeATrackOfTheMusicCatalogueUnderTheSameChecks)
{
    if (biz("alice", "GET", "/music").json().value("tracks").toArray().isEmpty())
        GTEST_SKIP() << "no sample tracks (GStreamer encoders missing at build time)";
    // Only the music varies between calls, so the good post and the refused ones differ in nothing
    // else.
    const auto story = [this](const QJsonObject& music) {
        return QJsonObject{{"media", QJsonObject{{"type", "img"}, {"url", picture}, {"w", 720}, {"h", 1280}}},
                           {"visibility", QJsonObject{{"mode", "public"}}},
                           {"music", music}};
    };
    const HttpAnswer posted = biz("bob", "POST", "/stories", story({{"id", "track-happy"}, {"start", 2000}, {"vol", 40}, {"mvol", 90}}));
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QJsonObject seen = biz("alice", "GET", "/stories/" + posted.json().value("id").toString()).json().value("music").toObject();
    EXPECT_EQ(seen.value("id").toString(), "track-happy");
    EXPECT_EQ(seen.value("start").toInt(), 2000);
    EXPECT_EQ(seen.value("vol").toInt(), 40);

    // The bad values are an unknown id, a start of 600000 on the track that took 2000, and a
    // negative volume.
    for (const QJsonObject& bad : {QJsonObject{{"id", "nope"}}, QJsonObject{{"id", "track-happy"}, {"start", 600000}},
                                   QJsonObject{{"id", "track-happy"}, {"vol", -1}}})
        EXPECT_EQ(biz("bob", "POST", "/stories", story(bad)).status, 400) << QJsonDocument(bad).toJson().toStdString();
}

// Uses a server of its own and not the fixture above, so that no other square notes get into the
// counts.
TEST(SquareDemoTest, DemoAccountsGetPictureAndVideoNotesOnceWithMusicOnEveryOtherVideo)
{
    DevServerFixture fixture(true);
    ASSERT_TRUE(fixture.ok());
    ASSERT_TRUE(devserver::seedDemo(fixture.server()));
    // The number of sample clips is asked for and not written down, and the expected counts below
    // are worked out from it.
    const int clips = int(devserver::square::sampleClips(fixture.server()).size());
    // Counts square moments that meet one more condition. The condition is pasted into the SQL as
    // it stands, so pass only fixed text. A query without a row gives -1, which can never pass for
    // a real count.
    const auto count = [&](const QString& where) {
        QSqlQuery q = devserver::square::squareSql(
            fixture.server(), "SELECT COUNT(*) FROM moments WHERE visibility LIKE '%\"square\"%' AND " + where);
        return q.next() ? q.value(0).toInt() : -1;
    };
    // The second round must leave the same counts as the first: the demo notes are made once,
    // however often the call is repeated.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again");
        devserver::square::ensureDemoNotes(fixture.server());
        EXPECT_EQ(count("media LIKE '%\"img\"%'"), 4);
        EXPECT_EQ(count("media LIKE '%\"video\"%'"), clips);
        // One demo collection of the first account's two picture notes.
        QSqlQuery colls = devserver::square::squareSql(
            fixture.server(), "SELECT COUNT(DISTINCT c.id), COUNT(i.note_id) FROM square_colls c JOIN square_coll_items i ON i.coll_id = c.id");
        // next() moves to the first row and has to succeed before value() may be read.
        ASSERT_TRUE(colls.next());
        // The join gives one row per filed note, so the collection shows up twice; DISTINCT brings
        // that back to 1, while the notes count as 2.
        EXPECT_EQ(colls.value(0).toInt(), 1);
        EXPECT_EQ(colls.value(1).toInt(), 2);
    }
    QSqlQuery music = devserver::square::squareSql(fixture.server(), "SELECT COUNT(*) FROM note_music");
    ASSERT_TRUE(music.next());
    // Every other video starting with the first means rounding up: 3 clips give (3 + 1) / 2 = 2
    // and 4 clips give 5 / 2 = 2 in whole numbers. Without sample tracks no note has music.
    EXPECT_EQ(music.value(0).toInt(), devserver::square::sampleTracks(fixture.server()).isEmpty() ? 0 : (clips + 1) / 2);
}

TEST_F(SquareServerTest, CollectionsAreMadeByNameFilledInOrderAndChangedOnlyByTheirOwner)
{
    // The name does not exist yet, so this post creates the collection as well as filing the first
    // note.
    const QString a = filed("bob", "One", {{"name", "Trip"}});
    const QString b = filed("bob", "Two", {{"name", " Trip "}}); // the same name finds the same collection
    const QJsonArray mine = biz("bob", "GET", "/moments/notes/collections").json().value("collections").toArray();
    ASSERT_EQ(mine.size(), 1);
    const QString coll = mine.first().toObject().value("id").toString();
    EXPECT_EQ(mine.first().toObject().value("count").toInt(), 2);
    // Files by id this time, which must add to the same collection as the two posts by name.
    const QString c = filed("bob", "Three", {{"id", coll}});
    // Another's collection id is not filled.
    filed("alice", "Stray", {{"id", coll}});
    // Alice's post was accepted, as filed() checks, but her note is not in bob's collection. The
    // notes stand in the order of filing, oldest first, and alice may read them though she does
    // not own the collection.
    EXPECT_EQ(collItems("alice", coll), (QStringList{a, b, c}));
    const QJsonObject ref = biz("alice", "GET", "/moments/" + b).json().value("coll").toObject();
    // The index counts from 1: b is the second of three notes.
    EXPECT_EQ(ref, (QJsonObject{{"id", coll}, {"name", "Trip"}, {"index", 2}, {"total", 3}}));
    EXPECT_EQ(biz("alice", "GET", "/moments/notes/collections/user/bob").json().value("collections").toArray().size(), 1);

    struct Case {
        const char* name;
        QString user, method, path;
        QJsonObject body;
        int status;
    };
    const QString path = "/moments/notes/collections/" + coll;
    // The cases share one collection and run in order, with the two that change it last. A new
    // order must name each note exactly once: the list with a stranger and the one with a repeat
    // both have the right length of three, so comparing lengths would not be enough.
    const Case cases[] = {
        {"another's order", "alice", "PUT", path, {{"items", QJsonArray{c, b, a}}}, 403},
        {"another's delete", "alice", "DELETE", path, {}, 403},
        {"another's removal", "alice", "DELETE", path + "/items/" + a, {}, 403},
        {"a note missing", "bob", "PUT", path, {{"items", QJsonArray{c, b}}}, 400},
        {"a stranger note", "bob", "PUT", path, {{"items", QJsonArray{c, b, "mXYZ"}}}, 400},
        {"a repeated note", "bob", "PUT", path, {{"items", QJsonArray{c, c, a}}}, 400},
        {"blank name", "bob", "PUT", path, {{"name", "  "}}, 400},
        {"long name", "bob", "PUT", path, {{"name", QString(21, 'n')}}, 400},
        {"nothing to change", "bob", "PUT", path, {}, 400},
        {"unknown collection", "bob", "GET", "/moments/notes/collections/cNOPE", {}, 404},
        {"note not in it", "bob", "DELETE", path + "/items/mNOPE", {}, 404},
        {"reordered", "bob", "PUT", path, {{"items", QJsonArray{c, a, b}}}, 200},
        {"renamed", "bob", "PUT", path, {{"name", " Road trip "}}, 200},
    };
    for (const Case& k : cases)
        EXPECT_EQ(biz(k.user, k.method.toUtf8(), k.path, k.body).status, k.status) << k.name;
    // This is the order of the accepted call; alice's c, b, a was refused and must have left no
    // trace.
    EXPECT_EQ(collItems("bob", coll), (QStringList{c, a, b}));
    EXPECT_EQ(biz("bob", "GET", path).json().value("name").toString(), "Road trip");
    // A post may name its collection by id or by name; giving both is refused, even though the id
    // is bob's own.
    EXPECT_EQ(biz("bob", "POST", "/moments", {{"text", "x"}, {"visibility", QJsonObject{{"mode", "square"}}},
                                               {"collection", QJsonObject{{"id", coll}, {"name", "Both"}}}})
                  .status,
              400);

    // Takes one note out of the collection. The other two close up in their order, and the note
    // loses its reference.
    ASSERT_EQ(biz("bob", "DELETE", path + "/items/" + a).status, 200);
    EXPECT_EQ(collItems("bob", coll), (QStringList{c, b}));
    EXPECT_FALSE(biz("bob", "GET", "/moments/" + a).json().contains("coll"));
    ASSERT_EQ(biz("bob", "DELETE", path).status, 200);
    EXPECT_EQ(biz("bob", "GET", path).status, 404);
    // Deleting the collection must also clear the reference in a note that was still filed there.
    EXPECT_FALSE(biz("bob", "GET", "/moments/" + b).json().contains("coll"));
}
