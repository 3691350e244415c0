/*
 * Puts the home screen's widgets into one fixed state after another and hands each to a save
 * callback with the name of its picture. A Fixture holds the made-up data, services() wires a page
 * to it by pointer, and frame() builds a themed window around that page. homeGallery drives the
 * page from state to state, saving as it goes, and leaves the folder pages and their dialogs to
 * foldersGallery. The pane set with setPane is shared by the scenes, so a scene that may fill it
 * clears it again. Windows are deleted while their Fixture still lives, because the page keeps
 * pointers into it.
 */
#include "tests/ui_home/gallery_home.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/us/us_lock.h"
#include "src/platform/preferences.h"
#include "src/theme/build_theme.h"
#include "src/im/folders/folders.h"
#include "src/ui/home/add_friend_page.h"
#include "src/ui/home/choose_folders.h"
#include "src/ui/pick/chats_picker.h"
#include "src/ui/home/folder_edit_page.h"
#include "src/ui/home/folders_page.h"
#include "src/ui/home/chats_tab.h"
#include "src/ui/home/contacts_tab.h"
#include "src/ui/home/home_page.h"
#include "src/ui/home/update_dialog.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/split.h"
#include "tests/ui_home/sample_chats.h"

namespace kesh::test {

using namespace kesh::ui;
using namespace kesh::ui::home;

namespace {

// The couple-space lock's server for the pictures: a fixed state, every PIN right.
class GalleryLockApi : public kesh::im::UsLockApi {
public:
    explicit GalleryLockApi(QJsonObject state) : state_(std::move(state)) {}
    QCoro::Task<QJsonValue> get() override { co_return state_; }
    QCoro::Task<kesh::im::PinResult> verify(QString) override { co_return kesh::im::PinResult::ok(); }
    QCoro::Task<kesh::im::PinReply> off(QString) override { co_return kesh::im::PinReply{}; }
    QCoro::Task<kesh::im::PinReply> set(QString, std::optional<QString>) override { co_return kesh::im::PinReply{}; }
    QCoro::Task<kesh::im::PinReply> reset(QString, QString) override { co_return kesh::im::PinReply{}; }
    // A default QJsonValue is JSON null. The update leaves state_ alone, so a later get() still
    // tells the state given at construction.
    QCoro::Task<QJsonValue> update(std::optional<bool>, std::optional<qint64>) override { co_return QJsonValue(); }

private:
    QJsonObject state_;
};

// The data behind one window. The order of the members matters: store needs the path from dir, and
// prefs is built on store. Destruction runs the other way, so lock goes before the store it was
// given, and the temporary directory goes last. Each Fixture has its own directory, so preferences
// do not pass from one scene to the next.
struct Fixture {
    QTemporaryDir dir;
    Preferences store{dir.filePath("prefs.json")};
    kesh::home::TabPrefs prefs{store};
    Observable<QList<openim::ConversationInfo>> chats;
    Observable<std::optional<QString>> user{QStringLiteral("me")};
    Observable<bool> ready{true};
    Observable<int> conn{int(Conn::connected)};
    Observable<qint64> unread{1234}, requests{150}, invites{2};
    std::unique_ptr<kesh::im::UsLock> lock;
    Observable<QList<kesh::api::CircleGroup>> circleGroups{{kesh::api::CircleGroup{"g1", "Us", {"c4"}}}};

    // A couple-space lock in a given state, as the server tells it.
    void lockWith(QJsonObject state, bool open)
    {
        // The clock handed to the lock stands still at 1000000, so no time passes for it between
        // unlocking and the picture.
        lock = std::make_unique<kesh::im::UsLock>(std::make_shared<GalleryLockApi>(std::move(state)), store,
                                                  [] { return qint64(1'000'000); });
        lock->load(QStringLiteral("me"));
        if (open)
            lock->unlock(QStringLiteral("1234"));
    }

    // Hands out pointers into this Fixture, not copies: a later set() on chats, conn or requests
    // reaches a page that is already built, and the Fixture has to outlive that page.
    HomeServices services()
    {
        HomeServices s;
        s.chats.conversations = &chats;
        s.chats.userID = &user;
        s.chats.ready = &ready;
        s.chats.typing = [](const QString& id) -> std::optional<QString> {
            if (id == QStringLiteral("c3"))
                return QStringLiteral("Bob is typing…");
            return std::nullopt;
        };
        // Marks: a channel, a couple partner, a live share and a streak.
        s.chats.isChannel = [](const QString& groupID) { return groupID == QStringLiteral("gc6"); };
        s.chats.isCouple = [](const QString& userID) { return userID == QStringLiteral("uc1"); };
        s.chats.sharingLive = [](const QString& userID) {
            return userID == QStringLiteral("uc1") || userID == QStringLiteral("uc5");
        };
        s.chats.streakBadge = [](const QString& userID) -> std::optional<QString> {
            if (userID == QStringLiteral("uc8"))
                return QStringLiteral("🔥12");
            return std::nullopt;
        };
        // The lock is looked at once, here, so lockWith has to run before frame() calls
        // services(). Without a lock, the members of s.chats.us keep their defaults.
        if (lock) {
            s.chats.us.lock = lock.get();
            s.chats.us.groups = &circleGroups;
        }
        s.conn = &conn;
        s.unreadTotal = &unread;
        s.friendRequests = &requests;
        s.groupInvites = &invites;
        s.prefs = &prefs;
        return s;
    }
};

// Returns a shown window that the caller deletes. The page written to *out belongs to the window's
// widget tree and dies with it. out is written unchecked, so it must point to a real variable.
QWidget* frame(Brightness b, int w, int h, Fixture& f, HomePage** out)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(w, h);
    auto* home = new HomePage(QStringLiteral("me"), f.services());
    // The same moment that homeGallery gives to sampleChats, so times in the list do not depend on
    // the day of the run.
    home->chatsTab()->setClock([] { return QDateTime(QDate(2026, 3, 31), QTime(10, 0)); });
    auto* nav = new Navigator(home, win);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(nav);
    win->show();
    *out = home;
    return win;
}

// The folders pages over a store filled by hand (no server), and their dialogs.
void foldersGallery(Brightness b, Fixture& f, const std::function<void(QWidget*, const QString&)>& save)
{
    kesh::folders::Folders store;
    kesh::folders::ChatFolder work;
    work.id = QStringLiteral("w");
    work.name = QStringLiteral("Work");
    work.include = {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("left-long-ago")};
    work.exclude = {QStringLiteral("c6")};
    work.noMuted = true;
    kesh::folders::ChatFolder friends;
    friends.id = QStringLiteral("f");
    friends.name = QStringLiteral("好友");
    friends.privates = true;
    store.list().set({work, friends});
    // The pages and dialogs reach store and f.chats through these pointers, which is why win is
    // deleted at the end of the function, before store goes out of scope.
    FolderPagesSource src;
    src.folders = &store;
    src.conversations = &f.chats;

    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(480, 760);
    // An empty widget serves as the first page, so FoldersPage is shown as a pushed page and
    // popUntilFirst() has a blank page to return to.
    auto* nav = new Navigator(new QWidget, win);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(nav);
    win->show();
    nav->push(new FoldersPage(src));
    // Lets pending layout and paint events run, so the picture shows the page just pushed.
    QCoreApplication::processEvents();
    save(win, QStringLiteral("folders-page"));
    nav->push(new FolderEditPage(src, work));
    QCoreApplication::processEvents();
    save(win, QStringLiteral("folder-edit"));
    nav->push(new FolderEditPage(src, std::nullopt));
    QCoreApplication::processEvents();
    save(win, QStringLiteral("folder-new"));
    nav->popUntilFirst();
    QCoreApplication::processEvents();

    // Finds an open dialog by its object name, saves its card without the rest of the window, and
    // rejects it. The last round of events lets the closing finish before the next dialog opens.
    // If no dialog has that name, nothing is saved.
    const auto grabDialog = [&](const char* name, const QString& file) {
        QCoreApplication::processEvents();
        if (auto* dlg = win->findChild<ModalDialog*>(QLatin1String(name))) {
            save(dlg->card(), file);
            dlg->reject();
        }
        QCoreApplication::processEvents();
    };
    // Needs at least one chat, so the caller fills f.chats first.
    const openim::ConversationInfo first = f.chats.value().at(0);
    // The result is held while the dialog is open but never read, since grabDialog only rejects
    // the dialog. The same goes for picking below.
    auto choosing = chooseFolders(win, first, src);
    grabDialog("chooseFoldersDialog", QStringLiteral("folders-chooser"));
    const QString title = t(QStringLiteral("folderEdit.addChat"));
    const QStringList initial{QStringLiteral("c1"), QStringLiteral("c4")};
    const QList<openim::ConversationInfo> candidates = f.chats.value();
    auto picking = ui::pick::pickChats(win, title, initial, candidates);
    grabDialog("chatPicker", QStringLiteral("folders-picker"));
    delete win;
}

} // namespace

// save must take its picture before it returns: the widget it gets is changed, closed or deleted
// soon after.
void homeGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    setPane(std::nullopt);
    const QDateTime now(QDate(2026, 3, 31), QTime(10, 0));
    for (const bool wide : {true, false}) {
        Fixture f;
        f.chats.set(sampleChats(now, QStringLiteral("me")));
        HomePage* home = nullptr;
        QWidget* win = frame(b, wide ? 1100 : 480, 760, f, &home);
        const QString form = wide ? QStringLiteral("wide") : QStringLiteral("narrow");
        save(win, QStringLiteral("home-%1-chats").arg(form));
        // Only the wide layout has a pane beside the list. It is emptied again so that the tab
        // pictures start without the chat.
        if (wide) {
            const auto& c = f.chats().at(0);
            showChat(Navigator::rootOf(home),
                     Conversation{c.conversationID.value_or(QString()), QVariant(c.toJson())});
            save(win, QStringLiteral("home-wide-chat-open"));
            setPane(std::nullopt);
        }
        for (int tab : {1, 2, 5}) {
            home->setTab(tab);
            // The first arg fills %1 and the second %2: the wide form with tab 5 gives
            // "home-wide-tab5".
            save(win, QStringLiteral("home-%1-tab%2").arg(form).arg(tab));
        }
        // Back to the chats tab, whose search field is used below. The connection is restored
        // before the search, so the no-match picture does not show the connecting state as well.
        home->setTab(0);
        f.conn.set(int(Conn::connecting));
        save(win, QStringLiteral("home-%1-connecting").arg(form));
        f.conn.set(int(Conn::connected));
        home->chatsTab()->search()->setText(QStringLiteral("zzz"));
        save(win, QStringLiteral("home-%1-nomatch").arg(form));
        delete win;
        setPane(std::nullopt);
    }
    // The contacts tab with friends, and the add-friend page with a result.
    {
        Fixture f;
        HomePage* home = nullptr;
        QWidget* win = frame(b, 1100, 760, f, &home);
        home->setTab(1);
        auto* contacts = qobject_cast<ContactsTab*>(home->tabPage(1));
        QList<openim::FriendInfo> friends;
        for (const char* n : {"Ann Lee", "Bob Marsh", "Bianca", "Cai Wen", "张伟", "周敏", "9 Lives"}) {
            openim::FriendInfo fr;
            // The ID is the name in lower case, such as "ann lee" for "Ann Lee"; the Chinese names
            // have no case and stay as they are.
            fr.userID = QString::fromUtf8(n).toLower();
            fr.nickname = QString::fromUtf8(n);
            friends.append(fr);
        }
        contacts->model()->setFriends(kesh::home::sortFriends(friends), true);
        // Changes the count from 150 to 3 on the page already built, through the pointer from
        // services().
        f.requests.set(3);
        save(win, QStringLiteral("home-wide-contacts"));
        AddFriendPage::Services s;
        // Answers with the same user whatever text is looked up. The lambda captures nothing, so
        // its coroutine does not depend on the lambda object staying alive.
        s.lookup = [](QString) -> QCoro::Task<std::optional<api::PublicUser>> {
            api::PublicUser u;
            u.userID = QStringLiteral("ann");
            u.nickname = QStringLiteral("Ann Lee");
            u.username = QStringLiteral("ann_lee");
            co_return u;
        };
        auto* add = new AddFriendPage(s);
        setPane(Pane::page(add));
        // The text goes in before search() is called, so there is something to look up.
        add->field()->setText(QStringLiteral("ann@example.com"));
        add->search();
        save(win, QStringLiteral("home-wide-add-friend"));
        delete win;
        setPane(std::nullopt);
    }
    // The tile menu and the update dialog over the wide frame.
    {
        Fixture f;
        f.chats.set(sampleChats(now, QStringLiteral("me")));
        HomePage* home = nullptr;
        QWidget* win = frame(b, 1100, 760, f, &home);
        // The point lies 200 right and 120 down from the window's corner, turned into screen
        // coordinates. The menu is searched for right after this call, so it has to be still open
        // when openMenu returns.
        home->chatsTab()->openMenu(0, win->mapToGlobal(QPoint(200, 120)));
        if (auto* menu = home->chatsTab()->findChild<QMenu*>(QStringLiteral("tileMenu"))) {
            save(menu, QStringLiteral("home-tile-menu"));
            menu->close();
        }
        for (const bool mandatory : {false, true}) {
            AvailableUpdate u;
            u.manifest.version = QStringLiteral("2.1.0");
            u.manifest.notes = QStringLiteral("• Faster start\n• Chat folders\n• Fixes for the update check");
            u.manifest.force = mandatory;
            u.asset.url = QStringLiteral("https://dl.example/kesh.tar.gz");
            // 48 * 1024 * 1024 is 50331648 bytes, which fits an int. The mandatory case has size 0
            // instead, so the two pictures differ in more than the force flag.
            u.asset.size = mandatory ? 0 : 48 * 1024 * 1024;
            u.current = QStringLiteral("2.0.3");
            auto* dialog = new UpdateDialog(win, u, UpdateActions{});
            // show() returns at once, where exec() would wait for an answer and hold up the
            // gallery.
            dialog->show();
            save(dialog, mandatory ? QStringLiteral("update-dialog-mandatory") : QStringLiteral("update-dialog"));
            delete dialog;
        }
        delete win;
        setPane(std::nullopt);
    }
    // The couple space: its tab open with the lock-now button, then locked (a dot).
    for (const bool open : {true, false}) {
        Fixture f;
        f.chats.set(sampleChats(now, QStringLiteral("me")));
        // Has to come before frame(), which reads the lock through services().
        f.lockWith(QJsonObject{{"on", true}}, open);
        HomePage* home = nullptr;
        QWidget* win = frame(b, 1100, 760, f, &home);
        // Only the unlocked case moves to the couple space's tab; the locked one stays on the tab
        // the page starts with.
        if (open)
            home->setTab(5);
        save(win, open ? QStringLiteral("home-wide-us-open") : QStringLiteral("home-wide-us-locked"));
        delete win;
        setPane(std::nullopt);
    }
    // An empty list.
    Fixture f;
    HomePage* home = nullptr;
    QWidget* win = frame(b, 1100, 700, f, &home);
    // f.chats was never set in this Fixture, so the list is the default empty one.
    save(win, QStringLiteral("home-wide-empty"));
    delete win;
    Fixture folders;
    // foldersGallery takes the first chat of this list, so it must not be left empty.
    folders.chats.set(sampleChats(QDateTime(QDate(2026, 3, 31), QTime(10, 0)), QStringLiteral("me")));
    foldersGallery(b, folders, save);
}

} // namespace kesh::test
