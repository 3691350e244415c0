/*
 * Drives the client API and the vault store against a development server that each test's fixture
 * owns, so both sides are checked working together. A client is signed in as one user, its
 * coroutines are awaited to the end, and a refusal is turned into a status number to compare. The
 * first test has three users share, edit and watch one note, the second takes a vault through a
 * change of passphrase, and the third covers folders and group administrators. Order counts within
 * a test: later checks build on the versions, items and roles that earlier steps left on the
 * server.
 */
#include "src/api/account/account_client.h"
#include "src/api/groups/groups_client.h"
#include "src/api/notes/notes_client.h"
#include "src/api/vault/vault_client.h"
#include "src/api/biz_exception.h"
#include "src/delta/delta_wire.h"
#include "src/im/notes/live_event.h"
#include "src/im/vault/vault_store.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"
#include "tests/support/dev_upload.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace kesh::api;
using kesh::test::await;

namespace {

class NotesVaultServer : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // working server.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        // "dave", used further down, is left out on purpose: he has no account from here and
        // belongs to no group.
        for (const char* u : {"alice", "bob", "carol"})
            fixture.server().createUser(u, u);
    }

    // The lambda holds its own copy of the token, so the returned client does not depend on this
    // call's locals.
    BizApi apiFor(const QString& user)
    {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    // 200 here means only that nothing was thrown; it is not read from the reply. Exceptions of
    // other kinds than BizException pass through and fail the test.
    int statusOf(QCoro::Task<QJsonValue> task)
    {
        try {
            await(std::move(task));
            return 200;
        } catch (const BizException& e) {
            return e.status();
        }
    }

    kesh::test::DevServerFixture fixture;
};

QJsonObject change(const kesh::delta::Delta& d)
{
    return d.toJson();
}

// Two edits made from the same version must end in the same text everywhere. On "base\n", alice
// puts "A" at 0 and bob puts "B" after four characters; the server, alice's copy and bob's copy
// must all come to "AbaseB\n".
TEST_F(NotesVaultServer, ConcurrentOpsConverge)
{
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    BizApi carol = apiFor("carol");
    const Note note = await(alice.notes().createNote("Plan", R"({"ops":[{"insert":"base\n"}]})"));
    ASSERT_FALSE(note.id.isEmpty());
    EXPECT_EQ(note.version, 1);

    // Nobody but the owner until the rules say so.
    EXPECT_THROW(await(carol.notes().note(note.id)), BizException);
    NoteAccess access;
    access.users = {{"bob", "edit"}, {"carol", "view"}};
    // Sets both users' roles in one call; the reads below show each user the role given here.
    await(alice.notes().setNoteAccess(note.id, access));
    EXPECT_EQ(await(bob.notes().note(note.id)).role, "edit");
    EXPECT_EQ(await(carol.notes().note(note.id)).role, "view");
    // A reader's change is refused as not applicable (409), not as forbidden.
    EXPECT_EQ(statusOf(carol.notes().postNoteOps(note.id, 1, change(kesh::delta::Delta().insert("x")), "c3")), 409);

    // Bob listens live while both edit from version 1.
    auto stream = bob.notes().noteLive(note.id, "c2", 0);
    // The spy is attached before listen(), so the opening hello cannot slip past it.
    QSignalSpy texts(stream.get(), &NoteLiveStream::text);
    stream->listen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty(); }, 10000));
    EXPECT_TRUE(texts.first().at(0).toString().contains("\"hello\""));

    // Both calls name version 1 as their base. Alice's arrives first and makes version 2; bob's is
    // then out of date, and is fitted onto hers as version 3 instead of being refused.
    const QJsonValue a = await(alice.notes().postNoteOps(note.id, 1, change(kesh::delta::Delta().insert("A")), "c1"));
    const QJsonValue b = await(bob.notes().postNoteOps(note.id, 1, change(kesh::delta::Delta().retain(4).insert("B")), "c2"));
    EXPECT_EQ(a.toObject().value("v").toInt(), 2);
    EXPECT_EQ(b.toObject().value("v").toInt(), 3);

    // Each client applies its own change, then the other's as the server gave it.
    const auto base = kesh::delta::Delta().insert("base\n");
    const auto aChange = kesh::delta::Delta().insert("A");
    const auto bChange = kesh::delta::Delta().retain(4).insert("B");
    // Alice takes bob's change as the server returned it, already moved past her "A". Bob works
    // out the same step locally by transforming her change against his own; her insert at 0 lies
    // before his at 4, so it needs no shift.
    const auto atAlice = base.compose(aChange).compose(kesh::delta::deltaFromWire(b.toObject().value("delta")));
    const auto atBob = base.compose(bChange).compose(bChange.transform(aChange, false));
    const Note stored = await(carol.notes().note(note.id));
    EXPECT_EQ(stored.version, 3);
    EXPECT_EQ(kesh::delta::deltaFromWire(stored.delta), kesh::delta::Delta().insert("AbaseB\n"));
    EXPECT_EQ(atAlice, atBob);
    EXPECT_EQ(atAlice, kesh::delta::deltaFromWire(stored.delta));

    // The listener saw alice's op.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The signals are joined before searching, so the check does not depend on how the stream
        // was cut into pieces.
        QString all;
        for (const auto& t : texts)
            all += t.at(0).toString();
        return all.contains("\"cid\":\"c1\"") && all.contains("\"type\":\"op\"");
    }, 10000));

    // Title and tags reach the listener; a client back from version 2 resumes
    // with the change it missed.
    await(bob.notes().patchNoteMeta(note.id, QStringLiteral("Plan B"), QStringList{"x"}));
    // Only title and tags change here. The version stays at 3, which the move at the end of the
    // test relies on.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QString all;
        for (const auto& t : texts)
            all += t.at(0).toString();
        return all.contains("\"type\":\"meta\"") && all.contains("Plan B");
    }, 10000));
    // The last argument is the version the client already has. Alice has 2, so the one change she
    // lacks is bob's, version 3; the first listener passed 0 and started afresh.
    auto resumed = alice.notes().noteLive(note.id, "c1", 2);
    QSignalSpy resumedTexts(resumed.get(), &NoteLiveStream::text);
    resumed->listen();
    QList<kesh::notes::LiveEvent> events;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QString all;
        for (const auto& t : resumedTexts)
            all += t.at(0).toString();
        // Each poll parses the whole text again, so the events of the poll before must go or they
        // would be counted twice.
        events.clear();
        // A blank line ends an event. The "data: " in front of each is cut off, and a block that
        // does not parse is skipped.
        for (const QString& block : all.split("\n\n", Qt::SkipEmptyParts)) {
            if (const auto e = kesh::notes::parseLiveEvent(block.mid(QStringLiteral("data: ").size())))
                events.append(*e);
        }
        return events.size() >= 2;
    }, 10000));
    ASSERT_TRUE(std::holds_alternative<kesh::notes::LiveHello>(events[0]));
    EXPECT_TRUE(std::get<kesh::notes::LiveHello>(events[0]).resume);
    // A resumed stream sends no full text in its hello; the missed changes follow as separate
    // events.
    EXPECT_FALSE(std::get<kesh::notes::LiveHello>(events[0]).delta.has_value());
    ASSERT_TRUE(std::holds_alternative<kesh::notes::LiveOp>(events[1]));
    EXPECT_EQ(std::get<kesh::notes::LiveOp>(events[1]).v, 3);
    EXPECT_EQ(std::get<kesh::notes::LiveOp>(events[1]).cid, "c2");

    // Malformed or oversized input is a 4xx, never a crash.
    const QJsonValue badNote = QJsonObject{{"title", 5}};
    EXPECT_EQ(statusOf(alice.req("POST", "/notes", true, &badNote)), 400);
    // The note holds seven characters, "AbaseB\n", so a retain of 500 runs past its end: a bad
    // request. The next call is well formed but names version 99, which does not exist yet: a
    // conflict.
    EXPECT_EQ(statusOf(alice.notes().postNoteOps(note.id, 3, change(kesh::delta::Delta().retain(500).insert("x")), "c1")), 400);
    EXPECT_EQ(statusOf(alice.notes().postNoteOps(note.id, 99, change(kesh::delta::Delta().insert("x")), "c1")), 409);
    // The same bad body is sent twice. The owner gets 400 for its content, while bob gets 403, so
    // permission is decided before the body is judged.
    const QJsonValue badAccess = QJsonObject{{"access", QJsonObject{{"everyone", "admin"}}}};
    EXPECT_EQ(statusOf(alice.req("PUT", "/notes/" + note.id + "/access", true, &badAccess)), 400);
    // An editor is no owner: the rules stay the owner's.
    EXPECT_EQ(statusOf(bob.req("PUT", "/notes/" + note.id + "/access", true, &badAccess)), 403);

    // A move with an old version is refused; a move is no new version.
    EXPECT_THROW(await(alice.notes().updateNote(note.id, 1, "f")), NoteConflict);
    // Returns 3 again: the folder changes, the version does not, so a move does not put other
    // editors out of date.
    EXPECT_EQ(await(alice.notes().updateNote(note.id, 3, "f")), 3);
    EXPECT_EQ(await(alice.notes().note(note.id)).folder, "f");
    // The note is listed once for its owner, and for bob under the notes shared with him rather
    // than among his own.
    EXPECT_EQ(await(alice.notes().notes("")).size(), 1);
    EXPECT_EQ(await(bob.notes().sharedNotes("")).size(), 1);
}

// Stored on the server (the vault refuses other addresses), kept here for reading back.
QCoro::Task<QString> keepUpload(std::shared_ptr<QHash<QString, QByteArray>> files, QString base, QString token,
                                QByteArray sealed)
{
    // The parameters are taken by value because the coroutine suspends at the upload and still
    // needs them afterwards.
    auto storing = kesh::test::storeOnDevServer(base, token, sealed, QStringLiteral("sealed.bin"));
    const QString address = co_await std::move(storing);
    // The server's address becomes the key, so readUpload finds the same sealed bytes by the
    // address kept in the vault item.
    files->insert(address, sealed);
    co_return address;
}

// Serves downloads from the local map; an address that was never stored gives an empty array,
// which cannot be opened as sealed data.
QCoro::Task<QByteArray> readUpload(std::shared_ptr<QHash<QString, QByteArray>> files, QString address)
{
    const QByteArray copy = files->value(address);
    co_return copy;
}

// Follows one vault through set-up, an added file and a new passphrase, then opens it from a
// second store that knows only what the server and the kept uploads hold.
TEST_F(NotesVaultServer, VaultSurvivesPassphraseChange)
{
    auto biz = std::make_shared<BizApi>(apiFor("alice"));
    auto files = std::make_shared<QHash<QString, QByteArray>>();
    const QString base = fixture.httpsBase();
    const QString token = fixture.server().issueToken("alice", devserver::TokenKind::Im);
    // The callbacks share ownership of the client and the file map, so the raw pointer handed out
    // by the first one stays valid while the backend lives. Upload progress is ignored here.
    auto backend = std::make_shared<kesh::vault::BizVaultBackend>(
        [biz] { return biz.get(); }, [files, base, token](QByteArray b, kesh::vault::VaultProgress) { return keepUpload(files, base, token, std::move(b)); },
        [files](QString a) { return readUpload(files, std::move(a)); });
    kesh::vault::VaultStore store(backend);
    EXPECT_FALSE(await(store.exists()));
    // Key derivation is slow under the sanitizers on a busy machine.
    constexpr int kDerive = 60000;
    await(store.setUp("first"), kDerive);
    // A second set-up must not replace the record, or the key that opens the existing files would
    // be lost.
    EXPECT_EQ(statusOf(biz->vault().setupVault(VaultKey{"c2FsdA==", 1000, "d3JhcA=="})), 409);

    const QByteArray plain("a private file");
    const VaultItem item = await(store.add({plain, {"a.txt", "text/plain", 0, 0, plain.size()}, {}}));
    // Sealing adds 28 bytes, a 12-byte nonce and a 16-byte tag: 14 plain bytes become 42.
    EXPECT_EQ(item.size, plain.size() + 28);
    await(store.changePassphrase("first", "second"), kDerive);
    // The last argument must match the wrapped key now on the server. A client that read an older
    // record is refused instead of overwriting a newer one.
    EXPECT_EQ(statusOf(biz->vault().changeVaultKey(VaultKey{"c2FsdA==", 1000, "d3JhcA=="}, "stale")), 409);

    // A new store has no key in memory, so the unlock has to go through the record the server now
    // holds.
    kesh::vault::VaultStore again(backend);
    EXPECT_THROW(await(again.unlock("first"), kDerive), kesh::vault::VaultDecryptException);
    await(again.unlock("second"), kDerive);
    const QList<VaultItem> items = await(again.items());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(await(again.open(items[0].blob)), plain);
    EXPECT_EQ(await(again.meta(items[0].meta))->name, "a.txt");
    const QJsonValue malformed = QJsonObject{{"blob", 5}};
    EXPECT_EQ(statusOf(biz->req("POST", "/vault/items", true, &malformed)), 400);

    // Only files this server stores, the blob of exactly the stated length.
    const QString stored = await(kesh::test::storeOnDevServer(base, token, QByteArray(40, 'x'), "b.bin"));
    // One request to add an item: size is the length the client claims for the blob, status the
    // answer expected.
    struct Case {
        const char* what;
        QString blob;
        qint64 size;
        QString thumb;
        int status;
    };
    // Has the same path as the next address and differs only in its host, so the two cases tell a
    // foreign server from a file that was never stored.
    const QString foreign = QStringLiteral("https://elsewhere.test/im-api/object/0123456789abcdef0123456789abcdef.bin");
    const QString missing = base + QStringLiteral("/im-api/object/0123456789abcdef0123456789abcdef.bin");
    // The stored file has 40 bytes, so a claim of 41 is refused. The thumbnail's address is
    // checked as the blob's is.
    const Case cases[] = {
        {"foreign blob", foreign, 40, {}, 400},
        {"blob never stored", missing, 40, {}, 400},
        {"truncated blob", stored, 41, {}, 400},
        {"foreign thumb", stored, 40, foreign, 400},
        {"stored blob and thumb", stored, 40, stored, 200},
    };
    for (const Case& c : cases) {
        const QJsonValue body = QJsonObject{{"blob", c.blob}, {"thumb", c.thumb}, {"meta", "m"}, {"size", c.size}};
        EXPECT_EQ(statusOf(biz->req("POST", "/vault/items", true, &body)), c.status) << c.what;
    }
    // One item from add() and one from the last case; the four refused requests left nothing
    // behind.
    EXPECT_EQ(await(again.items()).size(), 2);
}

TEST_F(NotesVaultServer, FoldersAndAdmins)
{
    BizApi alice = apiFor("alice");
    const QJsonArray saved = await(alice.account().saveFolders(QJsonArray{QJsonObject{{"id", "f1"}, {"name", "Work"}, {"groups", true}, {"extra", 1}}}));
    ASSERT_EQ(saved.size(), 1);
    // Unknown fields are dropped on saving, and reading the folders back gives just what the save
    // returned.
    EXPECT_FALSE(saved[0].toObject().contains("extra"));
    EXPECT_EQ(await(alice.account().folders()), saved);
    const QJsonValue bad = QJsonObject{{"folders", QJsonArray{QJsonObject{{"id", 3}}}}};
    EXPECT_EQ(statusOf(alice.req("PUT", "/folders", true, &bad)), 400);

    // The members are written straight into the server's database, giving the group a known start:
    // alice at level 100, bob and carol at 20.
    QSqlQuery q(fixture.server().db());
    for (const auto& [user, role] : {std::pair{"alice", 100}, {"bob", 20}, {"carol", 20}}) {
        q.prepare("INSERT INTO im_group_members (group_id, user_id, role_level, join_time) VALUES ('g1', ?, ?, 0)");
        q.addBindValue(user);
        q.addBindValue(role);
        ASSERT_TRUE(q.exec());
    }
    BizApi bob = apiFor("bob");
    BizApi carol = apiFor("carol");
    // A plain member appoints nobody.
    EXPECT_EQ(statusOf(bob.groups().putGroupAdmin("g1", "carol", std::nullopt, "")), 403);
    // Bob becomes an administrator with the default rights except addAdmins, which the 403 further
    // down depends on.
    await(alice.groups().putGroupAdmin("g1", "bob", AdminRights::defaults().withRight("addAdmins", false), "Mod"));
    QList<GroupAdmin> admins = await(carol.groups().getGroupAdmins("g1"));
    // The list includes the owner, alice, ahead of bob. Carol reads it as a plain member, so
    // reading needs no special role.
    ASSERT_EQ(admins.size(), 2);
    EXPECT_EQ(admins[1].userID, "bob");
    EXPECT_EQ(admins[1].roleLevel, 60);
    EXPECT_EQ(admins[1].title, "Mod");
    EXPECT_EQ(admins[1].promotedBy, "alice");
    // Without addAdmins an administrator appoints nobody either.
    EXPECT_EQ(statusOf(bob.groups().putGroupAdmin("g1", "carol", std::nullopt, "")), 403);
    // The owner may appoint, so here the refusal is about the target: dave is not in the group.
    EXPECT_EQ(statusOf(alice.groups().putGroupAdmin("g1", "dave", std::nullopt, "")), 404);
    await(alice.groups().removeGroupAdmin("g1", "bob"));
    EXPECT_EQ(await(alice.groups().getGroupAdmins("g1")).size(), 1);
    EXPECT_EQ(statusOf(apiFor("dave").req("GET", "/groups/g1/admins")), 403);
}

} // namespace
