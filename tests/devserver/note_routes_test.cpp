// Live note streams, share copies, public links and note bodies on the
// development server, driven over HTTPS as clients would.
#include "tests/devserver/http_client.h"
#include "tests/devserver/raw_stream.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kesh::test {
namespace {

// alice owns the notes; bob may read them, carol edit them; dan has no access.
class NoteRoutesTest : public ::testing::Test {
public:
    // Each id also serves as the user's name and as the key of its token, so the tests refer to
    // users by id alone.
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"alice", "bob", "carol", "dan"}) {
            fixture_.server().createUser(id, id);
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
    }

    // Sends one request as the given user and waits for its answer. A body passed with GET or
    // DELETE is dropped, so parameters of those verbs must go into the path, as "?forever=1" does.
    HttpAnswer biz(const QString& user, const QByteArray& verb, const QString& path, const QJsonObject& body = {})
    {
        return http_.request(verb, fixture_.httpsBase() + "/biz" + path,
                             verb == "GET" || verb == "DELETE" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
                             {{"Authorization", "Bearer " + tokens_.value(user).toUtf8()}});
    }

    // A note of alice that bob may read and carol edit.
    QString sharedNote()
    {
        // The create request carries no access rules, so the note is shared by a second request
        // once its id is known.
        const HttpAnswer created = biz("alice", "POST", "/notes",
                                       {{"folder", ""}, {"title", "Plan"}, {"delta", R"({"ops":[{"insert":"\n"}]})"},
                                        {"text", ""}, {"thumb", ""}});
        EXPECT_EQ(created.status, 200) << created.body.constData();
        const QString id = created.json().value("id").toString();
        setReaders(id, {{"bob", "view"}, {"carol", "edit"}});
        return id;
    }

    // Sends the complete list of user rules, not a change to it: anyone left out loses access.
    // Passing only carol after sharedNote() therefore takes bob off. Alice needs no entry, because
    // she owns the note.
    void setReaders(const QString& id, const QList<std::pair<QString, QString>>& users)
    {
        QJsonArray rules;
        for (const auto& [user, role] : users)
            rules.append(QJsonObject{{"id", user}, {"role", role}});
        const QJsonObject access{{"everyone", ""}, {"friends", ""}, {"groups", QJsonArray()}, {"users", rules}};
        EXPECT_EQ(biz("alice", "PUT", "/notes/" + id + "/access", {{"access", access}}).status, 200);
    }

    // Returns as soon as the connection has been started. The request goes out only once TLS is up
    // and the event loop runs, so a caller must wait for "hello" or for the status before relying
    // on the stream. The stream lives on the heap because its socket handlers hold its address.
    std::unique_ptr<RawStream> stream(const QString& user, const QString& note, const QString& cid)
    {
        return std::make_unique<RawStream>(fixture_, "/biz/notes/" + note.toUtf8() + "/live?cid=" + cid.toUtf8(),
                                           tokens_.value(user));
    }

    // A new title, sent to every open stream of the note.
    void retitle(const QString& note, const QString& title)
    {
        EXPECT_EQ(biz("alice", "PATCH", "/notes/" + note + "/meta", {{"title", title}}).status, 200);
    }

    // Must stay declared before http_, whose initializer asks it for the certificate path. Members
    // are destroyed in reverse, so the client goes before the server it talks to.
    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
};

// Streams closed together once made the server write to sockets already
// destroyed while it told the others who left.
TEST_F(NoteRoutesTest, StreamsOpenedAndDroppedInALoopLeaveTheServerServing)
{
    const QString note = sharedNote();
    // Every round opens ten streams, five for alice (even i) and five for bob (odd i), with client
    // ids such as "c2-7" that differ across rounds too.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<RawStream>> streams;
        for (int i = 0; i < 10; ++i)
            streams.push_back(stream(i % 2 ? "bob" : "alice", note, QStringLiteral("c%1-%2").arg(round).arg(i)));
        // All ten must have their greeting before the title changes, since a stream that is not
        // yet open could miss the update and fail the next check for no good reason.
        for (const auto& s : streams)
            ASSERT_TRUE(s->waitFor("\"type\":\"hello\"")) << s->body().constData();
        const QString title = QStringLiteral("round %1").arg(round);
        retitle(note, title);
        for (const auto& s : streams)
            EXPECT_TRUE(s->waitFor(title.toUtf8()));
        // The aborts follow each other without the event loop running in between, so the server
        // meets the ten closings close together rather than one by one.
        for (const auto& s : streams)
            s->drop();
        streams.clear();
        // Told while the dropped connections are being torn down.
        retitle(note, title + " after");
    }
    // A late stream's greeting lists who else is on the note, which makes it a probe for entries
    // the dropped streams left behind.
    const auto last = stream("bob", note, "last");
    ASSERT_TRUE(last->waitFor("\"type\":\"hello\""));
    // Nobody is left from the rounds before.
    EXPECT_TRUE(last->body().contains("\"users\":[]")) << last->body().constData();
    retitle(note, "still here");
    EXPECT_TRUE(last->waitFor("still here"));
    EXPECT_EQ(biz("bob", "GET", "/notes/" + note).status, 200);
}

// Each case shares a fresh note, opens one stream for each of the three users, applies its change
// and sorts the streams into three groups: told "bye" and closed, closed without it, or left open.
// A further title change then proves that the open ones still work and that the others got nothing
// more.
TEST_F(NoteRoutesTest, StreamsThatLoseAccessEndWithBye)
{
    struct Case {
        const char* name;
        // Takes the fixture as a parameter because the table's lambdas capture nothing; biz() and
        // setReaders() are public so that they can be called this way.
        std::function<void(NoteRoutesTest&, const QString&)> change;
        QStringList ended;  // told "bye"
        QStringList closed; // closed without "bye", to reconnect with their new role
        // the others stay and hear the next title
    };
    const Case cases[] = {
        {"a reader taken off the rules",
         [](NoteRoutesTest& t, const QString& id) { t.setReaders(id, {{"carol", "edit"}}); },
         {"bob"}},
        {"an editor lowered to a reader reconnects as a reader",
         [](NoteRoutesTest& t, const QString& id) { t.setReaders(id, {{"bob", "view"}, {"carol", "view"}}); },
         {},
         {"carol"}},
        {"the note in the trash",
         [](NoteRoutesTest& t, const QString& id) { EXPECT_EQ(t.biz("alice", "DELETE", "/notes/" + id).status, 200); },
         {"alice", "bob", "carol"}},
        {"the note deleted",
         [](NoteRoutesTest& t, const QString& id) {
             // With forever=1 the note is deleted directly, without a stay in the trash first.
             EXPECT_EQ(t.biz("alice", "DELETE", "/notes/" + id + "?forever=1").status, 200);
         },
         {"alice", "bob", "carol"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString note = sharedNote();
        std::map<QString, std::unique_ptr<RawStream>> streams;
        for (const char* user : {"alice", "bob", "carol"}) {
            streams[user] = stream(user, note, QStringLiteral("c-") + user);
            // The change must find all three streams open, otherwise a missing "bye" could just
            // mean that the stream came too late.
            ASSERT_TRUE(streams[user]->waitFor("\"type\":\"hello\""));
        }
        c.change(*this, note);
        for (const QString& user : c.ended) {
            SCOPED_TRACE(user.toStdString());
            EXPECT_TRUE(streams[user]->waitFor("{\"type\":\"bye\"}"));
            EXPECT_TRUE(streams[user]->waitClosed());
        }
        for (const QString& user : c.closed) {
            SCOPED_TRACE(user.toStdString());
            // Waiting for the close first matters: looking for "bye" on a connection still open
            // would pass merely because it had not arrived yet.
            EXPECT_TRUE(streams[user]->waitClosed());
            EXPECT_FALSE(streams[user]->body().contains("\"bye\""));
        }
        // In the cases that end alice's stream the other two end as well, so nobody is left to
        // hear a new title.
        if (c.ended.contains("alice"))
            continue;
        retitle(note, "after the change");
        for (const auto& [user, s] : streams) {
            SCOPED_TRACE(user.toStdString());
            // Streams that have ended are checked at once, as nothing more can arrive on them,
            // while open ones are given time to receive the title.
            if (c.ended.contains(user) || c.closed.contains(user)) {
                EXPECT_FALSE(s->body().contains("after the change"));
            } else {
                EXPECT_TRUE(s->waitFor("after the change"));
                EXPECT_FALSE(s->body().contains("\"bye\""));
            }
        }
    }
}

// Fifty reader streams use up the places for readers. Dan has no stream of his own yet is refused
// like bob, so the limit is shared by the note's readers and not counted per user. The owner and
// an editor still get in after that.
TEST_F(NoteRoutesTest, ReadersFillingTheNoteLeaveRoomForTheOwnerAndEditors)
{
    const QString note = sharedNote();
    setReaders(note, {{"bob", "view"}, {"carol", "edit"}, {"dan", "view"}});
    std::vector<std::unique_ptr<RawStream>> readers;
    for (int i = 0; i < 50; ++i) {
        readers.push_back(stream("bob", note, QStringLiteral("r%1").arg(i)));
        // Waiting for each greeting before opening the next stream makes sure that exactly fifty
        // places are taken when the refusals are tested.
        ASSERT_TRUE(readers.back()->waitFor("\"type\":\"hello\"")) << i;
    }
    // Busy, not forbidden: a client tries again later.
    EXPECT_EQ(stream("dan", note, "one-more")->status(), 503);
    EXPECT_EQ(stream("bob", note, "one-more")->status(), 503);
    const auto owner = stream("alice", note, "owner");
    const auto editor = stream("carol", note, "editor");
    EXPECT_EQ(owner->status(), 200);
    EXPECT_EQ(editor->status(), 200);
    EXPECT_TRUE(owner->waitFor("\"role\":\"owner\""));
    EXPECT_TRUE(editor->waitFor("\"role\":\"edit\""));
    // A reader who leaves frees a slot.
    readers.front()->drop();
    // The server notices the dropped connection in its own time, so the request is repeated until
    // a place is free. Each attempt opens a new stream and closes it on leaving the lambda,
    // because a refused one is never admitted later.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto again = stream("dan", note, "again");
        return again->status() == 200;
    }, 10000));
}

TEST_F(NoteRoutesTest, ShareCopiesEndWithTheirNote)
{
    const auto shareOf = [this](const QString& note) {
        const HttpAnswer shared = biz("alice", "POST", "/notes/" + note + "/share");
        EXPECT_EQ(shared.status, 200);
        return shared.json().value("shareID").toString();
    };
    const QString deleted = sharedNote();
    const QString deletedShare = shareOf(deleted);
    const QString trashed = sharedNote();
    const QString trashedShare = shareOf(trashed);
    // Reading the copy once beforehand shows that the 404 below comes from deleting the note and
    // not from a copy that bob could never open.
    EXPECT_EQ(biz("bob", "GET", "/note-shares/" + deletedShare).status, 200);

    EXPECT_EQ(biz("alice", "DELETE", "/notes/" + deleted + "?forever=1").status, 200);
    EXPECT_EQ(biz("bob", "GET", "/note-shares/" + deletedShare).status, 404);
    // In the trash the note can come back, and its copies with it.
    EXPECT_EQ(biz("alice", "DELETE", "/notes/" + trashed).status, 200);
    EXPECT_EQ(biz("bob", "GET", "/note-shares/" + trashedShare).status, 200);
    // Emptying the trash is what finally removes the note, and from then on its copy is gone too.
    EXPECT_EQ(biz("alice", "DELETE", "/notes/trash").status, 200);
    EXPECT_EQ(biz("bob", "GET", "/note-shares/" + trashedShare).status, 404);
}

// Every accepted note is read back, and the final listing must hold just the accepted ones, so a
// refused request that still stored something would show up as an extra note.
TEST_F(NoteRoutesTest, NotesAreCreatedWithTheirOptionalFieldsDefaultedOrRefusedWhole)
{
    struct Case {
        const char* name;
        QJsonObject body;
        int status;
    };
    const Case cases[] = {
        {"nothing at all", {}, 200},
        {"no folder", {{"title", "T"}, {"thumb", "https://x/t.png"}, {"text", "t"}}, 200},
        {"no thumb", {{"title", "T"}, {"folder", "f1"}, {"delta", R"({"ops":[{"insert":"x\n"}]})"}}, 200},
        {"a title that is no text", {{"title", 5}}, 400},
        {"a folder that is no text", {{"folder", QJsonArray{"f"}}}, 400},
        {"tags that are no list", {{"tags", "a"}}, 400},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer created = biz("alice", "POST", "/notes", c.body);
        EXPECT_EQ(created.status, c.status) << created.body.constData();
        if (c.status != 200)
            continue;
        ++stored;
        const HttpAnswer read = biz("alice", "GET", "/notes/" + created.json().value("id").toString());
        EXPECT_EQ(read.json().value("folder"), c.body.value("folder").isUndefined() ? QJsonValue("") : c.body.value("folder"));
        EXPECT_EQ(read.json().value("thumb"), c.body.value("thumb").isUndefined() ? QJsonValue("") : c.body.value("thumb"));
    }
    EXPECT_EQ(biz("alice", "GET", "/notes?limit=50").json().value("notes").toArray().size(), stored);
}

// Guesses at a public link's password are limited per link and per address;
// a right one does not count.
TEST_F(NoteRoutesTest, PublicLinkPasswordGuessesAreLimited)
{
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The server takes its time from now through the reference, so adding to the variable moves
    // its clock without any sleeping. Until then the clock stands still, which makes the
    // retryAfter below exact.
    fixture_.server().setClock([&now] { return now; });
    // Each call makes a new note with its own link and returns the last segment of the link's URL,
    // the token that open() needs.
    const auto linkWithPassword = [this](const QString& password) {
        const QString note = sharedNote();
        const HttpAnswer on = biz("alice", "PUT", "/notes/" + note + "/publink",
                                  {{"on", true}, {"password", password}, {"showAuthor", true}});
        EXPECT_EQ(on.status, 200) << on.body.constData();
        EXPECT_TRUE(on.json().value("hasPassword").toBool());
        return on.json().value("url").toString().section('/', -1);
    };
    // Sends no Authorization header, since a public link is opened without signing in; the
    // password travels in a header of its own.
    const auto open = [this](const QString& token, const QByteArray& password) {
        return http_.request("GET", fixture_.httpsBase() + "/biz/public-notes/" + token, {}, {{"X-Note-Password", password}});
    };
    const QString first = linkWithPassword("1234");
    EXPECT_EQ(open(first, "1234").json().value("title").toString(), "Plan");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(open(first, "0000").status, 403) << i;
    // Ten wrong guesses use up the link's allowance, after which even the right password is
    // refused, with 900 seconds to wait.
    const HttpAnswer blocked = open(first, "1234");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.json().value("retryAfter").toInt(), 15 * 60);
    // Another link is not held up by the first one's guesses.
    const QString second = linkWithPassword("5678");
    EXPECT_EQ(open(second, "5678").status, 200);
    // Moving the clock by the full 900000 ms ends the window for the link and for the address, so
    // the count of thirty below starts from zero.
    now += 15 * 60 * 1000;
    EXPECT_EQ(open(first, "1234").status, 200);

    // Across links, one address gets thirty wrong guesses in a window.
    for (const QString& link : {second, linkWithPassword("1111"), linkWithPassword("2222")}) {
        // Three links with ten guesses each stay within the limit per link, so all thirty are
        // answered 403. The links are all created before the first guess, as the loop's list is
        // built up front.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(open(link, "0000").status, 403) << i;
    }
    // Nobody has guessed at this link yet, so the refusal of its right password can only come from
    // the limit per address, reached by 3 * 10 guesses.
    const QString fresh = linkWithPassword("3333");
    EXPECT_EQ(open(fresh, "3333").status, 429);
    // A link without a password is open to all.
    const QString plain = sharedNote();
    const HttpAnswer on = biz("alice", "PUT", "/notes/" + plain + "/publink", {{"on", true}, {"showAuthor", false}});
    EXPECT_EQ(open(on.json().value("url").toString().section('/', -1), {}).json().value("owner").toString(), "");
}

} // namespace
} // namespace kesh::test
