/*
 * Checks which chats a folder holds, how a store keeps one user's folder list in step with a
 * server and a saved copy, and how group admin rights and titles are resolved. The membership
 * rules run on small conversations built as JSON. The store runs against an in-memory backend that
 * counts its calls, can fail reads and can hold a write open while the test goes on. The admin
 * lookups read from a canned fetch function, and listed rights and titles appear after a load.
 */
#include "src/i18n/i18n.h"
#include "src/im/admins/group_admins.h"
#include "src/im/folders/folders.h"
#include "src/platform/preferences.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorosignal.h>

using namespace kesh::folders;
using kesh::test::await;

namespace {

// The cases use type 1 with "si_" ids, 3 with "sg_" ids and 4 with "sn_1". A recvMsgOpt of 1 or 2
// stands for a muted chat, 0 for one that is not.
QJsonObject conv(const char* id, int type, int unread = 0, int recvMsgOpt = 0)
{
    return {{"conversationID", id}, {"conversationType", type}, {"unreadCount", unread}, {"recvMsgOpt", recvMsgOpt}};
}

// The id and name are fixed, so two folders built from the same rules compare equal. The withChat
// checks depend on that.
ChatFolder folder(bool privates, bool groups, QStringList include = {}, QStringList exclude = {}, bool noMuted = false, bool noRead = false)
{
    return {"f", "F", privates, groups, include, exclude, noMuted, noRead};
}

TEST(ChatFolders, Membership)
{
    struct Case {
        const char* name;
        ChatFolder f;
        QJsonObject c;
        bool want;
    };
    // The first two rows fix the precedence: a chat in include gets in despite its type and both
    // filters, but exclude beats include.
    const Case cases[] = {
        {"included muted group in a folder without groups", folder(true, false, {"sg_1"}, {}, true, true), conv("sg_1", 3, 0, 2), true},
        {"in both lists", folder(true, true, {"si_1"}, {"si_1"}), conv("si_1", 1, 3), false},
        {"group needs groups", folder(true, false), conv("sg_1", 3, 1), false},
        {"private needs privates", folder(false, true), conv("si_1", 1, 1), false},
        {"other types count as private", folder(true, false), conv("sn_1", 4, 1), true},
        {"muted left out", folder(true, true, {}, {}, true), conv("si_1", 1, 1, 1), false},
        {"read left out", folder(true, true, {}, {}, false, true), conv("si_1", 1, 0), false},
        {"unread kept", folder(true, true, {}, {}, true, true), conv("si_1", 1, 2), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inFolder(c.f, c.c), c.want) << c.name;

    // Just si_1 and sg_2 are both unread and unmuted, so the unread figure of 2 below is a number
    // of chats. Summing their messages would give 2 + 1 = 3, and counting the muted sg_1 would
    // also give 3.
    const QList<QJsonObject> all{conv("si_1", 1, 2), conv("sg_1", 3, 5, 1), conv("si_2", 1, 0), conv("sg_2", 3, 1)};
    const ChatFolder everything = folder(true, true);
    EXPECT_EQ(folderChats(everything, all).size(), 4);
    EXPECT_EQ(folderChats(folder(false, true), all), (QList<QJsonObject>{all[1], all[3]}));
    // Muted conversations never count, even when the folder keeps them.
    EXPECT_EQ(folderUnread(everything, all), 2);
}

TEST(ChatFolders, WithChat)
{
    // A one-to-one chat taken out of a folder without privates only leaves include.
    EXPECT_EQ(folder(false, true, {"si_1"}).withChat("si_1", false), folder(false, true));
    // A group chat taken out of a folder with groups goes to exclude.
    EXPECT_EQ(folder(false, true).withChat("sg_1", false), folder(false, true, {}, {"sg_1"}));
    // Putting a chat back moves its id from exclude to include, although privates alone would
    // admit it once it is no longer excluded.
    EXPECT_EQ(folder(true, false, {}, {"si_1"}).withChat("si_1", true), folder(true, false, {"si_1"}, {}));
    // Adding a chat that is already included leaves one entry, not two.
    EXPECT_EQ(folder(true, false, {"x"}).withChat("x", true), folder(true, false, {"x"}));
}

TEST(ChatFolders, JsonAndSuggestions)
{
    const ChatFolder f{"id1", "Work", true, false, {"a"}, {"b"}, true, false};
    // The comparison is on the text, so it pins the order of the keys as well as their values.
    EXPECT_EQ(f.toJson().toJson(),
              R"({"id":"id1","name":"Work","privates":true,"groups":false,"include":["a"],"exclude":["b"],"noMuted":true,"noRead":false})");
    EXPECT_EQ(ChatFolder::fromJson(f.toJson().toObject()), f);
    // Reading is lenient field by field: the number 7 becomes the id "7", the text "true" counts
    // as false, the 3 inside include is skipped, and an exclude that is no list reads as empty.
    const ChatFolder odd = ChatFolder::fromJson(QJsonDocument::fromJson(R"({"id":7,"privates":"true","include":["a",3,"b"],"exclude":"x"})").object());
    EXPECT_EQ(odd, (ChatFolder{"7", "", false, false, {"a", "b"}, {}, false, false}));
    EXPECT_TRUE(parseFolders(QJsonValue("x")).isEmpty());
    // New ids are written in base 36: 36 * 36 is 1 * 36² + 0 * 36 + 0, hence "100".
    EXPECT_EQ(newFolderID(36 * 36), "100");

    // These two differ in nothing but id and name, so the name is what marks a suggestion as
    // taken. Of the three suggestions that leaves groups, offered with an empty id.
    const QList<ChatFolder> current{{"1", kesh::t("im.folders.unread")}, {"2", kesh::t("im.folders.privates")}};
    const QList<ChatFolder> offered = suggestedFolders(current);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0], (ChatFolder{"", kesh::t("im.folders.groups"), false, true, {}, {}, false, false}));
    EXPECT_EQ(suggestedFolders({}).size(), 3);
}

// The flag is read once, when a write starts. Resetting it lets later writes through, but a write
// already waiting goes on only when opened() is emitted.
class FolderPutGate : public QObject {
    Q_OBJECT
public:
    bool closed = false;
Q_SIGNALS:
    void opened();
};

class FakeFoldersBackend : public FoldersBackend {
public:
    std::optional<QString> user = QStringLiteral("alice");
    QHash<QString, QJsonArray> server;
    bool failGets = false;
    int gets = 0;
    int puts = 0;
    FolderPutGate putGate;

    std::optional<QString> userID() const override { return user; }
    QCoro::Task<QJsonArray> folders() override
    {
        ++gets;
        // The body is a coroutine, so the exception is kept in the task and surfaces where the
        // caller awaits it, much like a failed request.
        if (failGets)
            throw std::runtime_error("offline");
        const QJsonArray copy = server.value(user.value_or(QString()));
        co_return copy;
    }
    QCoro::Task<QJsonArray> saveFolders(QJsonArray folders) override
    {
        // Counted before the gate, so a test can wait for puts to reach 1 and know that the write
        // is under way but unanswered.
        ++puts;
        // The user is taken before the coroutine can suspend, so a held write still lands under
        // the user who started it.
        const QString who = user.value_or(QString());
        if (putGate.closed)
            co_await qCoro(&putGate, &FolderPutGate::opened);
        server.insert(who, folders);
        const QJsonArray copy = folders;
        co_return copy;
    }
};

class FoldersStore : public testing::Test {
protected:
    void SetUp() override
    {
        prefs = std::make_unique<kesh::Preferences>(dir.filePath("prefs.json"));
        kesh::Preferences::setInstanceForTesting(prefs.get());
        backend = std::make_shared<FakeFoldersBackend>();
        store.setBackend(backend);
    }
    // Fixture members are destroyed after TearDown, so the global pointer is cleared while prefs
    // is still alive and cannot dangle into the next test.
    void TearDown() override { kesh::Preferences::setInstanceForTesting(nullptr); }

    static QJsonArray listOf(const QList<ChatFolder>& folders)
    {
        QJsonArray a;
        for (const auto& f : folders)
            a.append(f.toJson().toObject());
        return a;
    }

    QTemporaryDir dir;
    std::unique_ptr<kesh::Preferences> prefs;
    std::shared_ptr<FakeFoldersBackend> backend;
    // Declared last and so destroyed first, while the backend and the preferences still exist.
    Folders store;
};

TEST_F(FoldersStore, LoadsCacheThenServerAndClearsSelection)
{
    const ChatFolder a{"a", "A", true};
    const ChatFolder b{"b", "B", false, true};
    // The saved copy lacks b, so the checks after the load can tell that the server's list
    // replaced it both in memory and in the preferences.
    prefs->setString("chatFolders.alice", QString::fromUtf8(foldersJsonText({a})));
    backend->server.insert("alice", listOf({a, b}));
    await(store.load());
    EXPECT_EQ(store.list().value(), (QList<ChatFolder>{a, b}));
    EXPECT_EQ(prefs->getString("chatFolders.alice"), QString::fromUtf8(foldersJsonText({a, b})));

    store.selected().set(QStringLiteral("b"));
    await(store.remove("b"));
    EXPECT_EQ(store.list().value(), QList<ChatFolder>{a});
    EXPECT_EQ(store.selected().value(), std::nullopt);

    // A put with a known id replaces that folder in place, so A2 stays first. The id b was removed
    // above, so putting it again appends it.
    await(store.put(a.copyWith(QStringLiteral("A2"))));
    await(store.put(b));
    EXPECT_EQ(store.list().value(), (QList<ChatFolder>{a.copyWith(QStringLiteral("A2")), b}));
}

// After a failed read the saved list is shown but is no base for writing: put, remove and save
// each throw before a request goes out, which the puts counter confirms.
TEST_F(FoldersStore, PutAfterFailedLoadSendsNothingAndFails)
{
    const ChatFolder cached{"c", "Cached", true};
    prefs->setString("chatFolders.alice", QString::fromUtf8(foldersJsonText({cached})));
    backend->failGets = true;
    await(store.load());
    EXPECT_EQ(store.list().value(), QList<ChatFolder>{cached});
    EXPECT_THROW(await(store.put(ChatFolder{"n", "New", true})), FoldersNotReady);
    EXPECT_THROW(await(store.remove("c")), FoldersNotReady);
    EXPECT_THROW(await(store.save({})), FoldersNotReady);
    EXPECT_EQ(backend->puts, 0);

    // Once the server answers, a list built from a stale cache is refused unsent.
    backend->failGets = false;
    backend->server.insert("alice", listOf({ChatFolder{"s", "Server", false, true}}));
    // This store has not loaded yet, so save has to read the server first. It then refuses the
    // caller's list and shows the server's instead.
    Folders fresh;
    fresh.setBackend(backend);
    EXPECT_THROW(await(fresh.save({cached, ChatFolder{"n", "New"}})), FoldersNotReady);
    EXPECT_EQ(backend->puts, 0);
    EXPECT_EQ(fresh.list().value(), (QList<ChatFolder>{ChatFolder{"s", "Server", false, true}}));
}

// Failures are swallowed so that done is set whichever way the save ends. Both pointers must
// outlive the task, while the list is a copy kept in the coroutine frame.
QCoro::Task<> saveInBackground(Folders* store, QList<ChatFolder> folders, bool* done)
{
    try {
        auto task = store->save(folders);
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}

TEST_F(FoldersStore, AnswerAfterUserSwitchIsDropped)
{
    backend->server.insert("alice", listOf({ChatFolder{"a", "A"}}));
    backend->server.insert("bob", listOf({ChatFolder{"b", "B"}}));
    await(store.load());

    backend->putGate.closed = true;
    bool done = false;
    // A QCoro task starts running at once, so this goes ahead to the closed gate and control
    // returns here with alice's write pending.
    auto task = saveInBackground(&store, {ChatFolder{"a", "A"}, ChatFolder{"a2", "A2"}}, &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->puts == 1; }, 5000));
    backend->user = QStringLiteral("bob");
    backend->putGate.closed = false;
    await(store.load());
    EXPECT_EQ(store.list().value(), QList<ChatFolder>{(ChatFolder{"b", "B"})});
    // Alice's answer arrives while bob is current. Neither the visible list nor bob's saved copy
    // may change because of it.
    Q_EMIT backend->putGate.opened();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(store.list().value(), QList<ChatFolder>{(ChatFolder{"b", "B"})});
    EXPECT_EQ(prefs->getString("chatFolders.bob"), QString::fromUtf8(foldersJsonText({ChatFolder{"b", "B"}})));
}

using kesh::admins::GroupAdmins;
using kesh::api::AdminRights;
using kesh::api::GroupAdmin;

QCoro::Task<QList<GroupAdmin>> listedAdmins(QString groupID)
{
    if (groupID == "broken")
        throw std::runtime_error("500");
    // u100 is listed with no rights at all, so the test can show that level 100 outranks the list.
    co_return QList<GroupAdmin>{{"u60", 60, AdminRights{true, false, false, false, false, false}, "Mod", "owner"},
                                {"u100", 100, AdminRights::none(), "", ""}};
}

TEST(GroupAdminsCache, RightsAndTitles)
{
    GroupAdmins admins;
    admins.setFetch(&listedAdmins);
    EXPECT_EQ(admins.of("g"), std::nullopt);
    EXPECT_EQ(admins.rights("g", 60, "u60"), AdminRights::defaults());
    EXPECT_EQ(await(admins.load("g")).size(), 2);
    // A failed fetch gives the caller an empty list but is not remembered, so of() still reports
    // the group as unknown rather than as one without admins.
    EXPECT_TRUE(await(admins.load("broken")).isEmpty());
    EXPECT_EQ(admins.of("broken"), std::nullopt);

    // Level 100 has every right, whatever is listed; 60 unlisted has the defaults; 20 none.
    EXPECT_EQ(admins.rights("g", 100, "u100"), AdminRights::all());
    EXPECT_EQ(admins.rights("g", 60, "u60"), (AdminRights{true, false, false, false, false, false}));
    EXPECT_EQ(admins.rights("g", 60, "other"), AdminRights::defaults());
    EXPECT_FALSE(admins.rights("g", 60, "other").addAdmins);
    // The level passed in decides first: u60 has a listed entry, yet at level 20 it gives no
    // rights.
    EXPECT_EQ(admins.rights("g", 20, "u60"), AdminRights::none());
    EXPECT_EQ(admins.title("g", "u60"), "Mod");
    EXPECT_EQ(admins.title("g", "nobody"), "");
    EXPECT_EQ(admins.title("x", "u60"), "");
}

TEST(AdminRightsRecord, JsonAndNamedRights)
{
    // Just a JSON boolean grants a right; the text "true" does not.
    EXPECT_FALSE(AdminRights::fromJson(QJsonDocument::fromJson(R"({"pinMessages":"true"})").object()).pinMessages);
    EXPECT_EQ(AdminRights::defaults().withRight("addAdmins", true), AdminRights::all());
    // An unknown name changes nothing when written and reads as false.
    EXPECT_EQ(AdminRights::defaults().withRight("nonsense", true), AdminRights::defaults());
    EXPECT_TRUE(AdminRights::all()["banUsers"]);
    EXPECT_FALSE(AdminRights::all()["nonsense"]);
    EXPECT_EQ(qHash(AdminRights::defaults()), qHash(AdminRights::all().withRight("addAdmins", false)));
    EXPECT_EQ(AdminRights::defaults().toJsonText(),
              R"({"changeInfo":true,"deleteMessages":true,"banUsers":true,"inviteUsers":true,"addAdmins":false,"pinMessages":true})");
}

} // namespace

#include "folders_admins_test.moc"
