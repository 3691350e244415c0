/*
 * Checks the host's desktop side with real Qt objects: the menu bar and its titles, the main
 * window's frame and closing, the one-host socket, and the packaged chime. Menu cases first build
 * the bar, then localise it, then read it back as flat strings that can be compared whole. Frame
 * cases talk to each other only through one QSettings key, so a window written in one scope is
 * read by a later one. Where a window is shown, the case waits for it to be exposed or active
 * before it relies on focus or geometry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QFile>
#include <QLibrary>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "app_menu.h"
#include "app_windows.h"
#include "bundle_info.h"
#include "main_window.h"
#include "sound_chime.h"
#include "single_instance.h"

using namespace kesh::host;

namespace {

// Titles of the menu bar, each menu as "title: item, item, [sub: ...]".
QStringList menuTitles(QMenuBar* bar)
{
    // A std::function rather than a plain lambda, because it calls itself for submenus. A submenu
    // 查找 with one item comes out as "[查找: 查找下一个]" inside its parent's list.
    std::function<QString(QMenu*)> describe = [&](QMenu* menu) {
        QStringList items;
        for (QAction* action : menu->actions()) {
            // Separators have no title and would leave empty entries between the commas.
            if (action->isSeparator())
                continue;
            items.append(action->menu() ? QLatin1Char('[') + describe(action->menu()) + QLatin1Char(']') : action->text());
        }
        return menu->title() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    };
    QStringList menus;
    // The menu is used without a null check, so every top entry of the bar must be a menu, not a
    // bare action.
    for (QAction* top : bar->actions())
        menus.append(describe(top->menu()));
    return menus;
}

TEST(MenuLocalisation, TheTableHasItsFiftyTwoTitles)
{
    const auto& table = menuEnglish();
    // An exact count, so adding or removing a title fails here until the number is changed as
    // well.
    EXPECT_EQ(table.size(), 52);
    EXPECT_EQ(table.value(QStringLiteral("设置…")), QStringLiteral("Settings…"));
    EXPECT_EQ(table.value(QStringLiteral("查找并替换…")), QStringLiteral("Find and Replace…"));
    EXPECT_EQ(table.value(QStringLiteral("帮助")), QStringLiteral("Help"));
}

TEST(MenuLocalisation, EnglishSystemGetsEnglishTitlesWithTheDisplayName)
{
    QMainWindow window;
    buildAppMenu(&window);
    // Added after the build and before the localisation, so it is in the bar when the titles are
    // replaced. Its texts hold both the placeholder APP_NAME and the name Kesh, and both must
    // become the display name.
    window.menuBar()->addMenu(QStringLiteral("APP_NAME 工具"))->addAction(QStringLiteral("关于Kesh APP_NAME"));
    localizeAppMenu(&window, false, QStringLiteral("Halvo"));
    EXPECT_EQ(window.windowTitle(), "Halvo");
    const QStringList menus = menuTitles(window.menuBar());
    // Five menus from buildAppMenu and the one added above.
    ASSERT_EQ(menus.size(), 6);
    EXPECT_EQ(menus[0], "Halvo: Close Window, Quit Halvo");
    EXPECT_EQ(menus[1], "Edit: Undo, Redo, Cut, Copy, Paste, Paste and Match Style, Delete, Select All");
    EXPECT_EQ(menus[2], "View: Enter Full Screen");
    EXPECT_EQ(menus[3], "Window: Minimize");
    EXPECT_EQ(menus[4], "Help: About Halvo");
    // Titles the table does not know keep their text, with the names replaced.
    EXPECT_EQ(menus[5], "Halvo 工具: 关于Halvo Halvo");
}

TEST(MenuLocalisation, ChineseSystemKeepsChineseTitles)
{
    QMainWindow window;
    buildAppMenu(&window);
    // Index 1 is the Edit menu. The nested menu shows that localisation goes below the top level.
    QMenu* sub = window.menuBar()->actions()[1]->menu()->addMenu(QStringLiteral("查找"));
    sub->addAction(QStringLiteral("查找下一个"));
    localizeAppMenu(&window, true, QStringLiteral("Kesh"));
    const QStringList menus = menuTitles(window.menuBar());
    EXPECT_EQ(menus[0], "Kesh: 关闭窗口, 退出Kesh");
    EXPECT_TRUE(menus[1].startsWith("编辑: 撤销, 重做")) << menus[1].toStdString();
    EXPECT_TRUE(menus[1].endsWith("[查找: 查找下一个]")) << menus[1].toStdString();

    // The same window is localised a second time. This works because the Chinese pass left the
    // Chinese titles in place, and those are the keys of the table.
    localizeAppMenu(&window, false, QStringLiteral("Kesh"));
    EXPECT_TRUE(menuTitles(window.menuBar())[1].endsWith("[Find: Find Next]"));
}

// The first language in the list decides: {"en-GB", "zh-CN"} is not Chinese although zh-CN is in
// it, and an empty list is not either. A missing display name falls back to "Halvo".
TEST(MenuLocalisation, LanguageAndDisplayNameRules)
{
    EXPECT_TRUE(prefersChinese({"zh-Hans-CN", "en-US"}));
    EXPECT_TRUE(prefersChinese({"zh"}));
    EXPECT_FALSE(prefersChinese({"en-GB", "zh-CN"}));
    EXPECT_FALSE(prefersChinese({"de"}));
    EXPECT_FALSE(prefersChinese({}));
    EXPECT_EQ(displayName(std::nullopt), "Halvo");
    EXPECT_EQ(displayName(QStringLiteral("Kesh")), "Kesh");
    EXPECT_EQ(displayName(), "Kesh"); // the bundle's own
}

// The menu item with the given title, anywhere in the menu bar.
QAction* item(QMainWindow& window, const QString& title)
{
    // Looks only at the direct items of each top menu and returns the first exact match; items
    // inside a submenu are not visited.
    for (QAction* top : window.menuBar()->actions()) {
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == title)
                return action;
        }
    }
    // The callers trigger the result without a check, so they must pass the title as it reads
    // after localisation.
    return nullptr;
}

TEST(AppMenu, EditItemsWorkOnTheFocusedTextAndCloseWindowHides)
{
    MainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* line = new QLineEdit(QStringLiteral("hello world"), central);
    auto* text = new QTextEdit(central);
    layout->addWidget(line);
    layout->addWidget(text);
    window.setCentralWidget(central);
    buildAppMenu(&window);
    localizeAppMenu(&window, false, QStringLiteral("Kesh"));
    window.show();
    QApplication::setActiveWindow(&window);
    // The edit items act on the focused widget, and focus needs an active window, so the case
    // stops here if the window never gets it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    line->setFocus();
    // Five characters from position 0 select "hello", which tells copying the selection apart from
    // copying the whole line.
    line->setSelection(0, 5);
    item(window, QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
    item(window, QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(line->selectedText(), "hello world");
    item(window, QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(line->text(), "");
    item(window, QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(line->text(), "hello world");

    // Holds the same word in two forms, bold HTML and plain text, so the paste has a style to
    // drop. The clipboard takes ownership of the object, so it is not deleted here.
    auto* rich = new QMimeData();
    rich->setHtml(QStringLiteral("<b>bold</b>"));
    rich->setText(QStringLiteral("bold"));
    QGuiApplication::clipboard()->setMimeData(rich);
    text->setFocus();
    item(window, QStringLiteral("Paste and Match Style"))->trigger();
    EXPECT_EQ(text->toPlainText(), "bold");
    // The plain text reads "bold" whether or not the style came along; only the missing bold
    // weight in the HTML proves that it was dropped.
    EXPECT_FALSE(text->toHtml().contains(QLatin1String("font-weight:700")));

    // Close Window hides it (the process stays); a later start shows it again.
    item(window, QStringLiteral("Close Window"))->trigger();
    EXPECT_FALSE(window.isVisible());
    activateApplication();
    EXPECT_TRUE(window.isVisible());
    QGuiApplication::clipboard()->clear();
}

TEST(MenuLocalisation, WithoutAMenuBarOnlyTheTitleChanges)
{
    QMainWindow window;
    localizeAppMenu(&window, false, QStringLiteral("Halvo"));
    EXPECT_EQ(window.windowTitle(), "Halvo");
    // Asks menuWidget() and not menuBar(), because QMainWindow::menuBar() creates an empty bar
    // when there is none and would spoil the check.
    EXPECT_EQ(window.menuWidget(), nullptr);
}

// Removes the saved frame before and after each case, so that neither an earlier run nor the
// previous case decides where a window opens.
struct Window : ::testing::Test {
    Window() { QSettings().remove(QLatin1String(MainWindow::kFrameKey)); }
    ~Window() override { QSettings().remove(QLatin1String(MainWindow::kFrameKey)); }
};

TEST_F(Window, FirstStartIsCentredAtTheDefaultSize)
{
    MainWindow window;
    window.restoreFrame();
    EXPECT_EQ(window.size(), QSize(1100, 760));
    EXPECT_EQ(window.minimumSize(), QSize(380, 520));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A distance of up to 2 allows for the rounding when centres are computed in whole pixels.
    EXPECT_LE((window.geometry().center() - screen.center()).manhattanLength(), 2);
    // A size below the minimum in both directions is raised to 380 by 520.
    window.resize(100, 100);
    EXPECT_EQ(window.size(), QSize(380, 520));
}

TEST_F(Window, LaterStartsTakeTheSavedFrame)
{
    {
        MainWindow window;
        window.restoreFrame();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(40, 50, 640, 600);
        // The frame is saved some time after the window changes, so the case polls for the key
        // instead of reading it at once.
        ASSERT_TRUE(QTest::qWaitFor([] { return QSettings().contains(QLatin1String(MainWindow::kFrameKey)); }, 5000));
    }
    // The first window is already destroyed here, so the frame can reach this one only through the
    // settings. 640 by 600 is above the minimum size, so no clamping changes it.
    MainWindow again;
    again.restoreFrame();
    EXPECT_EQ(again.size(), QSize(640, 600));
    // Where it was, not lower by a guessed title bar.
    EXPECT_EQ(again.geometry(), QRect(40, 50, 640, 600));
}

TEST_F(Window, AMaximisedWindowReopensMaximisedAndAFrameOffEveryScreenIsDropped)
{
    QSettings().setValue(QLatin1String(MainWindow::kFrameKey),
                         QVariantMap{{QStringLiteral("rect"), QRect(60, 70, 500, 560)}, {QStringLiteral("maximized"), true}});
    {
        MainWindow window;
        window.restoreFrame();
        EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
        // The maximised window still carries the saved rectangle as its normal geometry, which is
        // the frame it returns to when it is restored.
        EXPECT_EQ(window.normalGeometry(), QRect(60, 70, 500, 560));
    }
    // This rectangle touches no screen, so its size is dropped together with its position: the
    // window gets 1100 by 760, not 500 by 560. The "maximized" entry is left out here.
    QSettings().setValue(QLatin1String(MainWindow::kFrameKey),
                         QVariantMap{{QStringLiteral("rect"), QRect(-9000, -9000, 500, 560)}});
    MainWindow lost;
    lost.restoreFrame();
    EXPECT_EQ(lost.size(), QSize(1100, 760));
}

TEST_F(Window, ClosingOnlyHides)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // close() returns false because the window refuses the close event, yet the window is hidden
    // afterwards.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(QCoreApplication::closingDown());
}

TEST(SingleInstance, ALaterStartShowsTheRunningHost)
{
    QTemporaryDir runtime;
    const QString path = runtime.path() + QStringLiteral("/kesh-host");
    {
        SingleInstance first(path);
        ASSERT_TRUE(first.claim());
        QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
        SingleInstance second(path);
        EXPECT_FALSE(second.claim());
        // The running host learns of the later start through its event loop, which wait() keeps
        // turning for up to 5 seconds.
        EXPECT_TRUE(reopened.wait(5000));
        // The mask keeps the read and write bits for others and the read bit for the group; none
        // of them may be set on the socket.
        EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
    }
    // Whatever a host that ended left at the path does not stop the next one.
    QFile stale(path);
    // Both instances of the block are gone by now. An ordinary file takes the socket's place, and
    // claim() has to get past it.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(path);
    EXPECT_TRUE(next.claim());
}

TEST(Bundle, TheChimeIsPackaged)
{
    QFile chime(chimeAssetPath(QStringLiteral(KESH_BUNDLE_CONTENTS)));
    ASSERT_TRUE(chime.open(QIODevice::ReadOnly)) << chime.fileName().toStdString();
    const QByteArray header = chime.read(12);
    // In a WAVE file bytes 0 to 3 are "RIFF", 4 to 7 a size and 8 to 11 "WAVE", so reading exactly
    // 12 bytes lets both ends be compared.
    EXPECT_TRUE(header.startsWith("RIFF") && header.endsWith("WAVE"));
    EXPECT_GT(chime.size(), 1000);
}

// The host loads the chime's player from the bundle on the first chime. (Not
// played here: the sound's loader thread can outlive a short test.)
TEST(Bundle, TheChimePlayerIsPackaged)
{
    QLibrary player(chimePlayerPath(QStringLiteral(KESH_BUNDLE_CONTENTS)));
    // resolve() loads the library on first use, so a missing library shows up here as a null
    // symbol too, with the cause in errorString().
    for (const char* symbol : {kChimeNewSymbol, kChimePlaySymbol, kChimeFreeSymbol})
        EXPECT_NE(player.resolve(symbol), nullptr) << symbol << ": " << player.errorString().toStdString();
}

// A chime is tried only where something can play it; elsewhere the audio
// libraries would print their errors at every chime.
TEST(Bundle, SoundOutputIsASoundServerOrACard)
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime + QStringLiteral("/pulse"));
    // Each call overwrites the same file, so a check sees only its own text. The file is closed
    // when the lambda returns, before the path is read.
    const auto cardsFile = [&](const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("cards"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    };
    // The pulse folder exists already but has no "native" entry in it, so the folder alone does
    // not count as a sound server.
    EXPECT_FALSE(soundOutputAvailable(runtime, cardsFile("--- no soundcards ---\n")));
    EXPECT_FALSE(soundOutputAvailable(runtime, dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(soundOutputAvailable(QString(), cardsFile("")));
    EXPECT_TRUE(soundOutputAvailable(runtime, cardsFile(" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n")));
    QFile socket(runtime + QStringLiteral("/pulse/native"));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    // The same card list as in the first check, but now with pulse/native present, so the answer
    // turns to true without any card.
    EXPECT_TRUE(soundOutputAvailable(runtime, cardsFile("--- no soundcards ---\n")));
}

} // namespace
