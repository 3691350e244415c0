// The library's folders and trash on the development server, through the client.
#include "src/api/biz_exception.h"
#include "src/api/notes/notes_client.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

using namespace kesh::api;
using kesh::test::await;

namespace {

// Runs the notes client against a development server and checks folders, trash, sharing and the
// access log by the status each user gets. SetUp creates alice and bob, and notesOf gives a client
// that acts as one of them through a freshly issued token. libraryStatus and ownerOnlyStatus wait
// for a call and turn its outcome into a number, which the case tables compare. The tests build
// state as one user and then try it as another, so the order of steps inside a test matters.
class NoteLibraryServer : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob"})
            fixture.server().createUser(u, u);
    }

    NotesClient notesOf(const QString& user)
    {
        // The lambda below holds its own copy of the token, because the client goes on asking for
        // it after this function has returned.
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {}).notes();
    }

    static int libraryStatus(QCoro::Task<QJsonValue> task)
    {
        // 200 here means only that the call ended without a BizException. Any other exception type
        // passes through and fails the test.
        try {
            await(std::move(task));
            return 200;
        } catch (const BizException& e) {
            return e.status();
        }
    }

    static QStringList titles(const QList<NoteSummary>& rows)
    {
        // Keeps the order of the rows. Callers that expect more than one title sort the list
        // first, so the tests do not depend on the server's order.
        QStringList out;
        for (const NoteSummary& n : rows)
            out << n.title;
        return out;
    }

    kesh::test::DevServerFixture fixture;
};

TEST_F(NoteLibraryServer, FoldersAreRenamedAndDeletedByTheirOwnerOnly)
{
    NotesClient alice = notesOf("alice");
    NotesClient bob = notesOf("bob");
    const NoteFolder work = await(alice.addNoteFolder("Work"));
    // The note is filed in the folder that is deleted later, to show that deleting a folder does
    // not delete its notes.
    await(alice.createNote("in work", QString::fromLatin1(kEmptyNoteDelta), work.id));
    await(alice.createNote("loose"));

    struct Case {
        const char* name;
        NotesClient* who;
        QString folder;
        QString newName;
        int want;
    };
    // The rows run in order on one folder. The 40 and 41 character names mark the limit on both
    // sides, and the trimmed name comes last because the check after the loop expects "Projects"
    // to be the name that remains.
    const Case cases[] = {
        {"someone else's folder", &bob, work.id, "Mine", 404},
        {"unknown folder", &alice, "f-none", "Mine", 404},
        {"blank name", &alice, work.id, "   ", 400},
        {"41 characters", &alice, work.id, QString(41, u'x'), 400},
        {"40 characters", &alice, work.id, QString(40, u'y'), 200},
        {"trimmed name", &alice, work.id, "  Projects ", 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(libraryStatus(c.who->renameNoteFolder(c.folder, c.newName)), c.want) << c.name;
    const QList<NoteFolder> folders = await(alice.noteFolders());
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first().name, "Projects");

    // Bob tries before alice, while the folder still exists. His 404 is the same answer as for an
    // unknown folder, so it does not tell him that the folder is there.
    EXPECT_EQ(libraryStatus(bob.deleteNoteFolder(work.id)), 404);
    EXPECT_EQ(libraryStatus(alice.deleteNoteFolder(work.id)), 200);
    EXPECT_TRUE(await(alice.noteFolders()).isEmpty());
    // Its note stays, unfiled, beside the one that never had a folder.
    QStringList unfiled = titles(await(alice.notes({}, QString())));
    unfiled.sort();
    EXPECT_EQ(unfiled, QStringList({"in work", "loose"}));
}

TEST_F(NoteLibraryServer, TrashRestoresAndEmptiesOnlyTheOwnersTrashedNotes)
{
    NotesClient alice = notesOf("alice");
    NotesClient bob = notesOf("bob");
    // The notes take different paths: "kept" stays out of the trash, "binned" is trashed and
    // restored, "doomed" is trashed and purged. Bob's trashed note shows whether emptying reaches
    // across users.
    const Note kept = await(alice.createNote("kept"));
    const Note binned = await(alice.createNote("binned"));
    const Note doomed = await(alice.createNote("doomed"));
    const Note bobs = await(bob.createNote("bob's binned"));
    await(alice.deleteNote(binned.id));
    await(alice.deleteNote(doomed.id));
    await(bob.deleteNote(bobs.id));

    EXPECT_EQ(titles(await(alice.notes({}))), QStringList({"kept"}));
    // nullopt sets no folder filter, unlike the empty string that selects unfiled notes in the
    // folder test. The final true asks for the trash instead of the normal list.
    QStringList trash = titles(await(alice.notes({}, std::nullopt, 200, {}, true)));
    trash.sort();
    EXPECT_EQ(trash, QStringList({"binned", "doomed"}));

    // Bob must try while the note is still in the trash. After alice's restore a 404 could also
    // mean "not in the trash" and would prove nothing about ownership.
    EXPECT_EQ(libraryStatus(bob.restoreNote(binned.id)), 404) << "not bob's note";
    EXPECT_EQ(libraryStatus(alice.restoreNote(kept.id)), 404) << "not in the trash";
    EXPECT_EQ(libraryStatus(alice.restoreNote(binned.id)), 200);
    QStringList listed = titles(await(alice.notes({})));
    listed.sort();
    EXPECT_EQ(listed, QStringList({"binned", "kept"}));

    // Only "doomed" is left in alice's trash by now, since "binned" was restored above.
    EXPECT_EQ(libraryStatus(alice.emptyNoteTrash()), 200);
    EXPECT_TRUE(await(alice.notes({}, std::nullopt, 200, {}, true)).isEmpty());
    // Written out by hand because note() yields a Note, while libraryStatus accepts only tasks
    // that yield a QJsonValue.
    try {
        await(alice.note(doomed.id));
        ADD_FAILURE() << "a purged note is still there";
    } catch (const BizException& e) {
        EXPECT_EQ(e.status(), 404);
    }
    // Bob's trash is his own.
    EXPECT_EQ(titles(await(bob.notes({}, std::nullopt, 200, {}, true))), QStringList({"bob's binned"}));
}

TEST_F(NoteLibraryServer, SharingOffStopsPassingTheNoteOnButKeepsItsReaders)
{
    NotesClient alice = notesOf("alice");
    NotesClient bob = notesOf("bob");
    const Note note = await(alice.createNote("Budget"));
    NoteAccess access;
    // Bob gets his role before sharing is switched off, so the checks below show that an existing
    // reader keeps it.
    access.users = {{"bob", "view"}};
    await(alice.setNoteAccess(note.id, access));

    // The call returns the new state of the switch: true here, and false when sharing is allowed
    // again at the end.
    EXPECT_TRUE(await(alice.setNoteSharing(note.id, true)));
    EXPECT_TRUE(await(alice.note(note.id)).shareOff);
    // bob still reads it and finds it among the notes shared with him.
    EXPECT_EQ(await(bob.note(note.id)).role, "view");
    EXPECT_EQ(titles(await(bob.sharedNotes({}))), QStringList({"Budget"}));
    // Passing it on is refused.
    EXPECT_EQ(libraryStatus(alice.shareNote(note.id).then([](const NoteCard&) { return QJsonValue(); })), 403);
    EXPECT_EQ(libraryStatus(bob.setNoteSharing(note.id, false).then([](bool) { return QJsonValue(); })), 403);

    const QString token = fixture.server().issueToken("alice", devserver::TokenKind::Im);
    BizApi raw([token] { return token; }, {});
    // setNoteSharing takes a bool and cannot send a wrong type, so the request is built by hand.
    // The value is a named local because req receives its address and it must live until the call
    // is done.
    const QJsonValue notABool = QJsonObject{{"off", "yes"}};
    EXPECT_EQ(libraryStatus(raw.req("PUT", "/notes/" + note.id + "/sharing", true, &notABool)), 400);

    EXPECT_FALSE(await(alice.setNoteSharing(note.id, false)));
    EXPECT_FALSE(await(alice.shareNote(note.id)).shareID.isEmpty());
}

} // namespace

namespace {

// Works like libraryStatus but for any result type, so the log, sharing, access and note calls
// need no then() to convert them.
template <typename T>
int ownerOnlyStatus(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
        return 200;
    } catch (const BizException& e) {
        return e.status();
    }
}

} // namespace

TEST_F(NoteLibraryServer, OnlyTheOwnerChangesAccessSharingAndReadsTheLog)
{
    fixture.server().createUser("carol", "carol");
    NotesClient alice = notesOf("alice");
    NotesClient bob = notesOf("bob");
    NotesClient carol = notesOf("carol");
    const Note note = await(alice.createNote("Plans"));
    NoteAccess readers;
    readers.users = {{"bob", "view"}};
    await(alice.setNoteAccess(note.id, readers));
    // bob reads it: his view is logged.
    EXPECT_EQ(await(bob.note(note.id)).role, "view");

    struct Case {
        const char* who;
        NotesClient* client;
        int want;
    };
    // The rows give the three possible answers: the owner succeeds, a reader who may see the note
    // is forbidden, and a stranger is told that it does not exist.
    const Case cases[] = {{"owner", &alice, 200}, {"reader", &bob, 403}, {"stranger", &carol, 404}};
    NoteAccess everyone;
    everyone.everyone = "edit";
    for (const Case& c : cases) {
        EXPECT_EQ(ownerOnlyStatus(c.client->noteLog(note.id, 0)), c.want) << c.who << " log";
        EXPECT_EQ(ownerOnlyStatus(c.client->setNoteSharing(note.id, false)), c.want) << c.who << " sharing";
        // The owner's change comes last, so the others could not widen the rules.
        if (c.client != &alice) {
            EXPECT_EQ(ownerOnlyStatus(c.client->setNoteAccess(note.id, everyone)), c.want) << c.who << " access";
        }
    }
    // The refused requests carried "edit" for everyone. Had one been stored, the rules would
    // differ from readers here, and carol would be able to open the note below.
    EXPECT_EQ(await(alice.note(note.id)).access, readers);
    EXPECT_EQ(ownerOnlyStatus(carol.note(note.id)), 404);

    const QList<NoteLogEntry> log = await(alice.noteLog(note.id, 0));
    // One entry means that only bob's read was logged: neither alice's own read of her note nor
    // carol's refused one added a line.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].user, "bob");
    EXPECT_EQ(log[0].kind, "view");
    EXPECT_GT(log[0].at, 0);
}
