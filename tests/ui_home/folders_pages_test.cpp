/*
 * Drives the chat folder pages, the folder chooser and the chat picker through their widgets,
 * against an in-memory server that can refuse saves. The fixture ties a folder store to that
 * server, sets sample chats and pushes pages onto a navigator in a shown window; source() hands
 * the pages the same store and chats plus a scripted picker. Tests act on a page or dialog, then
 * compare the server's JSON, the store and what is on screen. Where a dialog is involved, the
 * coroutine is started first, a button in its dialog is pressed, and the task is awaited after
 * that.
 */
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QStandardItemModel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/folders/folders.h"
#include "src/platform/preferences.h"
#include "src/ui/home/chats_tab.h"
#include "src/ui/home/choose_folders.h"
#include "src/ui/pick/chats_picker.h"
#include "src/ui/home/folder_edit_page.h"
#include "src/ui/home/folders_page.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_home/sample_chats.h"

using namespace kesh;
using namespace kesh::ui;
using namespace kesh::ui::home;
using kesh::folders::ChatFolder;

namespace {

// The server's copy of the folders; refuses saves while refuse is set.
struct FakeServer : kesh::folders::FoldersBackend {
    QJsonArray stored;
    bool refuse = false;
    // Counts attempts, refused ones included, so a test can wait for a save that fails.
    int saves = 0;
    // The same ID that SetUp gives to the sample chats.
    std::optional<QString> userID() const override { return QStringLiteral("me"); }
    QCoro::Task<QJsonArray> folders() override
    {
        QJsonArray answer = stored;
        co_return answer;
    }
    QCoro::Task<QJsonArray> saveFolders(QJsonArray folders) override
    {
        ++saves;
        // Thrown inside the coroutine, so the error reaches whoever awaits the task, and stored
        // keeps its old content.
        if (refuse)
            throw AppError(403, QStringLiteral("refused by the server"));
        stored = folders;
        QJsonArray answer = stored; // a copy: the member must not be moved out
        co_return answer;
    }
};

ChatFolder folder(const QString& id, const QString& name, QStringList include = {}, bool privates = false)
{
    ChatFolder f;
    f.id = id;
    f.name = name;
    f.include = std::move(include);
    f.privates = privates;
    return f;
}

QJsonArray toJson(const QList<ChatFolder>& list)
{
    QJsonArray a;
    for (const ChatFolder& f : list)
        a.append(f.toJson().toObject());
    return a;
}

QStringList names(const QList<ChatFolder>& list)
{
    QStringList out;
    for (const ChatFolder& f : list)
        out.append(f.name);
    return out;
}

QStringList rowNames(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

// Folder pages over a scripted server, inside a navigator in a shown window.
class FoldersPagesTest : public test::UiTest {
protected:
    QTemporaryDir dir;
    // Preferences are installed as a raw pointer, so TearDown has to clear it before this member
    // is destroyed.
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    kesh::folders::Folders store;
    Observable<QList<openim::ConversationInfo>> chats;
    // The scripted picker reads these two at the moment it is called, so a test can change them
    // between picks on the same page.
    QStringList pickerAnswer;
    bool pickerCancels = false;
    Navigator* nav = nullptr;

    void SetUp() override
    {
        UiTest::SetUp();
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.json"));
        Preferences::setInstanceForTesting(prefs.get());
        store.setBackend(server);
        chats.set(test::sampleChats(QDateTime::currentDateTime(), QStringLiteral("me")));
        // The navigator starts with a plain widget as its first page. A depth of 1 therefore means
        // that the page under test has closed, and 2 that it is still open.
        nav = new Navigator(new QWidget, window);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(nav);
        show();
    }
    void TearDown() override
    {
        // The base class tears down its part while the test preferences are still installed; the
        // pointer is cleared afterwards.
        UiTest::TearDown();
        Preferences::setInstanceForTesting(nullptr);
    }
    FolderPagesSource source()
    {
        FolderPagesSource s;
        s.folders = &store;
        s.conversations = &chats;
        // The lambda is not a coroutine itself. It works out the answer at once and passes it on
        // by value, so the task does not depend on the lambda's captures after the call.
        s.pickChats = [this](QWidget*, QString, QStringList) -> QCoro::Task<std::optional<QStringList>> {
            // A cancelled pick is nullopt, which differs from a confirmed pick of no chats, an
            // empty list.
            const std::optional<QStringList> a = pickerCancels ? std::nullopt : std::optional<QStringList>(pickerAnswer);
            return answer(a);
        };
        return s;
    }
    static QCoro::Task<std::optional<QStringList>> answer(std::optional<QStringList> a) { co_return a; }
    // The server holds list and the store has loaded it.
    void serverHas(const QList<ChatFolder>& list)
    {
        // Replaces the server's whole list, then waits for the load, so the store is up to date
        // when this returns.
        server->stored = toJson(list);
        test::await(store.load());
    }
    template <typename Page>
    Page* open(Page* page)
    {
        nav->push(page);
        settle();
        return page;
    }
    static QString toastText()
    {
        // Without a toast on screen the text is empty, so a comparison fails instead of reading
        // through a null pointer.
        ToastBubble* b = currentToast();
        return b ? b->text() : QString();
    }
};

TEST(FolderMath, ReorderMovesToTheSlotBeforeTheDropPosition)
{
    const QList<ChatFolder> abc{folder("a", "A"), folder("b", "B"), folder("c", "C")};
    // The target is a gap in the list as it was before the move. Moving 0 to 2 puts A in front of
    // C, giving B, A, C. Gaps 1 and 2 both border row 1, so dropping B there changes nothing.
    const struct {
        int from, to;
        QStringList order;
    } cases[] = {
        {0, 3, {"B", "C", "A"}},  // first dragged below the third
        {2, 0, {"C", "A", "B"}},  // third dragged above the first
        {0, 2, {"B", "A", "C"}},
        {1, 1, {"A", "B", "C"}},  // dropped where it was
        {1, 2, {"A", "B", "C"}},
        {5, 0, {"A", "B", "C"}},  // no such row
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(movedFolders(abc, c.from, c.to)), c.order) << c.from << " -> " << c.to;
}

TEST(FolderMath, DescriptionNamesKindsChatsAndFilters)
{
    const QString sep = t("app.foldersPage.listSep");
    ChatFolder both = folder("x", "X");
    both.privates = both.groups = true;
    ChatFolder groupsUnread = folder("y", "Y", {"c1", "c2"});
    groupsUnread.groups = true;
    groupsUnread.noRead = true;
    groupsUnread.noMuted = true;
    // Both kinds together collapse into one phrase. Otherwise the parts follow a fixed order:
    // kind, number of chats picked by hand, unread filter, muted filter. A folder that takes
    // nothing has an empty description.
    EXPECT_EQ(describeFolder(both), t("im.folders.allChats"));
    EXPECT_EQ(describeFolder(groupsUnread), QStringList({t("im.folders.allGroups"), t("im.folders.nChats", {{"n", "2"}}),
                                                         t("im.folders.unreadOnly"), t("im.folders.noMuted")})
                                                .join(sep));
    EXPECT_EQ(describeFolder(folder("z", "Z")), QString());
}

TEST_F(FoldersPagesTest, PageListsFoldersWithCountsAndOffersNewAndSuggestionsBelowTen)
{
    // c1 and c3 by hand; the privates folder takes every one-to-one sample chat.
    QList<ChatFolder> list{folder("w", "Work", {"c1", "c3"}), folder("p", t("im.folders.privates"), {}, true)};
    serverHas(list);
    auto* page = open(new FoldersPage(source()));
    EXPECT_EQ(rowNames(page->folderList()), (QStringList{"Work", t("im.folders.privates")}));
    // The row's second line, the chat count, is kept under the role after Qt::UserRole.
    EXPECT_EQ(page->folderList()->item(0)->data(Qt::UserRole + 1).toString(), t("folders.chatCount", {{"n", "2"}}));
    // Counts each sample chat whose type is not 3, a chat without a type included, since value_or
    // turns that into 0.
    int privates = 0;
    for (const auto& c : chats.value())
        privates += c.conversationType.value_or(0) != 3 ? 1 : 0;
    EXPECT_EQ(page->folderList()->item(1)->data(Qt::UserRole + 1).toString(),
              t("folders.chatCount", {{"n", QString::number(privates)}}));

    // A suggestion is gone once a folder has exactly its name.
    QStringList offered;
    // findChildren also returns hidden buttons, so visibility relative to the page decides what
    // counts as offered.
    for (QPushButton* b : page->findChildren<QPushButton*>("addSuggestion"))
        if (b->isVisibleTo(page))
            offered.append(b->property("folderName").toString());
    EXPECT_EQ(offered, (QStringList{t("im.folders.unread"), t("im.folders.groups")}));

    const auto shownButtons = [page](const char* name) {
        int n = 0;
        for (QPushButton* b : page->findChildren<QPushButton*>(name))
            n += b->isVisibleTo(page) ? 1 : 0;
        return n;
    };
    // Adds F2 to F8, seven folders on top of the first two. With nine there is still room, so the
    // new button and both suggestions stay.
    for (int i = 2; i < 9; ++i)
        list.append(folder(QString::number(i), QStringLiteral("F%1").arg(i)));
    serverHas(list);
    settle();
    EXPECT_EQ(page->folderList()->count(), 9);
    EXPECT_EQ(shownButtons("newFolder"), 1);
    EXPECT_EQ(shownButtons("addSuggestion"), 2);
    // The tenth folder reaches the limit: the new button and the suggestions disappear together.
    list.append(folder("9", "F9"));
    serverHas(list);
    settle();
    EXPECT_EQ(page->folderList()->count(), 10);
    EXPECT_EQ(shownButtons("newFolder"), 0);
    EXPECT_EQ(shownButtons("addSuggestion"), 0);
}

TEST_F(FoldersPagesTest, SuggestionIsAddedAtTheEndUnderAFreshId)
{
    serverHas({folder("w", "Work", {"c1"})});
    auto* page = open(new FoldersPage(source()));
    QPushButton* unread = nullptr;
    for (QPushButton* b : page->findChildren<QPushButton*>("addSuggestion"))
        if (b->isVisibleTo(page) && b->property("folderName").toString() == t("im.folders.unread"))
            unread = b;
    ASSERT_NE(unread, nullptr);
    unread->click();
    // The click gives the test no task to await, so it watches the store until the new folder
    // arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.list().value().size() == 2; }, 5000));
    const ChatFolder added = store.list().value().at(1);
    EXPECT_EQ(added.name, t("im.folders.unread"));
    // The unread suggestion covers both kinds of chat and narrows them with the unread filter.
    EXPECT_TRUE(added.privates && added.groups && added.noRead);
    EXPECT_FALSE(added.id.isEmpty());
    EXPECT_NE(added.id, "w");
    EXPECT_EQ(server->stored.size(), 2);
    settle();
    EXPECT_EQ(rowNames(page->folderList()), (QStringList{"Work", t("im.folders.unread")}));
}

TEST_F(FoldersPagesTest, ReorderSavesTheWholeListAndARefusalShowsTheServersOrder)
{
    serverHas({folder("a", "A", {"c1"}), folder("b", "B", {"c1"}), folder("c", "C", {"c1"})});
    auto* page = open(new FoldersPage(source()));
    // Gap 3 lies below the last row, so A goes to the end. This is the first save.
    test::await(page->moveFolder(0, 3));
    EXPECT_EQ(names(kesh::folders::parseFolders(server->stored)), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(rowNames(page->folderList()), (QStringList{"B", "C", "A"}));

    // A drag the server refuses: the rows go back to the stored order.
    server->refuse = true;
    // Moving the row in the view's own model stands in for a drag. A goes from row 2 to the top,
    // so the widget shows A, B, C before the server has answered.
    page->folderList()->model()->moveRows({}, 2, 1, {}, 0);
    // The count rises before the refusal is thrown, so reaching 2 only proves that the save was
    // tried; settle then lets the page put its rows back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->saves == 2; }, 5000));
    settle();
    EXPECT_EQ(names(store.list().value()), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(rowNames(page->folderList()), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(toastText(), "refused by the server");
}

TEST_F(FoldersPagesTest, CreateValidatesThenStoresTrimmedAndCloses)
{
    serverHas({});
    auto* page = open(new FolderEditPage(source(), std::nullopt));
    EXPECT_EQ(page->title(), t("folderEdit.newTitle"));
    // A folder that does not exist yet has nothing to delete, so the button is not created.
    EXPECT_EQ(page->findChild<QPushButton*>("deleteFolder"), nullptr);
    EXPECT_EQ(page->nameField()->maxLength(), 12);

    // Refusals change nothing.
    const struct {
        QString name;
        QString toast;
    } refusals[] = {{"   ", t("folderEdit.nameRequired")}, {"Work", t("folderEdit.chatsRequired")}};
    // The name is checked before the chats: three spaces count as no name, and "Work" passes that
    // check but fails because the folder takes no chats.
    for (const auto& r : refusals) {
        page->nameField()->setText(r.name);
        test::await(page->save());
        EXPECT_EQ(toastText(), r.toast) << r.name.toStdString();
        EXPECT_EQ(server->saves, 0);
    }
    // Left-out chats and the unread filter alone do not make a folder.
    page->findChild<QCheckBox*>("noRead")->click();
    pickerAnswer = {"c2"};
    // false picks for the left-out list, true for the included one.
    test::await(page->pick(false));
    settle();
    test::await(page->save());
    EXPECT_EQ(toastText(), t("folderEdit.chatsRequired"));
    EXPECT_EQ(server->saves, 0);

    page->findChild<QCheckBox*>("allGroups")->click();
    settle();
    // The field still holds "Work" from the refusals, so it is emptied before typing.
    page->nameField()->clear();
    // Typed key by key, so the length limit applies as it does for a user. The first 12 characters
    // are two spaces and "Team proje"; trimming then leaves 10.
    QTest::keyClicks(page->nameField(), "  Team projects 2026 ");
    EXPECT_TRUE(page->isDirty());
    test::await(page->save());
    settle();
    ASSERT_EQ(store.list().value().size(), 1);
    const ChatFolder saved = store.list().value().front();
    EXPECT_EQ(saved.name, "Team proje");  // the field keeps 12 characters, stored trimmed
    EXPECT_TRUE(saved.groups);
    EXPECT_TRUE(saved.noRead);
    // The filter and the left-out chat were chosen before the refused save and are still there for
    // the one that succeeds.
    EXPECT_EQ(saved.exclude, QStringList{"c2"});
    EXPECT_EQ(nav->depth(), 1) << "the page closes after a save";
}

TEST_F(FoldersPagesTest, RenameKeepsThePlaceAndARefusedSaveKeepsTheEdits)
{
    serverHas({folder("a", "A", {"c1"}), folder("b", "B", {"c3"})});
    auto* page = open(new FolderEditPage(source(), store.list().value().at(0)));
    EXPECT_EQ(page->title(), t("folderEdit.editTitle"));
    page->nameField()->setText("Friends");
    server->refuse = true;
    test::await(page->save());
    EXPECT_EQ(toastText(), "refused by the server");
    EXPECT_EQ(names(store.list().value()), (QStringList{"A", "B"}));
    // After a refusal the page stays open with the typed name and is no longer marked as saving,
    // so the same page can try again below.
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(page->nameField()->text(), "Friends");
    EXPECT_FALSE(page->isSaving());

    server->refuse = false;
    test::await(page->save());
    EXPECT_EQ(names(store.list().value()), (QStringList{"Friends", "B"}));
    // The ID is unchanged: the edited folder replaces its old entry in place and is not added as a
    // new one.
    EXPECT_EQ(store.list().value().at(0).id, "a");
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(FoldersPagesTest, DeleteAsksThenRemovesAndARefusalKeepsTheFolder)
{
    serverHas({folder("a", "A", {"c1"}), folder("b", "B", {"c3"})});
    auto* page = open(new FolderEditPage(source(), store.list().value().at(1)));
    // Must be called after deleteFolder has returned its task. A QCoro task runs up to its first
    // suspension when called, so by then the dialog is open and can be found.
    const auto answer = [this](bool yes) {
        auto* dlg = window->findChild<ModalDialog*>("confirmDialog");
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->findChild<QLabel*>("dialogTitle")->text(), t("folderEdit.deleteTitle", {{"name", "B"}}));
        dlg->findChild<QPushButton*>(yes ? "okButton" : "cancelButton")->click();
    };
    auto* del = page->findChild<QPushButton*>("deleteFolder");
    ASSERT_NE(del, nullptr);

    server->refuse = true;
    auto refused = page->deleteFolder();
    // The dialog has to be answered before the task is awaited, or the await would wait for a
    // click that never comes.
    answer(true);
    test::await(std::move(refused));
    EXPECT_EQ(names(store.list().value()), (QStringList{"A", "B"}));
    EXPECT_EQ(toastText(), "refused by the server");
    settle();

    // The server accepts saves again, so it is the cancel that keeps both folders here.
    server->refuse = false;
    auto cancelled = page->deleteFolder();
    answer(false);
    test::await(std::move(cancelled));
    EXPECT_EQ(store.list().value().size(), 2);

    auto removing = page->deleteFolder();
    answer(true);
    test::await(std::move(removing));
    EXPECT_EQ(names(store.list().value()), QStringList{"A"});
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(FoldersPagesTest, PickedChatsLeaveTheOtherListAndGoneChatsCanBeRemoved)
{
    // One included ID matches no sample chat, and c3 starts on the left-out list so that the pick
    // below has to move it.
    ChatFolder f = folder("a", "A", {"c1", "left-long-ago"});
    f.exclude = {"c3", "c5"};
    serverHas({f});
    auto* page = open(new FolderEditPage(source(), f));
    // A chat no longer in the list shows as gone.
    QLabel* gone = nullptr;
    for (QWidget* row : page->findChildren<QWidget*>("includedChat"))
        if (row->isVisibleTo(page) && row->property("conversationID") == "left-long-ago")
            gone = row->findChild<QLabel*>("chatName");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->text(), t("folderEdit.gone"));

    pickerAnswer = {"c1", "c3"};
    // The answer replaces the whole included list, which drops the chat that is gone. c3 cannot be
    // on both lists, so it leaves the left-out one and c5 remains there.
    test::await(page->pick(true));
    settle();
    EXPECT_EQ(page->working().include, (QStringList{"c1", "c3"}));
    EXPECT_EQ(page->working().exclude, QStringList{"c5"});
    pickerCancels = true;
    // pickerAnswer still holds c1 and c3, so an unchanged left-out list shows that the cancel was
    // respected.
    test::await(page->pick(false));
    EXPECT_EQ(page->working().exclude, QStringList{"c5"});

    for (QWidget* row : page->findChildren<QWidget*>("excludedChat"))
        if (row->isVisibleTo(page) && row->property("conversationID") == "c5")
            row->findChild<QToolButton*>("removeChat")->click();
    settle();
    EXPECT_TRUE(page->working().exclude.isEmpty());
    EXPECT_EQ(server->saves, 0) << "edits stay on the page until saved";
}

TEST_F(FoldersPagesTest, ServersCopyReplacesTheWorkingCopyOnlyUntilTheUserTypes)
{
    const ChatFolder cached = folder("a", "Old", {"c1"});
    // Set straight into the store, like a cached list that the server has not confirmed yet.
    store.list().set({cached});
    auto* page = open(new FolderEditPage(source(), cached));
    server->stored = toJson({folder("a", "New", {"c1", "c3"})});
    // The page is still untouched, so the load may replace both its name and its chats.
    test::await(store.load());
    settle();
    EXPECT_EQ(page->nameField()->text(), "New");
    EXPECT_EQ(page->working().include, (QStringList{"c1", "c3"}));

    // One typed character is enough to protect the whole working copy: the later load changes
    // neither the name nor the chats, though only the name was edited.
    QTest::keyClicks(page->nameField(), "!");
    server->stored = toJson({folder("a", "Newer", {"c7"})});
    test::await(store.load());
    settle();
    EXPECT_EQ(page->nameField()->text(), "New!");
    EXPECT_EQ(page->working().include, (QStringList{"c1", "c3"}));
}

TEST_F(FoldersPagesTest, ChooserTogglesAChatThroughIncludeAndExclude)
{
    // c1 is a one-to-one chat: in "Privates" only by its kind.
    serverHas({folder("p", "Privates", {}, true), folder("w", "Work", {"c3"})});
    const openim::ConversationInfo c1 = chats.value().at(0);
    // Opens the chooser for c1, sets one box per folder in folder order, then confirms or cancels.
    // A failed ASSERT leaves just this lambda, not the test.
    const auto choose = [&](const QList<bool>& ticks, bool confirmIt) {
        auto choosing = chooseFolders(window, c1, source());
        auto* dlg = window->findChild<ModalDialog*>("chooseFoldersDialog");
        ASSERT_NE(dlg, nullptr);
        const auto boxes = dlg->findChildren<QCheckBox*>("folderChoice");
        ASSERT_EQ(boxes.size(), ticks.size());
        for (int i = 0; i < boxes.size(); ++i)
            boxes[i]->setChecked(ticks[i]);
        dlg->findChild<QPushButton*>(confirmIt ? "okButton" : "cancelButton")->click();
        test::await(std::move(choosing));
        settle();
    };
    choose({false, true}, false);
    EXPECT_EQ(server->saves, 0) << "cancel saves nothing";

    // Privates takes c1 by its kind, so unticking it has to put c1 on the left-out list. Work
    // takes it by hand, so ticking appends c1 after c3.
    choose({false, true}, true);
    auto list = store.list().value();
    EXPECT_EQ(list.at(0).exclude, QStringList{"c1"});
    EXPECT_EQ(list.at(1).include, (QStringList{"c3", "c1"}));

    // Ticking Privates again takes c1 off the left-out list and also adds it by hand, although its
    // kind would be enough.
    choose({true, true}, true);
    list = store.list().value();
    EXPECT_TRUE(list.at(0).exclude.isEmpty());
    EXPECT_EQ(list.at(0).include, QStringList{"c1"});

    // Unchanged ticks still save the list as it stands.
    const int before = server->saves;
    choose({true, true}, true);
    EXPECT_EQ(server->saves, before + 1);
    EXPECT_EQ(store.list().value(), list);

    server->refuse = true;
    choose({false, false}, true);
    // The refused change would have taken c1 out of both folders; the store must still equal the
    // list from before.
    EXPECT_EQ(store.list().value(), list);
    EXPECT_EQ(toastText(), "refused by the server");
}

TEST_F(FoldersPagesTest, ChooserWithoutFoldersOpensANewFolderHoldingTheChat)
{
    serverHas({});
    const openim::ConversationInfo c1 = chats.value().at(0);
    // There are no folders to tick, so a confirm dialog comes up in place of the chooser.
    auto choosing = chooseFolders(nav->page(0), c1, source());
    auto* dlg = window->findChild<ModalDialog*>("confirmDialog");
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QPushButton*>("okButton")->click();
    // The new page opens some time after the click, so the test waits for the navigator's depth to
    // grow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 2; }, 5000));
    auto* page = qobject_cast<FolderEditPage*>(nav->topPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->working().include, QStringList{"c1"});
    EXPECT_EQ(page->title(), t("folderEdit.newTitle"));
    EXPECT_EQ(page->findChild<QPushButton*>("deleteFolder"), nullptr);
    // Leaving the page without saving discards the new folder, so the server sees no save.
    nav->pop();
    test::await(std::move(choosing));
    EXPECT_EQ(server->saves, 0);
}

TEST_F(FoldersPagesTest, PickerOffersChatsBySearchAndKeepsTheOrderOfTicking)
{
    QList<openim::ConversationInfo> list = chats.value();
    // An extra chat of a kind the picker does not offer. Its name contains "Book", so it would
    // also turn up in the search below if it were let in.
    openim::ConversationInfo notice;
    notice.conversationID = "n1";
    notice.conversationType = 4;  // not a person or a group
    notice.showName = "Book notices";
    list.append(notice);
    const QString title = "Pick";
    // Returns the running task along with its dialog, because the caller needs the task later to
    // read the result.
    const auto open = [&](const QStringList& initial) {
        auto picking = ui::pick::pickChats(window, title, initial, list);
        auto* dlg = window->findChild<ModalDialog*>("chatPicker");
        return std::make_pair(std::move(picking), dlg);
    };
    auto [picking, dlg] = open({"c1", "gone"});
    ASSERT_NE(dlg, nullptr);
    auto* view = dlg->findChild<QListView*>("pickerList");
    auto* model = qobject_cast<QStandardItemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), chats.value().size()) << "only one-to-one and group chats";
    // Search hides rows in the view and leaves them in the model, so the visible IDs are collected
    // by asking the view about each row.
    const auto shown = [&] {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            if (!view->isRowHidden(r))
                out.append(model->item(r)->data(Qt::UserRole).toString());
        return out;
    };
    // The search ignores case and surrounding spaces, so this finds the one offered chat with
    // "book" in it.
    dlg->findChild<QLineEdit*>("pickerSearch")->setText("  BOOK ");
    EXPECT_EQ(shown(), QStringList{"c6"});
    dlg->findChild<QLineEdit*>("pickerSearch")->setText("");
    EXPECT_EQ(shown().size(), chats.value().size());

    // Sets the check state in the model, and ignores an ID that has no row.
    const auto tick = [&](const QString& id, bool on) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->item(r)->data(Qt::UserRole) == id)
                model->item(r)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    EXPECT_EQ(model->item(0)->checkState(), Qt::Checked);  // c1 starts ticked
    // The choice starts as c1, gone. Ticking c6 appends it, unticking c1 removes it and ticking c2
    // appends again, which leaves gone, c6, c2.
    tick("c6", true);
    tick("c1", false);
    tick("c2", true);
    auto* ok = dlg->findChild<QPushButton*>("okButton");
    // The count of 3 includes "gone", which has no row but stays chosen.
    EXPECT_EQ(ok->text(), t("components.chatsPicker.ok", {{"n", "3"}}));
    ok->click();
    EXPECT_EQ(test::await(std::move(picking)), (QStringList{"gone", "c6", "c2"}));
    settle();

    auto [cancelled, second] = open({"c1"});
    ASSERT_NE(second, nullptr);
    second->findChild<QPushButton*>("cancelButton")->click();
    // Cancelling gives no value at all, not the initial choice.
    EXPECT_EQ(test::await(std::move(cancelled)), std::nullopt);
}

TEST_F(FoldersPagesTest, ChatsTabOpensTheChooserAndThePages)
{
    // This store is shared by the whole process, so the test empties it at the end to keep its
    // folders out of later tests.
    auto& shared = kesh::folders::Folders::I();
    // The second folder is called Groups but has no kind switched on and no chats, so it holds
    // nothing and its box starts unticked.
    shared.list().set({folder("w", "Work", {"c1"}), folder("g", "Groups", {}, false)});
    FolderPagesSource src = source();
    // The pages must work on the shared store here, not on the fixture's own one.
    src.folders = &shared;
    installFolderPages(src);
    ChatsSource cs;
    cs.conversations = &chats;
    auto* tab = new ChatsTab(cs);
    nav->push(tab);
    settle();

    // The tile menu's folders entry: one box per folder, ticked where the chat is.
    const QString foldersEntry = "folders";
    const openim::ConversationInfo c1 = chats.value().at(0);
    auto acting = tab->act(foldersEntry, c1);
    auto* dlg = window->findChild<ModalDialog*>("chooseFoldersDialog");
    ASSERT_NE(dlg, nullptr);
    const auto boxes = dlg->findChildren<QCheckBox*>("folderChoice");
    ASSERT_EQ(boxes.size(), 2);
    // Work includes c1 by hand, so its box is ticked.
    EXPECT_TRUE(boxes[0]->isChecked());
    EXPECT_FALSE(boxes[1]->isChecked());
    dlg->findChild<QPushButton*>("cancelButton")->click();
    test::await(std::move(acting));
    settle();

    // The folder-tab menu's entries open the folder list and the folder's editor.
    const QString all = "all", editEntry = "edit";
    const std::optional<QString> none, work = QString("w");
    auto listing = tab->folderAct(all, none);
    test::await(std::move(listing));
    settle();
    EXPECT_NE(qobject_cast<FoldersPage*>(nav->topPage()), nullptr);
    nav->pop();
    auto editing = tab->folderAct(editEntry, work);
    test::await(std::move(editing));
    settle();
    auto* edit = qobject_cast<FolderEditPage*>(nav->topPage());
    ASSERT_NE(edit, nullptr);
    // The editor opens on the folder whose ID was passed to folderAct.
    EXPECT_EQ(edit->working().id, "w");
    EXPECT_EQ(edit->title(), t("folderEdit.editTitle"));
    nav->popUntilFirst();
    settle();
    // The installed source points at the fixture's chats and captures the fixture in its picker,
    // so it must not stay registered after this test.
    kesh::ui::nav::pages().folders.install({});
    kesh::ui::nav::pages().folderEdit.install({});
    shared.list().set({});
}

} // namespace
