// The live note rules of the development server, through the session's own
// transport: what each refusal means to the client, comment ranges, previews
// and the ends of streams.
#include "src/api/biz_exception.h"
#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/notes/live_transport.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTest>

using namespace kesh::api;
using kesh::delta::Delta;
using kesh::test::await;
using namespace kesh::notes;

namespace {

// Checks how the development server treats live notes, using the same transport class as a
// session. note() creates alice's note with bob as editor and carol as reader, post() sends one
// change and names the outcome, and listen() opens a stream and records what arrives. A new note
// is at version 1 and an accepted change raises it by one, so the base numbers passed to post()
// must follow the order of accepted changes. Stream results arrive through callbacks, so the tests
// wait in the event loop before they look at them.
class LiveServerRules : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob", "carol", "dave"})
            fixture.server().createUser(u, u);
    }

    BizApi apiFor(const QString& user)
    {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    // alice's note; bob edits, carol reads, dave has no access.
    QString note(const QString& body)
    {
        BizApi alice = apiFor("alice");
        // The body is wrapped in a delta and stored as JSON text, so comment positions and changes
        // count from the start of this string.
        const Note n = await(alice.notes().createNote("Plan", QString::fromUtf8(QJsonDocument(Delta().insert(body).toJson()).toJson())));
        NoteAccess access;
        access.users = {{"bob", "edit"}, {"carol", "view"}};
        await(alice.notes().setNoteAccess(n.id, access));
        return n.id;
    }

    // What a post ends with: "ok" or the failure's kind.
    std::string post(const QString& user, const QString& id, qint64 base, const Delta& change)
    {
        // Every post uses a transport of its own, so nothing from an earlier refusal can affect
        // the next one. An exception outside the three kinds below leaves the function and fails
        // the test.
        BizLiveTransport t(apiFor(user));
        try {
            await(t.postOps(id, base, change, "c-" + user));
            return "ok";
        } catch (const OpsRejected&) {
            return "rejected";
        } catch (const LiveGone&) {
            return "gone";
        } catch (const OpsRetry&) {
            return "retry";
        }
    }

    // An open stream and what it delivered.
    struct Listen {
        // Declared before sub, so it is destroyed after it: the subscription ends while its
        // transport still exists.
        std::unique_ptr<BizLiveTransport> transport;
        std::unique_ptr<LiveSubscription> sub;
        QStringList data;
        bool ended = false;
        std::exception_ptr error;
        // Ended by the server, or broken off: either way the client reconnects.
        bool closed() const { return ended || error; }
    };
    std::unique_ptr<Listen> listen(const QString& user, const QString& id, const QString& cid)
    {
        auto l = std::make_unique<Listen>();
        l->transport = std::make_unique<BizLiveTransport>(apiFor(user));
        // The callbacks keep the address of the heap object, which stays the same when the
        // unique_ptr is returned. A reference to the local l would dangle. The caller must keep
        // the Listen for as long as callbacks can arrive.
        Listen* raw = l.get();
        l->sub = l->transport->connect(id, cid, 0,
                                       {[raw](const QString& t) { raw->data << t; }, [raw](std::exception_ptr e) { raw->error = e; },
                                        [raw] { raw->ended = true; }});
        return l;
    }

    kesh::test::DevServerFixture fixture;
};

TEST_F(LiveServerRules, RefusedChangesTellTheClientWhatToDo)
{
    const QString id = note("hello world\n");
    const Delta one = Delta().insert("x");
    // The refusals come first and leave the note at version 1, so bob's last post can still use
    // base 1.
    EXPECT_EQ(post("carol", id, 1, one), "rejected") << "a reader";
    EXPECT_EQ(post("dave", id, 1, one), "gone") << "no access";
    EXPECT_EQ(post("bob", id, 99, one), "rejected") << "unknown base";
    // The text has 12 characters, so keeping 500 runs past its end.
    EXPECT_EQ(post("bob", id, 1, Delta().retain(500).insert("x")), "rejected") << "does not fit";
    EXPECT_EQ(post("bob", id, 1, one), "ok");

    BizLiveTransport dave(apiFor("dave"));
    EXPECT_THROW(await(dave.version(id)), LiveGone);
    BizLiveTransport bob(apiFor("bob"));
    // Exactly one change was accepted, which takes the version from 1 to 2.
    EXPECT_EQ(await(bob.version(id)), 2);

    await(apiFor("alice").notes().deleteNote(id));
    EXPECT_EQ(post("alice", id, 2, one), "gone") << "trashed, also for its owner";
}

TEST_F(LiveServerRules, CommentsFollowAcceptedChanges)
{
    const QString id = note("hello world\n");
    BizApi alice = apiFor("alice");
    // In "hello world" the word "world" starts at 6 and is 5 long. The next comment covers
    // "hello", and the third exists only to be deleted.
    const NoteComment onWorld = await(alice.notes().addNoteComment(id, 6, 5, {}, {}, "which world?"));
    const NoteComment onHello = await(alice.notes().addNoteComment(id, 0, 5, {}, {}, "hi"));
    const NoteComment removed = await(alice.notes().addNoteComment(id, 0, 2, {}, {}, "remove me"));

    // Inserting 4 characters right where the comment on "world" begins moves it from 6 to 10 and
    // does not stretch it. Removing the first 6 then brings it to 4, while "hello" lies wholly
    // inside the removed part and shrinks to nothing.
    ASSERT_EQ(post("bob", id, 1, Delta().retain(6).insert("big ")), "ok"); // "hello big world"
    ASSERT_EQ(post("bob", id, 2, Delta().remove(6)), "ok");                // "big world"
    await(alice.notes().deleteNoteComment(removed.id));

    // Keyed by id, so the checks do not depend on the order in which the server lists comments.
    QHash<QString, NoteComment> byId;
    for (const NoteComment& c : await(alice.notes().noteComments(id)))
        byId.insert(c.id, c);
    ASSERT_EQ(byId.size(), 2) << "a deleted comment is gone from the list";
    EXPECT_EQ(std::tuple(byId[onWorld.id].index, byId[onWorld.id].length, byId[onWorld.id].gone), std::tuple(4, 5, false));
    EXPECT_EQ(std::tuple(byId[onHello.id].index, byId[onHello.id].length, byId[onHello.id].gone), std::tuple(0, 0, true))
        << "its text was deleted: still listed, marked gone";
}

TEST_F(LiveServerRules, ChangesRefreshPreviewAndPicture)
{
    const QString id = note("old\n");
    // remove(3) takes out "old" and leaves its line break. The picture follows the text directly,
    // yet the preview checked below holds only the text.
    ASSERT_EQ(post("bob", id, 1, Delta().remove(3).insert("fresh text").insert(QJsonObject{{"image", "https://x/p.png"}})), "ok");
    const Note n = await(apiFor("alice").notes().note(id));
    EXPECT_EQ(n.thumb, "https://x/p.png");
    // Searching for "fresh" also shows that the search finds text that arrived through a live
    // change, not just the text the note was created with.
    const QList<NoteSummary> listed = await(apiFor("alice").notes().notes("fresh"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].preview, "fresh text");
}

TEST_F(LiveServerRules, StreamsEndWithTheNoteOrTheRole)
{
    const QString id = note("a\n");
    auto owner = listen("alice", id, "c1");
    auto editor = listen("bob", id, "c2");
    auto reader = listen("carol", id, "c3");
    // The streams must have delivered something before the rules change. Otherwise a stream could
    // still be opening and would be refused instead of closed, which is a different case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner->data.isEmpty() && !editor->data.isEmpty() && !reader->data.isEmpty(); }, 10000));

    // bob becomes a reader: his stream closes without "bye", to be reopened
    // with the new role; carol loses access: "bye".
    NoteAccess access;
    // The new rules replace the old ones as a whole, so leaving carol out takes her access away.
    access.users = {{"bob", "view"}};
    await(apiFor("alice").notes().setNoteAccess(id, access));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->closed() && reader->closed(); }, 10000));
    // All of bob's data is searched because "bye" must not appear anywhere, while for carol it has
    // to be the last thing received.
    EXPECT_FALSE(editor->data.join("").contains("\"bye\""));
    EXPECT_TRUE(reader->data.last().contains("\"bye\""));
    EXPECT_FALSE(owner->closed());

    // The owner's stream says "bye" when the note goes to the trash.
    await(apiFor("alice").notes().deleteNote(id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner->closed(); }, 10000));
    EXPECT_TRUE(owner->data.last().contains("\"bye\""));

    // A trashed note cannot be opened: gone, not retried.
    auto late = listen("alice", id, "c4");
    // The refusal does not come out of connect() but reaches the error callback later. It was
    // stored as an exception_ptr and is rethrown below to check its type.
    ASSERT_TRUE(QTest::qWaitFor([&] { return late->error != nullptr; }, 10000));
    EXPECT_THROW(std::rethrow_exception(late->error), LiveGone);
}

} // namespace
