/*
 * Renders contact, people-list and couple-space pages with made-up data and hands each window to
 * the caller's save function under a fixed name. The profile gallery also runs the other two, so
 * one call to it gives all the pictures made here. Each picture follows the same path: build the
 * data, open a themed window around the page, let the event loop run, save, delete the window. The
 * pages work on pointers and callbacks into local objects, so a window has to be deleted before
 * the data it shows goes out of scope. Dates are counted back from the current day, which keeps
 * the day counts equal from run to run.
 */
#include "tests/ui_contacts/gallery_contacts.h"

#include <QLabel>
#include <QMap>
#include <QTest>
#include <QVBoxLayout>

#include "src/im/pairs/pairs_store.h"
#include "src/im/us/us_lock.h"
#include "src/platform/preferences.h"
#include "src/theme/build_theme.h"
#include "src/ui/contacts/people_lists.h"
#include "src/ui/contacts/user_profile_page.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/us/us_tab.h"
#include "tests/ui_contacts/profile_world.h"

#include <QTemporaryDir>

namespace kesh::test {

// Draws five profile pages, each from its own small world, then passes the same brightness and
// save function to the other two galleries.
void contactsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // Holds the date 99 days before the run, used as the start of the pairs. A run on 2025-06-15
    // gives 2025-03-08, which is day 100 when the first day counts as day 1.
    const QString today = QDate::currentDate().addDays(-99).toString(Qt::ISODate);

    // One picture: the name it is saved under, a step that changes a default world, and the user
    // whose profile is opened.
    struct Shot {
        const char* name;
        std::function<void(ProfileWorld&)> arrange;
        QString id;
    } shots[] = {
        {"profile-friend",
         [&](ProfileWorld& w) {
             w.isFriend = true;
             w.remark = QStringLiteral("鲍勃");
             w.pretty = true;
             w.uid = 888888;
             w.publicPairs = {api::PublicPair{QStringLiteral("carol"), QStringLiteral("bestie"), today}};
             api::PairsStatus s;
             s.pairs << api::Pair{QStringLiteral("bob"), QStringLiteral("couple"), today};
             w.pairsStore(s);
         },
         QStringLiteral("bob")},
        {"profile-stranger",
         [&](ProfileWorld& w) {
             // Bob is not made a friend here, yet he has an open invitation, so the stranger's
             // page is drawn with an incoming request.
             api::PairsStatus s;
             s.incoming << api::PairInvite{QStringLiteral("bob"), QStringLiteral("bestie"), false};
             w.pairsStore(s);
         },
         QStringLiteral("bob")},
        {"profile-bot",
         [](ProfileWorld& w) {
             w.nickname = QStringLiteral("Helper");
             w.username = QStringLiteral("helper_bot");
             // The bot profile needs a value before its fields can be written through the arrow
             // below.
             w.bot = api::BotProfile{};
             w.bot->username = QStringLiteral("helper_bot");
             w.bot->about = QStringLiteral("Answers questions about your orders, day and night.");
         },
         QStringLiteral("helperbot")},
        {"profile-blocked", [](ProfileWorld& w) { w.blocked = true; }, QStringLiteral("bob")},
        {"profile-me", [](ProfileWorld& w) { w.username = QStringLiteral("alice"); }, QStringLiteral("alice")},
    };
    for (const Shot& shot : shots) {
        // A fresh world per picture keeps settings such as blocked or the bot profile from leaking
        // into the next one. It is declared before the window and outlives it, since the page
        // reads from its source.
        ProfileWorld world;
        // Set before arrange runs, so a single shot could still turn it off.
        world.config.nudge = true;
        shot.arrange(world);
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(480, 900);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* page = new ui::contacts::UserProfilePage(shot.id, world.source(), win);
        lay->addWidget(page);
        win->show();
        // A page that does not load in five seconds gives a warning, not a stop; its picture is
        // still saved and the remaining shots still run.
        if (!QTest::qWaitFor([page] { return page->loaded(); }, 5000))
            qWarning("profile gallery: %s did not load", shot.name);
        // Gives the event loop a moment after loading, so late layout and painting are in the
        // picture.
        QTest::qWait(50);
        save(win, QLatin1String(shot.name));
        delete win;
    }
    peopleListsGallery(b, save);
    usTabGallery(b, save);
}

// Draws the couple-space tab filled with pairs, invitations and groups, then its unlock screen in
// a second window.
void usTabGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    const QString since = QDate::currentDate().addDays(-120).toString(Qt::ISODate);
    api::PairsStatus status;
    // Bob's pair is made public and erin's is left as it is, so the tab shows one of each.
    api::Pair bob{QStringLiteral("bob"), QStringLiteral("couple"), since};
    bob.isPublic = true;
    status.pairs << bob << api::Pair{QStringLiteral("erin"), QStringLiteral("bestie"), since};
    status.incoming << api::PairInvite{QStringLiteral("carol"), QStringLiteral("bestie"), false};
    status.outgoing << api::PairInvite{QStringLiteral("dave"), QStringLiteral("family"), false};
    // The loader and the set call below give the same status: the tab has data from the start, and
    // a reload changes nothing.
    im::Pairs pairs([status]() -> QCoro::Task<api::PairsStatus> { co_return status; });
    pairs.set(status);
    openim::ConversationInfo chat;
    // Only bob has a chat of his own. Carol, dave and erin have none and depend on the name loader
    // further down.
    chat.conversationID = QStringLiteral("si_alice_bob");
    chat.conversationType = 1;
    chat.userID = QStringLiteral("bob");
    chat.showName = QStringLiteral("Bob");
    chat.unreadCount = 3;
    // A circle of two groups: one with a group chat, one still empty.
    openim::ConversationInfo family;
    // The circle group "Home" lists this same id; if the two strings differ, the group no longer
    // points at the chat.
    family.conversationID = QStringLiteral("sg_family");
    family.conversationType = 3;
    family.groupID = QStringLiteral("family");
    family.showName = QStringLiteral("Family dinners");
    family.unreadCount = 12;
    Observable<QList<openim::ConversationInfo>> chats;
    chats.set({chat, family});
    Observable<std::optional<QString>> me;
    me.set(QStringLiteral("alice"));
    Observable<QList<api::CircleGroup>> groups;
    groups.set({api::CircleGroup{QStringLiteral("g1"), QStringLiteral("Home"), {QStringLiteral("sg_family")}},
                api::CircleGroup{QStringLiteral("g2"), QStringLiteral("Trips"), {}}});

    // The source holds plain pointers to locals of this function, so the tab must be gone before
    // the function returns.
    ui::us::UsTabSource source;
    source.us.pairs = &pairs;
    source.us.groups = &groups;
    source.conversations = &chats;
    source.userID = &me;
    source.actions.pairs = &pairs;
    // Peers without a chat are named by their profiles.
    source.names.load = [](QString id) -> QCoro::Task<std::optional<ui::us::PeerLook>> {
        // Carol's name is long on purpose, to show how a row copes with little room.
        const QMap<QString, QString> names{{QStringLiteral("carol"), QStringLiteral("Carolina Montgomery-Whitfield")},
                                           {QStringLiteral("dave"), QStringLiteral("Dave")},
                                           {QStringLiteral("erin"), QStringLiteral("Erin")}};
        // An id outside the map, such as "bob", gives an empty name and therefore no look at all,
        // not a look with a blank title.
        const QString name = names.value(id);
        co_return name.isEmpty() ? std::nullopt : std::optional<ui::us::PeerLook>(ui::us::PeerLook{name, {}});
    };
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(420, 760);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* tab = new ui::us::UsTab(source, win);
    lay->addWidget(tab);
    win->show();
    // Names arrive after the first paint. The row may not exist yet, hence the null check, and it
    // counts as ready once its title is no longer the raw id "carol".
    if (!QTest::qWaitFor([tab] {
            const ui::us::UsRowEntry* row = tab->entryOf(QStringLiteral("incoming-carol"));
            return row && row->title != QLatin1String("carol");
        }, 5000))
        qWarning("us tab gallery: carol was not named");
    QTest::qWait(50);
    save(win, QStringLiteral("us-tab"));
    delete win;

    // Locked, the tab is only its unlock screen.
    auto* locked = new QWidget;
    applyTheme(locked, buildTheme(b));
    locked->resize(420, 760);
    auto* lockedLay = new QVBoxLayout(locked);
    lockedLay->setContentsMargins(0, 0, 0, 0);
    lockedLay->addWidget(new ui::us::UsUnlock(nullptr, locked));
    locked->show();
    QTest::qWait(50);
    save(locked, QStringLiteral("us-unlock"));
    delete locked;
}

namespace {

// Builds one friend request; the time and the result are passed through unchanged, so the caller
// decides the order and state of the rows.
openim::FriendApplicationInfo galleryRequest(const QString& id, const QString& name, const QString& message, qint64 time, int result)
{
    openim::FriendApplicationInfo a;
    a.fromUserID = id;
    a.fromNickname = name;
    a.reqMsg = message;
    a.createTime = time;
    a.handleResult = result;
    return a;
}

// A lock server for the gallery: on, one minute.
class GalleryUsLockApi : public im::UsLockApi {
public:
    QCoro::Task<QJsonValue> get() override
    {
        // Only the switch is set; the other fields keep the defaults of the state type.
        im::UsLockState s;
        s.on = true;
        const QJsonValue v = s.toJson();
        co_return v;
    }
    // Accepts whatever PIN is given. The calls below answer with default replies and store
    // nothing, so the state served by get stays the same.
    QCoro::Task<im::PinResult> verify(QString) override { co_return im::PinResult::ok(); }
    QCoro::Task<im::PinReply> off(QString) override { co_return im::PinReply{}; }
    QCoro::Task<im::PinReply> set(QString, std::optional<QString>) override { co_return im::PinReply{}; }
    QCoro::Task<im::PinReply> reset(QString, QString) override { co_return im::PinReply{}; }
    QCoro::Task<QJsonValue> update(std::optional<bool>, std::optional<qint64>) override { co_return QJsonValue(); }
};

} // namespace

// Draws four pages that share one set of local data: friend requests, block list, pair page and
// lock settings.
void peopleListsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // One request for each result 0, 1 and -1, with falling times 300, 200 and 100. Dan sends no
    // message, which shows a row without that text.
    QList<openim::FriendApplicationInfo> requests{
        galleryRequest(QStringLiteral("carol"), QStringLiteral("Carol"), QStringLiteral("We met at the choir on Sunday, remember me?"), 300, 0),
        galleryRequest(QStringLiteral("dan"), QStringLiteral("Dan"), QString(), 200, 1),
        galleryRequest(QStringLiteral("erin"), QStringLiteral("Erin"), QStringLiteral("hello"), 100, -1),
    };
    QList<openim::BlacklistInfo> blocked;
    for (const QString& name : {QStringLiteral("Mallory"), QStringLiteral("Oscar")}) {
        openim::BlacklistInfo e;
        // The id is the name in lower case, so "Mallory" becomes "mallory".
        e.userID = name.toLower();
        e.nickname = name;
        blocked << e;
    }
    // The callbacks finish at once and keep their own copies of the lists, so the pages need no
    // connection.
    ui::contacts::FriendshipCalls calls;
    calls.untilReady = []() -> QCoro::Task<> { co_return; };
    calls.requests = [requests]() -> QCoro::Task<QList<openim::FriendApplicationInfo>> { co_return requests; };
    calls.recount = []() -> QCoro::Task<> { co_return; };
    calls.blacklist = [blocked]() -> QCoro::Task<QList<openim::BlacklistInfo>> { co_return blocked; };

    api::Pair couple;
    couple.peer = QStringLiteral("bob");
    couple.kind = QStringLiteral("couple");
    couple.since = QDate::currentDate().addDays(-99).toString(Qt::ISODate);
    // The pending change carries a date 21 days before the current start (120 days back against
    // 99), so the page has a waiting proposal to draw.
    couple.pending = api::PairChange{false, QString(), QDate::currentDate().addDays(-120).toString(Qt::ISODate)};
    api::PairsStatus status;
    status.pairs << couple;
    im::Pairs pairs([status]() -> QCoro::Task<api::PairsStatus> { co_return status; });
    pairs.set(status);
    ui::us::PairActions actions;
    actions.pairs = &pairs;
    ui::us::PairPeople people;
    people.me = [] { return QStringLiteral("alice"); };
    people.myName = [] { return QStringLiteral("Alice"); };
    people.myFace = [] { return QString(); };
    people.peer = [](QString) -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
        co_return std::make_pair(QStringLiteral("Bob"), QString());
    };
    people.now = [] { return QDateTime::currentDateTime(); };

    // The preferences file lives in a temporary folder, so the user's own settings are not
    // touched. Locals are destroyed in reverse order: the lock goes first, then the preferences,
    // then the folder.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    // The lock's clock always returns the same value, so for the lock no time passes while the
    // pictures are taken.
    im::UsLock lock(std::make_shared<GalleryUsLockApi>(), prefs, [] { return qint64(1'000'000); });
    // Blocks until the state is loaded; the settings page is created later and finds it ready.
    QCoro::waitFor(lock.load(QStringLiteral("alice")));

    // Pages are made by functions, not up front, so each one is created inside a window that
    // already has its theme.
    const std::pair<const char*, std::function<QWidget*(QWidget*)>> pages[] = {
        {"friend-requests", [&](QWidget* p) { return new ui::contacts::FriendRequestsPage(calls, p); }},
        {"blacklist", [&](QWidget* p) { return new ui::contacts::BlacklistPage(calls, p); }},
        {"pair-page", [&](QWidget* p) { return new ui::us::PairPage(QStringLiteral("bob"), actions, people, p); }},
        {"us-settings", [&](QWidget* p) { return new ui::us::UsSettingsPage(&lock, p); }},
    };
    for (const auto& [name, make] : pages) {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(480, 900);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(make(win));
        win->show();
        // These pages are not asked whether they have loaded; a fixed wait covers their quick
        // callbacks.
        QTest::qWait(150);
        save(win, QLatin1String(name));
        // Deletes the page as a child of the window, while the lists, pairs and lock it refers to
        // are still alive.
        delete win;
    }
}

} // namespace kesh::test
