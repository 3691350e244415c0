// The shared-media page against the in-process development server.
#include "tests/server_msgs/msgs_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "src/api/biz_api.h"
#include "src/i18n/i18n.h"
#include "src/media/download_cache.h"
#include "src/system/system_bridge.h"
#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_jump_request.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/viewer/shared_media_page.h"
#include "src/ui/viewer/shared_media_page_rows.h"
#include "src/ui/links/link_router.h"
#include "src/ui/widgets/file_actions.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/a11y_walk.h"

using namespace kesh;
using namespace kesh::ui::viewer;
using kesh::ui::ChatJumpRequest;
using kesh::ui::pendingChatJump;

namespace kesh::test {

// Files handed to the desktop for opening.
class SharedPageOpenedFiles : public QObject {
    Q_OBJECT
public:
    QStringList paths;
public slots:
    // The desktop services look this slot up by the name "open" at run time. Renaming it would
    // still compile, but the handler would no longer be found.
    void open(const QUrl& url) { paths << url.toLocalFile(); }
};

namespace {

// Runs the page as alice in her chat with bob. Messages are sent to the server before the page
// opens, so that its first search finds them. The navigator starts with an empty first route,
// which puts an opened page at depth 2.
class SharedMediaPageTest : public MsgsServerTest {
protected:
    void SetUp() override
    {
        MsgsServerTest::SetUp();
        fixture.exportEnvironment();
        // The lifecycle, the layout width and the pending jump are shared by the whole process.
        // They are set here so that a test does not start with what the one before it left behind.
        ui::AppLifecycle::I().set(ui::Lifecycle::Resumed);
        ui::setWideLayout(false);
        pendingChatJump().set(std::nullopt);
        const QString token = tokens.value("alice");
        // The token is copied into the lambda, so the client does not refer back to the local
        // variable.
        api = std::make_unique<api::BizApi>([token] { return token; }, api::BizApi::TokenSource());
        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        window->resize(480, 720);
        first = new QWidget;
        navigator = new ui::Navigator(first, window);
        navigator->resize(window->size());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        ui::setConversationFinder({});
        // Takes the navigator and its pages with it. This has to come before api is destroyed,
        // because the pages hold a plain pointer to it.
        delete window;
        // Thumbnails still downloading would otherwise outlive the test.
        EXPECT_TRUE(QTest::qWaitFor([] { return media::cachedDownloadsRunning() == 0; }, 10000));
        // processEvents() does not carry out deleteLater() requests when called outside an event
        // loop, so they are sent explicitly. Several rounds are made because one deletion can post
        // further events or deletions.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Only forms an address; nothing is stored under it. Tests that need real content write the
    // file into the server's media folder themselves.
    QString media(const QString& name) const { return fixture.httpsBase() + "/media/" + name; }
    QJsonObject picture(const QString& from, const QString& name)
    {
        // The same address and size serve as original, large and thumbnail picture, as these tests
        // do not depend on which one is loaded.
        const QJsonObject info{{"url", media(name)}, {"width", 640}, {"height", 480}};
        return send(from, from == "alice" ? "bob" : "alice", 102, "pictureElem",
                    {{"sourcePicture", info}, {"bigPicture", info}, {"snapshotPicture", info}});
    }
    QJsonObject video(int seconds)
    {
        return send("alice", "bob", 104, "videoElem",
                    {{"videoUrl", media("v.mp4")}, {"snapshotUrl", media("v.jpg")}, {"duration", seconds},
                     {"snapshotWidth", 320}, {"snapshotHeight", 240}});
    }
    // The size is only what the message claims, so a row can show 123456 bytes without such a file
    // existing.
    QJsonObject file(const QString& name, qint64 size)
    {
        return send("alice", "bob", 105, "fileElem",
                    {{"fileName", name}, {"fileSize", size}, {"sourceUrl", media(name)}});
    }
    QJsonObject voice(int seconds)
    {
        return send("alice", "bob", 103, "soundElem", {{"sourceUrl", media("a.m4a")}, {"duration", seconds}});
    }

    SharedMediaPage* openPage()
    {
        // The page gets a plain pointer to the client, which the fixture owns and keeps until the
        // window has been deleted.
        auto* page = new SharedMediaPage(conv("alice", "bob"), std::nullopt, QString("bob"), api.get(), "alice");
        navigator->push(page);
        return page;
    }

    // Waits until the tab's first search has finished.
    static void loaded(SharedKindTab* tab)
    {
        // started() is needed besides loading(): before the first search begins, loading() is
        // false too, and the wait would end at once. The function returns void because ASSERT_TRUE
        // leaves it with a plain return.
        ASSERT_TRUE(QTest::qWaitFor([tab] { return tab->pager()->started() && !tab->pager()->loading(); }, 10000))
            << tab->kind().toStdString();
    }

    std::unique_ptr<api::BizApi> api;
    QWidget* window = nullptr;
    QWidget* first = nullptr;
    ui::Navigator* navigator = nullptr;
};

TEST_F(SharedMediaPageTest, EachTabListsItsKindNewestFirstOrSaysItHasNone)
{
    picture("alice", "p1.jpg");
    sendText("alice", "bob", "no link here");
    const QJsonObject v = video(75);
    file("report.pdf", 123456);
    voice(4);
    picture("bob", "p2.jpg");
    voice(12);
    SharedMediaPage* page = openPage();
    struct Case {
        int tab;
        int rows;
    };
    // The tabs are media, files, links and voice. The two pictures and the video share tab 0, the
    // text without a link leaves tab 2 empty, and the two voice messages make up tab 3.
    for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{2, 0}, Case{3, 2}}) {
        page->setCurrentTab(c.tab);
        SharedKindTab* tab = page->tab(c.tab);
        if (c.rows == 0) {
            // Checked before the wait, so either of the two states is acceptable: the search still
            // running or already finished with nothing.
            EXPECT_TRUE(tab->status()->isVisible()) << "a spinner or the empty text first";
        }
        loaded(tab);
        EXPECT_EQ(tab->model()->rowCount(), c.rows) << tab->kind().toStdString();
        EXPECT_EQ(tab->emptyLabel()->isVisible(), c.rows == 0) << tab->kind().toStdString();
        EXPECT_EQ(tab->list()->isVisible(), c.rows > 0) << tab->kind().toStdString();
        if (c.rows > 1) {
            // A higher seq is a later message, so falling values down the list mean newest first.
            EXPECT_GT(tab->model()->message(0).seq.value_or(0), tab->model()->message(1).seq.value_or(0));
        }
        // Drawn cells and rows read as list items with the message's summary.
        EXPECT_EQ(test::a11yUnnamedControls(tab->list()), std::vector<std::string>()) << tab->kind().toStdString();
    }
    // Asks the list as a screen reader would. The file row is painted by a delegate and has no
    // widget of its own, so its name has to come from the accessible child.
    QAccessibleInterface* files = QAccessible::queryAccessibleInterface(page->tab(1)->list());
    ASSERT_NE(files, nullptr);
    ASSERT_GE(files->childCount(), 1);
    EXPECT_TRUE(files->child(0)->text(QAccessible::Name).contains(QStringLiteral("report.pdf")))
        << files->child(0)->text(QAccessible::Name).toStdString();
    EXPECT_EQ(page->tab(2)->emptyLabel()->text(), t("chatSearch.empty.link"));
    // The video cell is the second newest medium.
    EXPECT_EQ(page->tab(0)->model()->message(1).clientMsgID, v.value("clientMsgID").toString());
    // Tabs keep their rows when the user comes back.
    page->setCurrentTab(0);
    // Read straight after the switch with no wait, so the rows must have been kept and not
    // searched for again.
    EXPECT_EQ(page->tab(0)->model()->rowCount(), 3);
}

TEST_F(SharedMediaPageTest, ScrollingNearTheEndLoadsTheNextPageUntilExhausted)
{
    // 70 links are ten more than the 60 that one search page brings, which leaves a second, short
    // page to load.
    for (int i = 0; i < 70; ++i)
        sendText("alice", "bob", QString("link %1 https://example.test/%1").arg(i));
    SharedMediaPage* page = openPage();
    page->setCurrentTab(2);
    SharedKindTab* tab = page->tab(2);
    loaded(tab);
    EXPECT_EQ(tab->model()->rowCount(), 60);
    EXPECT_TRUE(tab->footer()->isVisible()) << "a spinner while more may come";
    QScrollBar* bar = tab->list()->verticalScrollBar();
    // The steps below need a long scroll range. At 84 pixels for a row with text and link, 60 rows
    // are about 5040 pixels high in a window of 720.
    ASSERT_GT(bar->maximum(), 400);
    // A position before the middle, with a further 400 pixels to spare, must not start the next
    // search.
    bar->setValue(bar->maximum() / 2 - 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->model()->rowCount(), 60) << "far from the end";
    bar->setValue(bar->maximum());
    ASSERT_TRUE(QTest::qWaitFor([tab] { return tab->model()->rowCount() == 70 && !tab->pager()->loading(); }, 10000));
    EXPECT_TRUE(tab->pager()->done());
    // The short second page ends the search, so the footer must not go on announcing more.
    EXPECT_FALSE(tab->footer()->isVisible());
}

// Addresses handed to the browser.
struct LaunchedLinks : ui::links::UrlLauncher {
    QStringList urls;
    bool open(const QString& url) override
    {
        urls << url;
        // Reports the address as opened, so the caller has no failure to handle and no browser
        // starts.
        return true;
    }
};

// A left click on the row's body, away from its show-in-chat button.
void clickSharedRow(SharedKindTab* tab, int row)
{
    // visualRect() is in viewport coordinates, which is why the click goes to the viewport and not
    // to the list. The row has to be scrolled into view for the point to hit it.
    const QRect r = tab->list()->visualRect(tab->model()->index(row, 0));
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 24, r.center().y()));
}

TEST_F(SharedMediaPageTest, LinkRowsShowTheAddressOnceAndAClickOpensIt)
{
    auto launched = std::make_shared<LaunchedLinks>();
    ui::links::setUrlLauncher(launched);
    struct Case {
        const char* text;
        QString link;
        int height;
    };
    // A message that is nothing but its address gets the low row of 64 pixels; with other text the
    // row is 84 high. The full stop ending the second text is not part of the link. The third text
    // is listed in the tab, yet without a scheme it yields no link and its row opens nothing.
    const Case cases[] = {
        {"https://example.test/a", "https://example.test/a", 64},
        {"look: https://example.test/b?x=1.", "https://example.test/b?x=1", 84},
        {"www.example.test without a scheme", "", 84},
    };
    for (const Case& c : cases)
        sendText("alice", "bob", c.text);
    SharedMediaPage* page = openPage();
    page->setCurrentTab(2);
    SharedKindTab* tab = page->tab(2);
    loaded(tab);
    ASSERT_EQ(tab->model()->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Rows are newest first.
        const Case& c = cases[2 - i];
        EXPECT_EQ(SharedRowDelegate::linkOf(tab->model()->message(i)), c.link) << c.text;
        EXPECT_EQ(tab->list()->visualRect(tab->model()->index(i, 0)).height(), c.height) << c.text;
        // A click hands the address to the link router, which opens a web address outside.
        launched->urls.clear();
        clickSharedRow(tab, i);
        QCoreApplication::processEvents();
        // The whole list is compared, so a click that opened the address twice would fail as well.
        EXPECT_EQ(launched->urls, c.link.isEmpty() ? QStringList() : QStringList{c.link}) << c.text;
    }
    // The two levels are the empty first route and the shared-media page.
    EXPECT_EQ(navigator->depth(), 2) << "a web address opens no page";
    // Drops the recording launcher, which would otherwise stay installed for the tests that
    // follow.
    ui::links::setUrlLauncher(nullptr);
}

TEST_F(SharedMediaPageTest, ShowInChatOpensTheChatAndLeavesAJumpRequest)
{
    const QJsonObject f = file("plan.txt", 42);
    // The outer lambda only passes its argument on. The inner one is the coroutine: it captures
    // nothing and owns the target as a parameter, so the task does not depend on a lambda object
    // that may be gone when it resumes.
    ui::setConversationFinder([](ui::ChatTarget target) -> QCoro::Task<ui::Conversation> {
        return [](ui::ChatTarget t) -> QCoro::Task<ui::Conversation> {
            if (t.userID != "bob")
                throw std::runtime_error("unexpected target");
            co_return ui::Conversation{"si_alice_bob", {}};
        }(std::move(target));
    });
    // A QPointer turns null when the page is deleted. The last check relies on this, and a plain
    // pointer would dangle there.
    QPointer<SharedMediaPage> page = openPage();
    page->setCurrentTab(1);
    SharedKindTab* tab = page->tab(1);
    loaded(tab);
    ASSERT_EQ(tab->model()->rowCount(), 1);
    const QRect row = tab->list()->visualRect(tab->model()->index(0, 0));
    // The button is painted by the delegate, so there is no widget to click. Its place is computed
    // from the kind and the row's rectangle by the delegate's own function.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {},
                      SharedRowDelegate::viewButtonRect("file", row).center());
    ASSERT_TRUE(QTest::qWaitFor([] { return pendingChatJump().value().has_value(); }, 5000));
    // Copied out of the shared value, so the checks below all look at the same request.
    const ChatJumpRequest jump = *pendingChatJump().value();
    EXPECT_EQ(jump.conversationID, conv("alice", "bob"));
    EXPECT_EQ(jump.clientMsgID, f.value("clientMsgID").toString());
    EXPECT_EQ(jump.seq, f.value("seq").toInteger());
    // The chat replaced everything above the first route.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 5000));
}

TEST_F(SharedMediaPageTest, AFailedOpenStillLeavesTheJumpRequest)
{
    const QJsonObject v = voice(3);
    // The finder fails when it is awaited, as a server error would. The co_return behind the throw
    // is never reached but makes the inner lambda a coroutine.
    ui::setConversationFinder([](ui::ChatTarget) -> QCoro::Task<ui::Conversation> {
        return []() -> QCoro::Task<ui::Conversation> {
            throw std::runtime_error("errMsg: no such chat");
            co_return ui::Conversation{};
        }();
    });
    SharedMediaPage* page = openPage();
    page->setCurrentTab(3);
    SharedKindTab* tab = page->tab(3);
    loaded(tab);
    ASSERT_EQ(tab->model()->rowCount(), 1);
    const QRect row = tab->list()->visualRect(tab->model()->index(0, 0));
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {},
                      SharedRowDelegate::viewButtonRect("voice", row).center());
    ASSERT_TRUE(QTest::qWaitFor([] { return pendingChatJump().value().has_value(); }, 5000));
    EXPECT_EQ(pendingChatJump().value()->clientMsgID, v.value("clientMsgID").toString());
    // There is no further wait here, so the toast must be up by the time the jump request is seen.
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_TRUE(ui::currentToast()->text().contains("no such chat")) << ui::currentToast()->text().toStdString();
}

TEST_F(SharedMediaPageTest, AViewOnceCellOpensNoGalleryButItsMenuShowsTheMessage)
{
    const QJsonObject info{{"url", media("secret.jpg")}, {"width", 640}, {"height", 480}};
    // The last argument is the message's extra data, and the once flag in it makes this a
    // view-once picture. Otherwise it has the same form as the pictures that do open the gallery.
    const QJsonObject once = send("bob", "alice", 102, "pictureElem",
                                  {{"sourcePicture", info}, {"bigPicture", info}, {"snapshotPicture", info}},
                                  R"({"once":true})");
    ui::setConversationFinder([](ui::ChatTarget) -> QCoro::Task<ui::Conversation> {
        return []() -> QCoro::Task<ui::Conversation> { co_return ui::Conversation{"si_alice_bob", {}}; }();
    });
    SharedMediaPage* page = openPage();
    SharedKindTab* tab = page->tab(0);
    loaded(tab);
    ASSERT_EQ(tab->model()->rowCount(), 1);
    const QRect cell = tab->list()->visualRect(tab->model()->index(0, 0));
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, cell.center());
    // Gives a gallery the chance to appear before its absence is checked. The click must not leave
    // a jump request either, because the wait at the end takes any request as the menu's doing.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->findChild<MediaGallery*>(), nullptr) << "a view-once picture opens no gallery";
    EXPECT_FALSE(pendingChatJump().value().has_value());

    QTest::mouseClick(tab->list()->viewport(), Qt::RightButton, {}, cell.center());
    QPushButton* entry = nullptr;
    // The menu is a window of its own and not a child of the test window, so all top-level windows
    // are searched. The visibility test skips entries of menus that are not showing.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = w->findChild<QPushButton*>("sharedViewMenuEntry"); b && b->isVisible())
                entry = b;
        return entry != nullptr;
    }, 5000));
    EXPECT_EQ(entry->text(), t("chatSearch.showInChat"));
    entry->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return pendingChatJump().value().has_value(); }, 5000));
    EXPECT_EQ(pendingChatJump().value()->clientMsgID, once.value("clientMsgID").toString());
}

TEST_F(SharedMediaPageTest, AMediaCellOpensTheGalleryThatPagesThroughTheSearch)
{
    QList<QJsonObject> sent;
    // sent runs from oldest to newest, while the grid shows the newest first. Row r of the grid is
    // therefore sent[64 - r].
    for (int i = 0; i < 65; ++i)
        sent << picture("alice", QString("p%1.jpg").arg(i));
    SharedMediaPage* page = openPage();
    SharedKindTab* tab = page->tab(0);
    loaded(tab);
    ASSERT_EQ(tab->model()->rowCount(), 60);
    // The cell of the tenth newest picture.
    const QModelIndex cell = tab->model()->index(9, 0);
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->visualRect(cell).center());
    MediaGallery* gallery = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (gallery = window->findChild<MediaGallery*>()) != nullptr; }, 5000));
    // Row 9 is sent[64 - 9], which is sent[55]. The first search page holds sent[5] to sent[64],
    // so counted from the oldest this picture is number 51 of 60.
    EXPECT_EQ(gallery->currentId(), sent[55].value("clientMsgID").toString());
    EXPECT_EQ(gallery->items().size(), 60);
    // Counted from the oldest loaded result, with "+" while the search goes on.
    EXPECT_EQ(gallery->label(), "51 / 60+");
    // Reaching the oldest loaded item loads the next search page.
    gallery->go(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->atStart(); }, 10000)) << "older pages load from the gallery";
    // Item 0 was sent[5]. The five older pictures are put in front of it, which moves it to index
    // 5, shown as 6. The gallery stays on the same picture, and the "+" goes because the search is
    // exhausted.
    EXPECT_EQ(gallery->label(), "6 / 65");
    EXPECT_EQ(gallery->currentId(), sent[5].value("clientMsgID").toString());
    // The pages the gallery loaded also appear in the grid of the tab.
    EXPECT_EQ(tab->model()->rowCount(), 65);
}

TEST_F(SharedMediaPageTest, ClickingAFileRowOpensTheLocalCopyOrTheDownloadedFile)
{
    // No bus connection exists under this name, so the desktop portal cannot be reached and
    // opening a file goes through QDesktopServices, where the handler below records it.
    SystemBridge::setPortalBusForTesting(QDBusConnection(QStringLiteral("none")));
    SharedPageOpenedFiles opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    // Alice's own file still on this machine.
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString ownPath = local.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(ownPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept here");
    }
    // The message carries both a local path and a server address. The path exists on this machine,
    // so it must win and nothing needs downloading.
    send("alice", "bob", 105, "fileElem",
         {{"fileName", "notes.txt"}, {"fileSize", 9}, {"filePath", ownPath}, {"sourceUrl", media("notes.txt")}});
    // Bob's file, only on the server.
    const QString stored = QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".txt");
    // The file is written straight into the server's data folder under a random name, in place of
    // an upload. The message then points at that name below /im-api/object/.
    const QDir serverMedia(QDir(fixture.dataDir()).filePath(QStringLiteral("media")));
    ASSERT_TRUE(QDir().mkpath(serverMedia.path()));
    {
        QFile f(serverMedia.filePath(stored));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("from the server");
    }
    // The shown name differs from the stored one, which lets the test tell which of them the
    // download is named after. The size 15 matches the bytes written above.
    send("bob", "alice", 105, "fileElem",
         {{"fileName", "plan.txt"},
          {"fileSize", 15},
          {"sourceUrl", fixture.httpsBase() + QStringLiteral("/im-api/object/") + stored}});

    SharedMediaPage* page = openPage();
    page->setCurrentTab(1);
    SharedKindTab* tab = page->tab(1);
    loaded(tab);
    ASSERT_EQ(tab->model()->rowCount(), 2);

    // The newest row: bob's file, downloaded, then opened from the download.
    clickSharedRow(tab, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.paths.isEmpty(); }, 15000)) << "the file was not opened";
    // Exactly one, so a single click neither opens the file twice nor opens the server address
    // beside it.
    ASSERT_EQ(opened.paths.size(), 1);
    EXPECT_TRUE(opened.paths[0].endsWith(QStringLiteral("plan.txt"))) << opened.paths[0].toStdString();
    {
        QFile f(opened.paths[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("from the server"));
        // The download lies outside the test's temporary folder, so it is removed by hand.
        f.remove();
    }

    // Alice's own file opens where it is.
    opened.paths.clear();
    // Row 1 is the older message, alice's own. The list was cleared first, so the wait cannot be
    // satisfied by the file opened before.
    clickSharedRow(tab, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.paths.isEmpty(); }, 15000));
    EXPECT_EQ(opened.paths, QStringList{ownPath});
    // The handler points at a local object, so it must be withdrawn before the test returns.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    SystemBridge::setPortalBusForTesting(std::nullopt);
}

// Where nothing on the desktop opens a received file, the user can still keep
// it: a dialog offers to save it, and the save dialog's place gets the file.
TEST_F(SharedMediaPageTest, AFileNothingOpensIsOfferedForSaving)
{
    SystemBridge::setPortalBusForTesting(QDBusConnection(QStringLiteral("none")));
    // Stands for a desktop without a fitting application: the opener is asked and answers that it
    // did not open the file.
    SystemBridge::setUrlOpenerForTesting([](const QUrl&) { return false; });
    QTemporaryDir kept;
    QString asked;
    // Plays the part of the save dialog. It notes the proposed name and answers with a different
    // one, so the final check shows that the chosen path is used and not the proposal.
    ui::setSaveTargetPicker([&](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
        asked = name;
        co_return kept.filePath(QStringLiteral("saved-") + name);
    });
    const QString stored = QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".dat");
    const QDir serverMedia(QDir(fixture.dataDir()).filePath(QStringLiteral("media")));
    ASSERT_TRUE(QDir().mkpath(serverMedia.path()));
    {
        QFile f(serverMedia.filePath(stored));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("odd format");
    }
    // An ending that differs from the stored .dat shows that the proposed name comes from the
    // message. The size 10 matches the content written above.
    send("bob", "alice", 105, "fileElem",
         {{"fileName", "data.xyz"}, {"fileSize", 10}, {"sourceUrl", fixture.httpsBase() + QStringLiteral("/im-api/object/") + stored}});

    SharedMediaPage* page = openPage();
    page->setCurrentTab(1);
    SharedKindTab* tab = page->tab(1);
    loaded(tab);
    ASSERT_EQ(tab->model()->rowCount(), 1);
    clickSharedRow(tab, 0);
    QWidget* offer = nullptr;
    // The offer can come only after the download has finished and the opener has refused, hence
    // the long wait. Being found is not enough; the dialog must also be visible before its button
    // is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (offer = window->findChild<QWidget*>(QStringLiteral("confirmDialog"))) && offer->isVisible(); }, 15000));
    auto* title = offer->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), t(QStringLiteral("app.chat.bubble.noApp")));
    auto* save = offer->findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(), t(QStringLiteral("common.save")));
    save->click();
    const QString target = kept.filePath(QStringLiteral("saved-data.xyz"));
    // The click only starts the save, so the test waits for the file to appear at the chosen place
    // before it reads the name and content.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(target); }, 15000));
    EXPECT_EQ(asked, QStringLiteral("data.xyz"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("odd format"));
    // The picker refers to locals of this test and must not stay installed after it returns. The
    // opener and the bus are reset so that later tests get the normal behaviour.
    ui::setSaveTargetPicker({});
    SystemBridge::setUrlOpenerForTesting({});
    SystemBridge::setPortalBusForTesting(std::nullopt);
}

} // namespace
} // namespace kesh::test

#include "media_shared_page_test.moc"
