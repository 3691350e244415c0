// Note comments, saved versions, appending, the trash and public links on the
// development server, through the real business client.
#include "server/im/im_module.h"
#include "src/api/notes/notes_client.h"
#include "src/api/biz_exception.h"
#include "src/delta/delta_wire.h"
#include "src/im/notes/live_event.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace kesh::api;
using kesh::test::await;

namespace {

// Starts a development server for each test with four users whose ids equal their names. The
// server takes its time from the now field, so expiry and saved versions can be tested without
// waiting.
class NoteHistoryServer : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob", "carol", "dave"})
            fixture.server().createUser(u, u);
        // The lambda reads now at each call, so a test moves the server's time just by adding to
        // the field.
        fixture.server().setClock([this] { return now; });
    }

    // Each call issues a token of its own, so several clients for different users can be used side
    // by side in one test.
    BizApi apiFor(const QString& user)
    {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    // Turns a request into a number the tables can compare. Here 200 means that nothing was
    // thrown, and a failure other than BizException passes through to the test.
    static int statusOf(QCoro::Task<QJsonValue> task)
    {
        try {
            await(std::move(task));
            return 200;
        } catch (const BizException& e) {
            return e.status();
        }
    }

    // A note of alice that bob may view and dave may edit; carol has no access.
    QString sharedNote(const QString& body)
    {
        // Alice creates the note and then sets its access in a second request. The title "Plan"
        // matters, because the mention test expects it in the tip.
        BizApi alice = apiFor("alice");
        const QString delta = QString::fromUtf8(QJsonDocument(kesh::delta::Delta().insert(body).toJson()).toJson());
        const Note note = await(alice.notes().createNote("Plan", delta));
        NoteAccess access;
        access.users = {{"bob", "view"}, {"dave", "edit"}};
        await(alice.notes().setNoteAccess(note.id, access));
        return note.id;
    }

    // Reads as the owner, so it works whatever access the others have. It compares decoded
    // documents, so spacing or key order in the stored text makes no difference.
    kesh::delta::Delta documentOf(const QString& id)
    {
        BizApi alice = apiFor("alice");
        return kesh::delta::deltaFromWire(await(alice.notes().note(id)).delta);
    }

    // Server time in milliseconds. Declared before the fixture and so destroyed after it, since
    // the server's clock callback reads this field.
    qint64 now = 1'700'000'000'000;
    kesh::test::DevServerFixture fixture;
};

// Extracts the comment events from the raw chunks of a live stream. Chunks are joined first
// because an event may be split between two of them, and callers pass everything received so far,
// so a cut event is whole once its remainder has arrived.
QList<kesh::notes::LiveComment> commentEvents(const QList<QList<QVariant>>& texts)
{
    QString all;
    for (const auto& t : texts)
        all += t.at(0).toString();
    QList<kesh::notes::LiveComment> out;
    // A blank line ends an event: "data: A\n\ndata: B\n\n" splits into two blocks, and the empty
    // tail is skipped.
    for (const QString& block : all.split("\n\n", Qt::SkipEmptyParts)) {
        // Drops the six characters of the prefix without checking them. Events of other kinds are
        // passed over by the test below.
        const auto e = kesh::notes::parseLiveEvent(block.mid(QStringLiteral("data: ").size()));
        if (e && std::holds_alternative<kesh::notes::LiveComment>(*e))
            out.append(std::get<kesh::notes::LiveComment>(*e));
    }
    return out;
}

TEST_F(NoteHistoryServer, CommentsQuoteTheNoteFollowRightsAndReachListeners)
{
    const QString id = sharedNote("hello world\n");
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    BizApi carol = apiFor("carol");
    BizApi dave = apiFor("dave");
    auto stream = alice.notes().noteLive(id, "c1", 0);
    QSignalSpy texts(stream.get(), &NoteLiveStream::text);
    // Listening starts, and a first chunk is awaited, before any comment is posted. Otherwise the
    // first events could be sent before the stream is connected and the positions checked at the
    // end would shift.
    stream->listen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty(); }, 10000));

    // In "hello world\n" index 6 with length 5 covers "world", which the server returns as the
    // quote. Carol stays in the list of mentions even though she cannot read the note.
    const NoteComment first = await(bob.notes().addNoteComment(id, 6, 5, {"alice", "carol"}, {}, "which world?"));
    EXPECT_EQ(first.quote, "world");
    EXPECT_EQ(first.user, "bob");
    EXPECT_EQ(first.mentions, (QStringList{"alice", "carol"}));
    // Only a mentioned reader of the note gets the tip.
    devserver::ImStore& im = devserver::ImModule::of(fixture.server())->store();
    // The tip travels as a chat message from the commenter, so it is looked up in the conversation
    // between bob and alice.
    const QJsonArray toAlice = im.messagesBySeq(devserver::singleConversationId("bob", "alice"), "alice", 1, 100);
    ASSERT_EQ(toAlice.size(), 1);
    const QJsonObject tip = QJsonDocument::fromJson(
        toAlice[0].toObject().value("customElem").toObject().value("data").toString().toUtf8()).object();
    EXPECT_EQ(tip, (QJsonObject{{"type", "kesh.note"}, {"op", "mention"}, {"note", id}, {"title", "Plan"}, {"comment", first.id}}));
    EXPECT_TRUE(im.messagesBySeq(devserver::singleConversationId("bob", "carol"), "carol", 1, 100).isEmpty());
    const NoteComment reply = await(alice.notes().addNoteComment(id, 6, 5, {}, first.id, "this one"));
    EXPECT_EQ(reply.parent, first.id);

    struct Case {
        const char* name;
        QJsonObject body;
        int status;
    };
    // The bodies are posted raw to send shapes such as a fractional index or a missing text. The
    // note has 12 characters, so index 6 with length 7 reaches 13 and is refused. Bob may comment,
    // so these statuses come from the body and not from his rights.
    const Case cases[] = {
        {"no text", {{"index", 0}, {"length", 1}}, 400},
        {"blank text", {{"text", "  "}, {"index", 0}, {"length", 1}}, 400},
        {"range past the end", {{"text", "x"}, {"index", 6}, {"length", 7}}, 400},
        {"negative length", {{"text", "x"}, {"index", 0}, {"length", -1}}, 400},
        {"fractional index", {{"text", "x"}, {"index", 0.5}, {"length", 1}}, 400},
        {"mentions not a list", {{"text", "x"}, {"index", 0}, {"length", 1}, {"mentions", "bob"}}, 400},
        {"unknown parent", {{"text", "x"}, {"index", 0}, {"length", 1}, {"parent", "c0"}}, 404},
    };
    for (const Case& c : cases) {
        const QJsonValue body = c.body;
        EXPECT_EQ(statusOf(bob.req("POST", "/notes/" + id + "/comments", true, &body)), c.status) << c.name;
    }
    EXPECT_THROW(await(carol.notes().noteComments(id)), BizException);
    // Without access the answer is 404, as for something that does not exist. Bob can see the
    // note, so he gets 403 for what he may not do.
    EXPECT_EQ(statusOf(carol.notes().resolveNoteComment(first.id, true)), 404);

    // Only editors and the author resolve; only the author and the owner delete.
    const NoteComment daves = await(dave.notes().addNoteComment(id, 0, 5, {}, {}, "greeting"));
    EXPECT_EQ(statusOf(bob.notes().resolveNoteComment(daves.id, true)), 403);
    // Dave did not write this comment; his edit right is enough to resolve it, but not to delete
    // it two lines further down.
    EXPECT_EQ(statusOf(dave.notes().resolveNoteComment(first.id, true)), 200);
    EXPECT_EQ(statusOf(bob.notes().deleteNoteComment(daves.id)), 403);
    EXPECT_EQ(statusOf(dave.notes().deleteNoteComment(first.id)), 403);
    EXPECT_EQ(statusOf(alice.notes().deleteNoteComment(daves.id)), 200);
    EXPECT_EQ(statusOf(alice.notes().deleteNoteComment(daves.id)), 404);

    // The first comment and the reply remain, since alice deleted dave's.
    const QList<NoteComment> listed = await(bob.notes().noteComments(id));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].resolved);
    EXPECT_EQ(listed[0].resolvedBy, "dave");

    // The five events are three added comments, one resolve and one delete, in that order. The
    // refused requests in between leave no event, or the positions 3 and 4 would not match. They
    // arrive asynchronously, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commentEvents(texts).size() >= 5; }, 10000));
    const auto events = commentEvents(texts);
    EXPECT_EQ(events[0].comment.id, first.id);
    EXPECT_EQ(events[3].op, "resolve");
    EXPECT_EQ(events[4].op, "delete");
    EXPECT_EQ(events[4].comment.id, daves.id);
    // The delete event still carries the text of the comment that is gone.
    EXPECT_EQ(events[4].comment.text, "greeting");
}

TEST_F(NoteHistoryServer, AppendAndVersionRestoreAreVersionsOfTheirOwn)
{
    const QString id = sharedNote("base\n");
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    BizApi dave = apiFor("dave");
    const QString more = QString::fromUtf8(QJsonDocument(kesh::delta::Delta().insert("more\n").toJson()).toJson());
    EXPECT_EQ(statusOf(bob.notes().appendNote(id, more, "more", {})), 403);
    // The picture name sent here does not stick: the check on thumb below expects it to be empty.
    EXPECT_EQ(statusOf(dave.notes().appendNote(id, more, "more", "t.png")), 200);
    // The appended text joins the old one in a single insert, as both have the same lack of
    // formatting.
    EXPECT_EQ(documentOf(id), kesh::delta::Delta().insert("base\nmore\n"));
    const Note afterAppend = await(alice.notes().note(id));
    EXPECT_EQ(afterAppend.version, 2);
    EXPECT_EQ(afterAppend.thumb, "") << "the note's first picture, and it has none";

    struct Case {
        const char* name;
        QJsonObject body;
    };
    // Dave may append, so each 400 is about the body. The delta must be a text that holds JSON,
    // and it may add but not delete.
    const Case bad[] = {
        {"delta not a text", {{"delta", QJsonObject{}}, {"text", ""}}},
        {"delta that deletes", {{"delta", R"({"ops":[{"delete":3}]})"}, {"text", ""}}},
        {"delta that is no change", {{"delta", "not json"}, {"text", ""}}},
        {"text missing", {{"delta", more}}},
    };
    for (const Case& c : bad) {
        // The request takes the body by pointer, so this local has to live until statusOf has
        // awaited the answer.
        const QJsonValue body = c.body;
        EXPECT_EQ(statusOf(dave.req("POST", "/notes/" + id + "/append", true, &body)), 400) << c.name;
    }

    // The text before the append was saved; restoring it is the next version.
    now += 1000;
    // Bob can only view, yet he may list and read versions. Restoring one needs the edit right.
    const QList<NoteVersion> saved = await(bob.notes().noteVersions(id));
    ASSERT_EQ(saved.size(), 1);
    // A version names those who wrote the saved text, here alice, and not dave, whose append
    // caused it to be saved.
    EXPECT_EQ(saved[0].editors, QStringList{"alice"});
    EXPECT_EQ(kesh::delta::deltaFromWire(await(bob.notes().noteVersion(id, saved[0].id)).delta), kesh::delta::Delta().insert("base\n"));
    EXPECT_EQ(statusOf(bob.notes().restoreNoteVersion(id, saved[0].id)), 403);
    EXPECT_EQ(statusOf(dave.notes().restoreNoteVersion(id, "v0")), 404);
    EXPECT_EQ(statusOf(dave.notes().restoreNoteVersion(id, saved[0].id)), 200);
    EXPECT_EQ(documentOf(id), kesh::delta::Delta().insert("base\n"));
    // Restoring does not rewind the counter: the old text comes back as version 3, after the
    // append's 2.
    EXPECT_EQ(await(alice.notes().note(id)).version, 3);
    // The text that the restore replaced was saved too, so nothing is lost by going back. The
    // newest version comes first, with dave as its editor.
    const QList<NoteVersion> after = await(alice.notes().noteVersions(id));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].editors, QStringList{"dave"});
    EXPECT_EQ(kesh::delta::deltaFromWire(await(alice.notes().noteVersion(id, after[0].id)).delta),
              kesh::delta::Delta().insert("base\nmore\n"));
}

TEST_F(NoteHistoryServer, TrashRestoresAndEmptiesOnlyTheOwnersNotes)
{
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    const QString kept = await(alice.notes().createNote("kept")).id;
    const QString dropped = await(alice.notes().createNote("dropped")).id;
    const QString live = await(alice.notes().createNote("live")).id;
    const QString bobs = await(bob.notes().createNote("bob's")).id;
    // Deleting moves a note to the trash, from which its owner can bring it back.
    for (const QString& id : {kept, dropped})
        await(alice.notes().deleteNote(id));
    await(bob.notes().deleteNote(bobs));

    // To bob, alice's deleted note looks like one that does not exist.
    EXPECT_EQ(statusOf(bob.notes().restoreNote(kept)), 404);
    EXPECT_EQ(statusOf(alice.notes().restoreNote(live)), 404); // not in the trash
    EXPECT_EQ(statusOf(alice.notes().restoreNote(kept)), 200);
    // By now kept is restored, so dropped is the one note of alice's left to erase.
    EXPECT_EQ(statusOf(alice.notes().emptyNoteTrash()), 200);

    // The final argument switches the listing from live notes to the trash.
    EXPECT_TRUE(await(alice.notes().notes("", std::nullopt, 200, {}, true)).isEmpty());
    QStringList ids;
    for (const NoteSummary& n : await(alice.notes().notes("")))
        ids << n.id;
    // Both lists are sorted because the ids are generated and the order of the listing is not
    // under test.
    ids.sort();
    QStringList expected{kept, live};
    expected.sort();
    EXPECT_EQ(ids, expected);
    // Emptying the trash stops at its owner: bob's deleted note is still in his.
    EXPECT_EQ(await(bob.notes().notes("", std::nullopt, 200, {}, true)).size(), 1);
    EXPECT_EQ(statusOf(alice.notes().restoreNote(dropped)), 404);
}

TEST_F(NoteHistoryServer, PublicLinkObeysOwnerPasswordExpiryAndRegeneration)
{
    const QString id = sharedNote("public text\n");
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    BizApi carol = apiFor("carol");
    EXPECT_FALSE(await(alice.notes().notePublink(id)).on);
    EXPECT_EQ(statusOf(carol.req("GET", "/notes/" + id + "/publink")), 404);

    struct Case {
        const char* name;
        QJsonObject body;
    };
    // Alice may manage the link, so each refusal is about the body. A password has to be a text of
    // digits, and nine of them are too many.
    const Case bad[] = {
        {"on missing", {{"password", QJsonValue::Null}, {"showAuthor", true}}},
        {"unknown expiry", {{"on", true}, {"expiry", "2d"}}},
        {"password not digits", {{"on", true}, {"password", "abcd"}}},
        {"password too long", {{"on", true}, {"password", "123456789"}}},
        {"password a number", {{"on", true}, {"password", 1234}}},
        {"showAuthor a text", {{"on", true}, {"showAuthor", "yes"}}},
    };
    for (const Case& c : bad) {
        const QJsonValue body = c.body;
        EXPECT_EQ(statusOf(alice.req("PUT", "/notes/" + id + "/publink", true, &body)), 400) << c.name;
    }
    // A viewer may read the state of the link but not change it, which canManage tells him in
    // advance.
    EXPECT_THROW(await(bob.notes().putNotePublink(id, PublinkExpiry::Never, true, std::nullopt, true)), BizException);
    EXPECT_FALSE(await(bob.notes().notePublink(id)).canManage);

    // After the id come the expiry, whether the link is on, the password and whether the author is
    // shown.
    const NotePublink on = await(alice.notes().putNotePublink(id, PublinkExpiry::Day1, true, QStringLiteral("1234"), false));
    ASSERT_TRUE(on.on);
    EXPECT_TRUE(on.canManage);
    EXPECT_TRUE(on.hasPassword);
    EXPECT_FALSE(on.showAuthor);
    ASSERT_TRUE(on.expiresAt.has_value());
    const QString prefix = "https://" + fixture.address() + "/biz";
    ASSERT_TRUE(on.url.startsWith(prefix));
    // Requests take a path below this prefix, so the address of the link is cut back to that part.
    const QString path = on.url.mid(prefix.size());

    // Carol has no access to the note, so a 200 here is owed to the link and the password alone.
    auto fetch = [&](const QString& at, const QByteArray& password) {
        const HeaderList headers{{"X-Note-Password", password}};
        return statusOf(carol.req("GET", at, false, nullptr, &headers));
    };
    EXPECT_EQ(fetch(path, ""), 403);
    EXPECT_EQ(fetch(path, "4321"), 403);
    EXPECT_EQ(fetch(path, "1234"), 200);
    // The two refused attempts are not counted as views.
    EXPECT_EQ(await(alice.notes().notePublink(id)).views, 1);

    // The password is kept only as a salted digest.
    QSqlQuery stored(fixture.server().db());
    ASSERT_TRUE(stored.exec("SELECT count(*) FROM biz_note_publinks WHERE CAST(pw_hash AS TEXT) LIKE '%1234%'"
                            " OR CAST(pw_salt AS TEXT) LIKE '%1234%'"));
    ASSERT_TRUE(stored.next());
    EXPECT_EQ(stored.value(0).toInt(), 0);

    // A null password keeps it, the empty text removes it.
    EXPECT_TRUE(await(alice.notes().putNotePublink(id, std::nullopt, true, std::nullopt, false)).hasPassword);
    EXPECT_FALSE(await(alice.notes().putNotePublink(id, std::nullopt, true, QString(""), false)).hasPassword);
    EXPECT_EQ(fetch(path, ""), 200);

    // A new address replaces the old one, which stops working at once. The removed password stays
    // removed.
    const NotePublink fresh = await(alice.notes().regenerateNotePublink(id));
    EXPECT_NE(fresh.url, on.url);
    EXPECT_EQ(fetch(path, ""), 404);
    const QString freshPath = fresh.url.mid(prefix.size());
    EXPECT_EQ(fetch(freshPath, ""), 200);

    // One day passes, 86,400,000 ms. The Day1 expiry is still in force although two saves passed
    // no expiry and the address was regenerated, so std::nullopt leaves it as it was.
    now += 24LL * 60 * 60 * 1000;
    EXPECT_EQ(fetch(freshPath, ""), 404);
    // An expired link is not lost: a new expiry opens the same address again.
    await(alice.notes().putNotePublink(id, PublinkExpiry::Never, true, std::nullopt, true));
    EXPECT_EQ(fetch(freshPath, ""), 200);
    await(alice.notes().putNotePublink(id, std::nullopt, false, std::nullopt, true));
    EXPECT_EQ(fetch(freshPath, ""), 404);
}

} // namespace
