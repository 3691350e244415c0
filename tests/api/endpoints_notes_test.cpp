/*
 * Checks the note and vault calls of BizApi: the requests they send, how their replies are read,
 * which exception a conflict raises, and the byte order of the bodies. The first test runs a table
 * whose results are turned into text by the dump overloads. The second follows one server through
 * a conflict and a repeated fetch, where the sequence of requests matters. The third compares raw
 * body bytes, because the QJsonObject values used in the table don't keep the order in which
 * members were added.
 */
#include "tests/api/endpoint_table.h"
#include "tests/support/await.h"
#include "src/api/notes/notes_client.h"
#include "src/api/vault/vault_client.h"

#include <gtest/gtest.h>

using namespace kesh::api;
using namespace kesh::test;

// Found by argument-dependent lookup from the table runner.
namespace kesh::api {
using kesh::test::dump;
// Tags of ["a","",3] print as a: the empty string and the number are dropped. In the same reply
// the entries with an empty id or without one are left out of the list.
QString dump(const NoteSummary& n) { return QStringList{n.id, n.title, n.tags.join(','), dump(n.updatedAt), dump(n.shared)}.join('|'); }
// Of the access settings only everyone is printed. The note row shows the defaults: an empty role
// reads as owner, an absent delta as kEmptyNoteDelta, and version 3.0 as 3.
QString dump(const Note& n) { return QStringList{n.id, n.title, n.delta, dump(n.version), n.role, n.tags.join(','), n.access.everyone, dump(n.shareOff)}.join('|'); }
// A name that is not a string prints as nothing, giving f: for {"id":"f","name":1}. addNoteFolder
// gets only {"id":17} back and takes the name from its argument, giving 17:Work.
QString dump(const NoteFolder& f) { return f.id + ":" + f.name; }
QString dump(const NoteTagCount& t) { return t.tag + ":" + dump(t.count); }
// An n of 0 is raised to 1, so the first entry of the noteLog row prints as u:edit:3:1. An entry
// without a user is kept when its kind is public and dropped when it is edit.
QString dump(const NoteLogEntry& e) { return QStringList{e.user, e.kind, dump(e.at), dump(e.n)}.join(':'); }
QString dump(const NoteComment& c) { return QStringList{c.id, c.text, c.mentions.join(','), dump(c.index), dump(c.resolved)}.join('|'); }
QString dump(const NoteVersion& v) { return QStringList{v.id, dump(v.at), v.editors.join(','), v.delta}.join('|'); }
QString dump(const NoteCard& c) { return QStringList{c.shareID, c.noteID, c.title, c.preview, c.thumb}.join('|'); }
QString dump(const NoteShare& s) { return s.title + "|" + s.delta + "|" + s.thumb; }
// The defaults differ by field: an absent showAuthor reads as true, hasPassword as false and views
// as 0, so {"on":true} prints as true||none|false|true|0. expiresAt counts milliseconds, so
// 1700000000000 is 2023-11-14T22:13:20.000Z.
QString dump(const NotePublink& p)
{
    return QStringList{dump(p.on), p.url, dump(p.expiresAt), dump(p.hasPassword), dump(p.showAuthor), dump(p.views)}.join('|');
}
// iter falls back to 200000 when the key in the reply has none, which the vaultKey row shows as
// s|200000|w.
QString dump(const VaultKey& k) { return k.salt + "|" + dump(k.iter) + "|" + k.wrapped; }
// A null meta prints as empty and an absent createdAt as 0. Size is stricter: the string "10"
// makes the whole call fail with ReplyShapeError, while an item without an id is just skipped.
QString dump(const VaultItem& i) { return QStringList{i.id, i.blob, i.thumb, i.meta, dump(i.size), dump(i.createdAt)}.join('|'); }
} // namespace kesh::api

namespace {
using J = QJsonObject;
using A = QJsonArray;
} // namespace

// Checks which arguments reach the request. notes with a query of two spaces sends neither q nor
// folder, while a passed QString() does send folder= with no value. createNote leaves tags out by
// default but sends [] for an empty list. appendNote drops an empty thumb and addNoteComment an
// empty parent, though createNote sends its empty thumb.
TEST(Endpoints, NotesAndVault)
{
    const QString empty = QString::fromLatin1(kEmptyNoteDelta);
    // updateNote returns the version from the reply, 9 in its first row; when there is none it
    // returns the version sent plus one, so 4 gives 5. setNoteSharing also prefers the reply:
    // false wins over the true that was sent, and "yes", which is not a boolean, gives true. A
    // std::nullopt for the publink password or the selection goes out as JSON null, but
    // patchNoteMeta leaves a std::nullopt title out.
    const QList<EndpointCase> cases{
        {"notes plain", [](BizApi& a) { return described(a.notes().notes("  ")); }, "GET /biz/notes?limit=200&offset=0", {},
         ok(R"({"notes":[{"id":"n","title":"t","tags":["a","",3],"updatedAt":5,"shared":true},{"id":""},{"title":"x"}]})"), "[n|t|a|5|true]"},
        {"notes all params", [](BizApi& a) { return described(a.notes().notes(" a b ", QString(), 10, "t&x", true)); }, "GET /biz/notes?limit=10&offset=0&folder=&q=a+b&trash=1&tag=t%26x", {}, ok("[]"), "[]"},
        {"sharedNotes", [](BizApi& a) { return described(a.notes().sharedNotes("")); }, "GET /biz/notes/shared?q=&tag=", {}, ok("{}"), "[]"},
        {"groupNotes", [](BizApi& a) { return described(a.notes().groupNotes("g/1")); }, "GET /biz/note-groups/g%2F1/notes", {}, ok("{}"), "[]"},
        {"note", [](BizApi& a) { return described(a.notes().note("n 1")); }, "GET /biz/notes/n%201", {}, ok(R"({"id":"n","version":3.0,"role":"","access":{"everyone":"view"},"shareOff":true})"),
         "n||" + QString::fromLatin1(kEmptyNoteDelta) + "|3|owner||view|true"},
        {"note wrong kind", [](BizApi& a) { return described(a.notes().note("n")); }, "GET /biz/notes/n", {}, ok("[]"), "ReplyShapeError"},
        {"createNote defaults", [](BizApi& a) { return described(a.notes().createNote("T")); }, "POST /biz/notes",
         J{{"folder", ""}, {"title", "T"}, {"delta", QString::fromLatin1(kEmptyNoteDelta)}, {"text", ""}, {"thumb", ""}}, ok(""), "||" + QString::fromLatin1(kEmptyNoteDelta) + "|0|owner|||false"},
        {"createNote tags", [](BizApi& a) { return described(a.notes().createNote("T", "{}", "f", "x", "th", QStringList{})); }, "POST /biz/notes",
         J{{"folder", "f"}, {"title", "T"}, {"delta", "{}"}, {"text", "x"}, {"thumb", "th"}, {"tags", A{}}}, ok(R"({"id":"n"})"), "n||" + QString::fromLatin1(kEmptyNoteDelta) + "|0|owner|||false"},
        {"updateNote", [](BizApi& a) { return described(a.notes().updateNote("n", 4, "f")); }, "PUT /biz/notes/n", J{{"version", 4}, {"folder", "f"}}, ok(R"({"version":9})"), "9"},
        {"updateNote no version", [](BizApi& a) { return described(a.notes().updateNote("n", 4, "f")); }, "PUT /biz/notes/n", J{{"version", 4}, {"folder", "f"}}, ok("{}"), "5"},
        {"updateNote conflict", [](BizApi& a) { return described(a.notes().updateNote("n", 4, "f")); }, "PUT /biz/notes/n", J{{"version", 4}, {"folder", "f"}}, {409, "application/json", R"({"error":"changed"})"}, "BizException 409"},
        {"updateNote 500", [](BizApi& a) { return described(a.notes().updateNote("n", 4, "f")); }, "PUT /biz/notes/n", J{{"version", 4}, {"folder", "f"}}, {500, "application/json", "{}"}, "BizException 500"},
        {"patchNoteMeta", [](BizApi& a) { return described(a.notes().patchNoteMeta("n", std::nullopt, QStringList{"a"})); }, "PATCH /biz/notes/n/meta", J{{"tags", A{"a"}}}, ok("{}"), "{}"},
        {"appendNote", [](BizApi& a) { return described(a.notes().appendNote("n", "{}", "t", "")); }, "POST /biz/notes/n/append", J{{"delta", "{}"}, {"text", "t"}}, ok("{}"), "{}"},
        {"deleteNote", [](BizApi& a) { return described(a.notes().deleteNote("n")); }, "DELETE /biz/notes/n", {}, ok("{}"), "{}"},
        {"deleteNote forever", [](BizApi& a) { return described(a.notes().deleteNote("n", true)); }, "DELETE /biz/notes/n?forever=1", {}, ok("{}"), "{}"},
        {"restoreNote", [](BizApi& a) { return described(a.notes().restoreNote("n")); }, "POST /biz/notes/n/restore", {}, ok("{}"), "{}"},
        {"emptyNoteTrash", [](BizApi& a) { return described(a.notes().emptyNoteTrash()); }, "DELETE /biz/notes/trash", {}, ok("{}"), "{}"},
        {"noteFolders", [](BizApi& a) { return described(a.notes().noteFolders()); }, "GET /biz/note-folders", {}, ok(R"({"folders":[{"id":"f","name":1},{"id":2}]})"), "[f:]"},
        {"addNoteFolder", [](BizApi& a) { return described(a.notes().addNoteFolder("Work")); }, "POST /biz/note-folders", J{{"name", "Work"}}, ok(R"({"id":17})"), "17:Work"},
        {"renameNoteFolder", [](BizApi& a) { return described(a.notes().renameNoteFolder("f", "N")); }, "PUT /biz/note-folders/f", J{{"name", "N"}}, ok("{}"), "{}"},
        {"deleteNoteFolder", [](BizApi& a) { return described(a.notes().deleteNoteFolder("f")); }, "DELETE /biz/note-folders/f", {}, ok("{}"), "{}"},
        {"noteTags", [](BizApi& a) { return described(a.notes().noteTags()); }, "GET /biz/note-tags", {}, ok(R"({"tags":[{"tag":"a","count":2},{"tag":""}]})"), "[a:2]"},
        {"noteComments", [](BizApi& a) { return described(a.notes().noteComments("n")); }, "GET /biz/notes/n/comments", {}, ok(R"({"comments":[{"id":"c","text":"t","mentions":["u",1],"index":3,"resolved":true}]})"), "[c|t|u|3|true]"},
        {"addNoteComment", [](BizApi& a) { return described(a.notes().addNoteComment("n", 1, 2, {"u"}, "", "hi")); }, "POST /biz/notes/n/comments",
         J{{"text", "hi"}, {"index", 1}, {"length", 2}, {"mentions", A{"u"}}}, ok(""), "|||0|false"},
        {"addNoteComment reply", [](BizApi& a) { return described(a.notes().addNoteComment("n", 1, 2, {}, "p", "hi")); }, "POST /biz/notes/n/comments",
         J{{"text", "hi"}, {"index", 1}, {"length", 2}, {"parent", "p"}, {"mentions", A{}}}, ok(R"({"id":"c"})"), "c|||0|false"},
        {"resolveNoteComment", [](BizApi& a) { return described(a.notes().resolveNoteComment("c", true)); }, "POST /biz/note-comments/c/resolve", J{{"resolved", true}}, ok("{}"), "{}"},
        {"deleteNoteComment", [](BizApi& a) { return described(a.notes().deleteNoteComment("c")); }, "DELETE /biz/note-comments/c", {}, ok("{}"), "{}"},
        {"noteVersions", [](BizApi& a) { return described(a.notes().noteVersions("n")); }, "GET /biz/notes/n/versions", {}, ok(R"({"versions":[{"id":"v","at":9,"editors":["a"],"delta":5}]})"), "[v|9|a|]"},
        {"noteVersion", [](BizApi& a) { return described(a.notes().noteVersion("n", "v/1")); }, "GET /biz/notes/n/versions/v%2F1", {}, ok(R"({"id":"v","delta":"d"})"), "v|0||d"},
        {"restoreNoteVersion", [](BizApi& a) { return described(a.notes().restoreNoteVersion("n", "v")); }, "POST /biz/notes/n/versions/v/restore", {}, ok("{}"), "{}"},
        {"noteLog", [](BizApi& a) { return described(a.notes().noteLog("n", 50)); }, "GET /biz/notes/n/log?offset=50&limit=50", {},
         ok(R"({"items":[{"user":"u","kind":"edit","at":3,"n":0},{"kind":"public","n":4},{"kind":"edit"}]})"), "[u:edit:3:1,:public:0:4]"},
        {"setNoteAccess", [](BizApi& a) { return described(a.notes().setNoteAccess("n", NoteAccess{"view", "", {{"g", "view", "edit"}}, {{"u", "edit"}}})); }, "PUT /biz/notes/n/access",
         J{{"access", J{{"everyone", "view"}, {"friends", ""}, {"groups", A{J{{"id", "g"}, {"member", "view"}, {"admin", "edit"}}}}, {"users", A{J{{"id", "u"}, {"role", "edit"}}}}}}}, ok("{}"), "{}"},
        {"setNoteSharing", [](BizApi& a) { return described(a.notes().setNoteSharing("n", true)); }, "PUT /biz/notes/n/sharing", J{{"off", true}}, ok(R"({"shareOff":false})"), "false"},
        {"setNoteSharing odd", [](BizApi& a) { return described(a.notes().setNoteSharing("n", true)); }, "PUT /biz/notes/n/sharing", J{{"off", true}}, ok(R"({"shareOff":"yes"})"), "true"},
        {"shareNote", [](BizApi& a) { return described(a.notes().shareNote("n")); }, "POST /biz/notes/n/share", {}, ok(R"({"shareID":"s","title":"t","preview":3})"), "s||t||"},
        {"noteShare", [](BizApi& a) { return described(a.notes().noteShare("s")); }, "GET /biz/note-shares/s", {}, ok(R"({"title":"t"})"), "t|" + QString::fromLatin1(kEmptyNoteDelta) + "|"},
        {"notePublink", [](BizApi& a) { return described(a.notes().notePublink("n")); }, "GET /biz/notes/n/publink", {},
         ok(R"({"on":true,"url":"u","expiresAt":1700000000000,"showAuthor":false,"views":2})"), "true|u|\"2023-11-14T22:13:20.000Z\"|false|false|2"},
        {"putNotePublink", [](BizApi& a) { return described(a.notes().putNotePublink("n", PublinkExpiry::Day7, true, std::nullopt, true)); }, "PUT /biz/notes/n/publink",
         J{{"on", true}, {"expiry", "7d"}, {"password", QJsonValue::Null}, {"showAuthor", true}}, ok(R"({"on":true})"), "true||none|false|true|0"},
        {"regenerateNotePublink", [](BizApi& a) { return described(a.notes().regenerateNotePublink("n")); }, "POST /biz/notes/n/publink/regenerate", {}, ok(R"({"on":false,"url":"x"})"), "false|x|none|false|true|0"},
        {"postNoteOps", [](BizApi& a) { return described(a.notes().postNoteOps("n", 3, J{{"ops", A{}}}, "c")); }, "POST /biz/notes/n/ops", J{{"base", 3}, {"delta", J{{"ops", A{}}}}, {"cid", "c"}}, ok("{}"), "{}"},
        {"notePresence none", [](BizApi& a) { return described(a.notes().notePresence("n", "c", std::nullopt)); }, "POST /biz/notes/n/presence", J{{"cid", "c"}, {"sel", QJsonValue::Null}}, ok("{}"), "{}"},
        {"notePresence sel", [](BizApi& a) { return described(a.notes().notePresence("n", "c", std::pair<qint64, qint64>{2, 5})); }, "POST /biz/notes/n/presence", J{{"cid", "c"}, {"sel", J{{"index", 2}, {"length", 5}}}}, ok("{}"), "{}"},
        {"vaultKey", [](BizApi& a) { return described(a.vault().vaultKey()); }, "GET /biz/vault", {}, ok(R"({"key":{"salt":"s","wrapped":"w"}})"), "s|200000|w"},
        {"vaultKey none", [](BizApi& a) { return described(a.vault().vaultKey()); }, "GET /biz/vault", {}, ok(R"({"key":null})"), "none"},
        {"setupVault", [](BizApi& a) { return described(a.vault().setupVault(VaultKey{"s", 1000, "w"})); }, "POST /biz/vault", J{{"salt", "s"}, {"iter", 1000}, {"wrapped", "w"}}, ok("{}"), "{}"},
        {"changeVaultKey", [](BizApi& a) { return described(a.vault().changeVaultKey(VaultKey{"s", 1000, "w"}, "old")); }, "PUT /biz/vault", J{{"salt", "s"}, {"iter", 1000}, {"wrapped", "w"}, {"oldWrapped", "old"}}, ok("{}"), "{}"},
        {"resetVault", [](BizApi& a) { return described(a.vault().resetVault()); }, "DELETE /biz/vault", {}, ok("{}"), "{}"},
        {"vaultItems", [](BizApi& a) { return described(a.vault().vaultItems()); }, "GET /biz/vault/items", {}, ok(R"({"items":[{"id":5,"blob":"b","meta":null,"size":10},{"blob":"x"}]})"), "[5|b|||10|0]"},
        {"vaultItems bad size", [](BizApi& a) { return described(a.vault().vaultItems()); }, "GET /biz/vault/items", {}, ok(R"({"items":[{"id":5,"size":"10"}]})"), "ReplyShapeError"},
        {"addVaultItem", [](BizApi& a) { return described(a.vault().addVaultItem("b", "m", 3, "t")); }, "POST /biz/vault/items", J{{"blob", "b"}, {"thumb", "t"}, {"meta", "m"}, {"size", 3}}, ok(R"({"id":"i"})"), "i||||0|0"},
        {"deleteVaultItem", [](BizApi& a) { return described(a.vault().deleteVaultItem("i")); }, "DELETE /biz/vault/items/i", {}, ok("{}"), "{}"},
    };
    // A 409 from updateNote shows up in the table as BizException 409, in the same form as the
    // 500, so the more specific type needs the next test.
    runEndpointCases(cases);
}

// Covers two things the table does not show: the concrete exception type of a conflict, and a call
// that sends two requests. One server records all of them, so the conflict is request 0 and the
// publink requests are 1 and 2.
TEST(Endpoints, NoteConflictAndPublinkRefetch)
{
    LoopbackHttp server{LoopbackHttp::Https};
    BizApi api({}, {});
    server.reply({409, "application/json", R"({"error":"changed meanwhile"})"});
    try {
        kesh::test::await(api.notes().updateNote("n", 1, "f"));
        // Needed because a call that returned normally would otherwise skip the handler and pass
        // without a check.
        FAIL() << "409 must be a conflict";
    } catch (const NoteConflict& e) {
        EXPECT_EQ(e.message(), "changed meanwhile");
    }
    // A reply without "on" fetches the link state again.
    server.setHandler([](const SeenRequest& r) {
        // PUT gets an object without on, GET the full state. Only the GET reply can supply url, so
        // the checks on link show that the state was fetched again and that this second result was
        // returned.
        return r.method == "GET" ? CannedReply{200, "application/json", R"({"on":true,"url":"u"})"} : CannedReply{200, "application/json", "{}"};
    });
    const NotePublink link = kesh::test::await(api.notes().putNotePublink("n", std::nullopt, true, QString("pw"), false));
    EXPECT_TRUE(link.on);
    EXPECT_EQ(link.url, "u");
    // Stops here on a wrong count, since the lines below index requests 1 and 2. The three are the
    // refused note update, the publink PUT and the GET that follows it.
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests()[1].body).object().value("password"), "pw");
    EXPECT_EQ(server.requests()[2].method + " " + server.requests()[2].target, "GET /biz/notes/n/publink");
}

// The note and vault bodies go out with their members in the documented order.
TEST(Endpoints, NoteBodiesKeepTheirKeyOrder)
{
    // call has one fixed return type so that different methods fit in one list. body holds the
    // exact bytes expected, compact and with the members in order.
    struct Case {
        const char* name;
        std::function<QCoro::Task<QJsonValue>(BizApi&)> call;
        QByteArray body;
    };
    // Turns a task with some other result type into one that yields a QJsonValue, as std::function
    // needs a single signature. The task is taken by value, so it lives in the coroutine's own
    // frame while it is awaited; a reference to the temporary could dangle once the call
    // expression ends.
    auto raw = [](auto task) -> QCoro::Task<QJsonValue> {
        co_await std::move(task);
        co_return QJsonValue();
    };
    // Calls that already return a QJsonValue task, such as setupVault, go in without raw. The
    // order is not alphabetical: sorted by name, updateNote would send {"folder":"f","version":4},
    // while its row demands version first. The rows fill in optional members such as tags, thumb
    // and parent, so that their places are checked as well.
    const QList<Case> cases{
        {"createNote", [raw](BizApi& a) { return raw(a.notes().createNote("T", "{}", "f", "x", "th", QStringList{"a"})); },
         R"({"folder":"f","title":"T","delta":"{}","text":"x","thumb":"th","tags":["a"]})"},
        {"updateNote", [raw](BizApi& a) { return raw(a.notes().updateNote("n", 4, "f")); }, R"({"version":4,"folder":"f"})"},
        {"patchNoteMeta", [raw](BizApi& a) { return raw(a.notes().patchNoteMeta("n", QString("t"), QStringList{"a"})); },
         R"({"title":"t","tags":["a"]})"},
        {"appendNote", [raw](BizApi& a) { return raw(a.notes().appendNote("n", "{}", "t", "th")); }, R"({"delta":"{}","text":"t","thumb":"th"})"},
        {"addNoteComment", [raw](BizApi& a) { return raw(a.notes().addNoteComment("n", 1, 2, {"u"}, "p", "hi")); },
         R"({"text":"hi","index":1,"length":2,"parent":"p","mentions":["u"]})"},
        {"setNoteAccess", [](BizApi& a) { return a.notes().setNoteAccess("n", NoteAccess{"view", "", {{"g", "view", "edit"}}, {{"u", "edit"}}}); },
         R"({"access":{"everyone":"view","friends":"","groups":[{"id":"g","member":"view","admin":"edit"}],"users":[{"id":"u","role":"edit"}]}})"},
        {"putNotePublink", [raw](BizApi& a) { return raw(a.notes().putNotePublink("n", PublinkExpiry::Day7, true, std::nullopt, false)); },
         R"({"on":true,"expiry":"7d","password":null,"showAuthor":false})"},
        {"postNoteOps", [](BizApi& a) { return a.notes().postNoteOps("n", 3, QJsonObject{{"ops", QJsonArray{}}}, "c"); },
         R"({"base":3,"delta":{"ops":[]},"cid":"c"})"},
        {"notePresence", [](BizApi& a) { return a.notes().notePresence("n", "c", std::pair<qint64, qint64>{2, 5}); },
         R"({"cid":"c","sel":{"index":2,"length":5}})"},
        {"setupVault", [](BizApi& a) { return a.vault().setupVault(VaultKey{"s", 1000, "w"}); }, R"({"salt":"s","iter":1000,"wrapped":"w"})"},
        {"changeVaultKey", [](BizApi& a) { return a.vault().changeVaultKey(VaultKey{"s", 1000, "w"}, "old"); },
         R"({"salt":"s","iter":1000,"wrapped":"w","oldWrapped":"old"})"},
        {"addVaultItem", [raw](BizApi& a) { return raw(a.vault().addVaultItem("b", "m", 3, "t")); }, R"({"blob":"b","thumb":"t","meta":"m","size":3})"},
    };
    for (const Case& c : cases) {
        // A new server for each case starts with no recorded requests, so index 0 below is the
        // first request of this case.
        LoopbackHttp server{LoopbackHttp::Https};
        // One reply has to do for all the methods. The on member matters to putNotePublink, which
        // would fetch the link state again without it.
        server.reply({200, "application/json", R"({"on":true})"});
        BizApi api({}, {});
        kesh::test::await(c.call(api));
        // Guards the index in the next line. A failure here leaves the test and skips the
        // remaining cases, whereas a wrong body is recorded and the loop goes on.
        ASSERT_FALSE(server.requests().isEmpty()) << c.name;
        // Compares bytes, not parsed JSON: a QJsonObject sorts its members by name and would hide
        // a wrong order.
        EXPECT_EQ(server.requests()[0].body, c.body) << c.name;
    }
}
