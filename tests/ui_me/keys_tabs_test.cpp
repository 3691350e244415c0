// The shortcut and tab-bar settings pages: which combinations are refused,
// the recorder, rebinding through the page with a fake host, and arranging
// the tab bar through its rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

#include "src/desktop/desktop_keys.h"
#include "src/i18n/i18n.h"
#include "src/im/home/tab_prefs.h"
#include "src/platform/preferences.h"
#include "src/theme/build_theme.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/shortcut_settings_page.h"
#include "src/ui/me/tab_settings_page.h"
#include "src/ui/widgets/toast.h"
#include "tests/foundation/fake_host.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using home::TabLayout;
using ui::ShortcutRecorder;
using ui::ShortcutSettingsPage;
using ui::TabSettingsPage;

// Runs what a click has queued. DeferredDelete events are sent explicitly because processEvents
// alone does not reliably carry out deleteLater here, and findChild could then still return a
// replaced widget. Several rounds are made since handling one event may queue another. Anything
// that takes real time needs qWaitFor instead.
void keysTabsSettle()
{
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Gives an empty string when no toast is up, so a missing toast fails the comparison and does not
// dereference null.
QString keysTabsToast() { return ui::currentToast() ? ui::currentToast()->text() : QString(); }

// Reads the live bindings, not the page, so a test can tell a refused combination from one that
// merely isn't displayed. An action without an entry gives an empty string.
QString boundTo(ShortcutAction action)
{
    for (const auto& [a, combo] : DesktopKeys::bindings().value())
        if (a == action)
            return combo;
    return QString();
}

// A missing row or cap gives a visible marker, so the test fails with a readable mismatch and does
// not crash.
QString capOf(QWidget* row)
{
    auto* cap = row ? row->findChild<ui::KeyCap*>() : nullptr;
    return cap ? cap->text() : QStringLiteral("<none>");
}

TEST(ShortcutRules, ConflictsAndHotKeys)
{
    const Bindings d = defaultBindings();
    // The holder is the label of whatever already uses the combination, or nullopt when it is
    // free. Mod+1 to Mod+9 belong together to opening the nth chat, so Mod+3 and Mod+9 are
    // refused, while Mod+0 and Mod+Shift+3 lie outside that range.
    const struct {
        ShortcutAction action;
        const char* combo;
        std::optional<QString> holder;
    } cases[] = {
        {ShortcutAction::search, "Alt+ArrowUp", t("shortcuts.action.prev")},
        {ShortcutAction::settings, "Mod+F", t("shortcuts.action.search")},
        {ShortcutAction::prev, "Alt+ArrowUp", std::nullopt},  // its own binding again
        {ShortcutAction::newChat, "Mod+3", t("app.me.shortcutSettingsPage.nthChat")},
        {ShortcutAction::close, "Mod+9", t("app.me.shortcutSettingsPage.nthChat")},
        {ShortcutAction::close, "Mod+0", std::nullopt},
        {ShortcutAction::close, "Mod+Shift+3", std::nullopt},
        {ShortcutAction::search, "Mod+K", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::bindingConflict(d, c.action, c.combo), c.holder) << c.combo;

    // A global hot key needs a modifier unless it is one of the plain function keys. F5 and F12
    // pass alone, F0 and F13 do not, and F13 passes once Shift is added.
    const struct {
        const char* combo;
        bool allowed;
    } hotKeys[] = {{"A", false}, {"Escape", false}, {"F5", true}, {"F12", true}, {"F13", false}, {"F0", false},
                   {"Ctrl+Alt+S", true}, {"Shift+F13", true}};
    for (const auto& h : hotKeys)
        EXPECT_EQ(ui::hotKeyAllowed(h.combo), h.allowed) << h.combo;
}

// The bindings, the screenshot key and Preferences::I() are shared by the whole process, so the
// fixture clears them before a test and resets the keys after it. The fake host records the calls
// it gets and replies from its answers map.
class KeysSettings : public ::testing::Test {
protected:
    FakeHost host;
    QWidget window;

    void SetUp() override
    {
        DesktopKeys::resetForTesting();
        Preferences::I().remove("desktop.shortcuts");
        Preferences::I().remove("desktop.screenshotKey");
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(420, 900);
        window.show();
        // The recorder counts as visible only inside a shown window. A fatal failure here keeps
        // the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { DesktopKeys::resetForTesting(); }

    // Lists the setHotKey calls in order. An argument that isn't a string becomes an empty entry,
    // which stands for the hot key being released.
    QStringList hotKeyCalls() const
    {
        QStringList out;
        for (const auto& c : host.calls)
            if (c.method == "setHotKey")
                out << (c.arguments.isString() ? c.arguments.toString() : QString());
        return out;
    }
    ShortcutRecorder* recorder() const { return window.findChild<ShortcutRecorder*>(); }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a timeout
    // the result may be null, so callers check it before use.
    ShortcutRecorder* waitRecorder() const
    {
        ShortcutRecorder* r = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (r = recorder()) && r->isVisible(); }, 5000));
        return r;
    }
};

TEST_F(KeysSettings, RecorderKeepsTheLastComboAndPausesTheHotKey)
{
    host.answers["setHotKey"] = true;
    // Sets only the value; the host is not called, as the list of calls further down shows.
    DesktopKeys::screenshot().set("Ctrl+Alt+A");
    // The task starts running at the call and is suspended while the dialog is open, so the test
    // can press keys now and await the result later.
    auto recording = ui::recordCombination(&window, QStringLiteral("Screenshot"), true);
    ShortcutRecorder* r = waitRecorder();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(hotKeyCalls(), QStringList{""}) << "paused while recording";
    EXPECT_EQ(r->cap()->text(), QStringLiteral("…"));
    EXPECT_FALSE(r->saveButton()->isEnabled());

    QTest::keyClick(r, Qt::Key_Control, Qt::ControlModifier);  // a modifier alone records nothing
    EXPECT_FALSE(r->saveButton()->isEnabled());
    QTest::keyClick(r, Qt::Key_Escape);  // recorded like any key, the dialog stays
    EXPECT_TRUE(r->isVisible());
    EXPECT_EQ(r->recorded(), QStringLiteral("Escape"));
    // Replaces the Escape recorded before: only the last combination counts. Control is stored
    // under the neutral name Mod, and the cap shows the platform's label for it.
    QTest::keyClick(r, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(r->recorded(), QStringLiteral("Mod+K"));
    EXPECT_EQ(r->cap()->text(), comboLabel(QStringLiteral("Mod+K")));
    QTest::mouseClick(r->saveButton(), Qt::LeftButton);
    // A task can only be moved, and awaiting it here yields what Save handed over.
    EXPECT_EQ(await(std::move(recording)), std::optional<QString>(QStringLiteral("Mod+K")));
    EXPECT_EQ(hotKeyCalls(), (QStringList{"", "Ctrl+Alt+A"})) << "resumed after closing";

    // Cancelled: nothing, and the hot key is back as well.
    auto cancelled = ui::recordCombination(&window, QStringLiteral("Screenshot"), true);
    r = waitRecorder();
    ASSERT_NE(r, nullptr);
    // A combination is recorded first, so the nullopt below shows that Cancel discards it.
    QTest::keyClick(r, Qt::Key_J, Qt::ControlModifier);
    QTest::mouseClick(r->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(await(std::move(cancelled)), std::nullopt);
    EXPECT_EQ(hotKeyCalls().last(), QStringLiteral("Ctrl+Alt+A"));
}

TEST_F(KeysSettings, PageBindsFreeCombosAndRefusesTakenOnes)
{
    // Each tap queues one answer just before its click, and the fake recorder takes it from the
    // front. A recording without a queued answer would read from an empty deque.
    std::deque<QString> answers;
    QStringList asked;
    ShortcutSettingsPage::Deps deps;
    deps.record = [&](QWidget*, QString what, bool global) -> QCoro::Task<std::optional<QString>> {
        // The suffix tells recordings for the global hot key from those for ordinary actions.
        asked << what + (global ? "/global" : "");
        const QString next = answers.front();
        answers.pop_front();
        co_return next;
    };
    auto* page = new ShortcutSettingsPage(std::move(deps), &window);
    page->resize(window.size());
    page->show();
    keysTabsSettle();
    const auto tap = [&](const char* row, const char* combo) {
        answers.push_back(QString::fromLatin1(combo));
        // The row is looked up again on each tap, so a pointer to a row replaced after an earlier
        // change is not reused.
        QWidget* r = page->row(QLatin1String(row));
        ASSERT_NE(r, nullptr) << row;
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(10, r->height() / 2));
        keysTabsSettle();
    };
    EXPECT_EQ(capOf(page->row("action-search")), comboLabel("Mod+F"));
    // The nine combinations for opening a chat share one row, which shows the first one and the
    // last digit.
    EXPECT_EQ(capOf(page->row("openNth")), comboLabel("Mod+1") + " … 9");

    // Already held by the previous-chat action, so the toast names that holder and search keeps
    // Mod+F.
    tap("action-search", "Alt+ArrowUp");
    EXPECT_EQ(keysTabsToast(), t("app.me.shortcutSettingsPage.usedFor",
                                 {{"combo", comboLabel("Alt+ArrowUp")}, {"name", t("shortcuts.action.prev")}}));
    EXPECT_EQ(boundTo(ShortcutAction::search), QStringLiteral("Mod+F"));
    // Falls within Mod+1 to Mod+9, so it is refused although no single action is bound to it.
    tap("action-new", "Mod+4");
    EXPECT_EQ(boundTo(ShortcutAction::newChat), QStringLiteral("Mod+N"));
    EXPECT_TRUE(keysTabsToast().contains(t("app.me.shortcutSettingsPage.nthChat")));

    // A free combination has to reach three places: the live bindings, the row's cap and the
    // stored preferences.
    tap("action-search", "Mod+K");
    EXPECT_EQ(boundTo(ShortcutAction::search), QStringLiteral("Mod+K"));
    EXPECT_EQ(capOf(page->row("action-search")), comboLabel("Mod+K"));
    EXPECT_TRUE(Preferences::I().getString("desktop.shortcuts").value_or("").contains("Mod+K"));
    // The plain name without "/global" shows that an action row does not ask for a global hot key.
    EXPECT_EQ(asked.first(), t("shortcuts.action.search"));

    // Fixed rows do nothing.
    const qsizetype before = asked.size();
    // No answer is queued for this click, since a fixed row must not start a recording.
    QWidget* fixed = page->row("newline");
    QTest::mouseClick(fixed, Qt::LeftButton, {}, QPoint(10, fixed->height() / 2));
    keysTabsSettle();
    EXPECT_EQ(asked.size(), before);
}

TEST_F(KeysSettings, HotKeyRulesTheHostsAnswerAndReset)
{
    host.answers["setHotKey"] = true;
    std::deque<QString> answers;
    ShortcutSettingsPage::Deps deps;
    deps.record = [&](QWidget*, QString, bool global) -> QCoro::Task<std::optional<QString>> {
        EXPECT_TRUE(global);
        const QString next = answers.front();
        answers.pop_front();
        co_return next;
    };
    auto* page = new ShortcutSettingsPage(std::move(deps), &window);
    page->resize(window.size());
    page->show();
    keysTabsSettle();
    const auto tapHotKey = [&](const char* combo) {
        answers.push_back(QString::fromLatin1(combo));
        QWidget* r = page->row("hotKey");
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(10, r->height() / 2));
        keysTabsSettle();
    };
    // No registration has succeeded since the fixture's reset, so the row announces the key as
    // taken. Once F5 is accepted below, it goes back to its plain name.
    EXPECT_EQ(page->row("hotKey")->accessibleName(), t("app.me.shortcutSettingsPage.screenshotTaken"));

    // Fails the rule for plain keys, so the page refuses it before the host is asked.
    tapHotKey("A");
    EXPECT_EQ(keysTabsToast(), t("app.me.shortcutSettingsPage.needModMac"));
    EXPECT_TRUE(hotKeyCalls().isEmpty());

    // The host now turns down every registration. The page tries F5, then asks for Ctrl+Alt+A
    // again so the old key isn't lost, and the stored value stays as it was.
    host.answers["setHotKey"] = false;
    tapHotKey("F5");
    EXPECT_EQ(keysTabsToast(), t("app.me.shortcutSettingsPage.takenBySystem", {{"combo", comboLabel("F5")}}));
    EXPECT_EQ(hotKeyCalls(), (QStringList{"F5", "Ctrl+Alt+A"})) << "the previous key registered again";
    EXPECT_EQ(DesktopKeys::screenshot().value(), QStringLiteral("Ctrl+Alt+A"));

    host.answers["setHotKey"] = true;
    tapHotKey("F5");
    EXPECT_EQ(DesktopKeys::screenshot().value(), QStringLiteral("F5"));
    EXPECT_EQ(page->row("hotKey")->accessibleName(), t("components.shortcutSettings.screenshot"));
    EXPECT_EQ(capOf(page->row("hotKey")), comboLabel("F5"));

    // Changes an ordinary binding as well, so that the reset has both a binding and the hot key to
    // bring back.
    await(DesktopKeys::setBinding(ShortcutAction::close, "Mod+W"));
    auto* reset = page->findChild<QPushButton*>("reset");
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    // The reset is not finished when the click returns, so the test waits for the hot key before
    // it checks the rest.
    ASSERT_TRUE(QTest::qWaitFor([] { return DesktopKeys::screenshot().value() == "Ctrl+Alt+A"; }, 5000));
    EXPECT_EQ(DesktopKeys::bindings().value(), defaultBindings());
    // A reset removes the stored entry and does not write the defaults into it.
    EXPECT_FALSE(Preferences::I().getString("desktop.shortcuts").has_value());
}

TEST(TabMoves, WhereADraggedTabLands)
{
    // Default order: 0 chats, 5 us, 4 square, 1 contacts, 2 settings.
    const TabLayout d;
    // The target is a gap between tabs, counted before the dragged tab is taken out. From 1 to 3,
    // tab 5 leaves 0, 4, 1, 2 behind, the gap moves down to 2, and the result is 0, 4, 5, 1, 2.
    // The gaps on either side of a tab, 2 and 3 for the tab at 2, both leave it in place.
    const struct {
        int from, to;
        QList<int> order;
    } cases[] = {
        {3, 1, {0, 1, 5, 4, 2}},
        {0, 5, {5, 4, 1, 2, 0}},  // chats can move
        {4, 0, {2, 0, 5, 4, 1}},
        {1, 3, {0, 4, 5, 1, 2}},
        {2, 2, {0, 5, 4, 1, 2}},  // in place: an explicit default order
        {2, 3, {0, 5, 4, 1, 2}},
    };
    for (const auto& c : cases) {
        const TabLayout moved = ui::movedTab(d, c.from, c.to);
        EXPECT_EQ(moved.order, std::optional<QList<int>>(c.order)) << c.from << " -> " << c.to;
        EXPECT_EQ(moved.hidden, d.hidden);
    }
    // An explicit order counts as a change even when it equals the default one.
    EXPECT_FALSE(ui::movedTab(d, 2, 2).isDefault());
    // From an explicit order.
    TabLayout custom;
    custom.order = QList<int>{2, 0, 5, 4, 1};
    // Tab 2 moves from the front to the last gap, 5, which becomes index 4 once it has been taken
    // out.
    EXPECT_EQ(ui::movedTab(custom, 0, 5).order, std::optional<QList<int>>({0, 5, 4, 1, 2}));
}

// Works on a preferences file in a temporary folder, so the process's own preferences stay
// untouched. The members are destroyed in reverse order: the window and its page go first, then
// the prefs they point to, then the store and the folder.
class TabSettings : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Preferences> store = std::make_unique<Preferences>(dir.filePath("prefs.json"));
    home::TabPrefs prefs{*store};
    QWidget window;
    TabSettingsPage* page = nullptr;

    void SetUp() override
    {
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(420, 1100);
        page = new TabSettingsPage(&prefs, &window);
        page->resize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        keysTabsSettle();
    }
    // Takes the ids from the object names by skipping a prefix of four characters. A name without
    // a number would read as 0, which is also the id of the chats tab.
    QList<int> rowIds() const
    {
        QList<int> ids;
        for (QWidget* r : page->tabRows())
            ids << r->objectName().mid(4).toInt();
        return ids;
    }
    // Drops just below the top edge of the given row, so the tab lands in the gap before it and
    // ontoRow works like the target of movedTab.
    void drag(int from, int ontoRow)
    {
        QWidget* handle = page->tabRows()[from]->findChild<QLabel*>("handle");
        QWidget* onto = page->tabRows()[ontoRow];
        // All three events go to the handle itself, even when the position lies outside it, just
        // as Qt delivers them to the widget where the press began.
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(handle, &e);
        };
        // The handle and the target sit in different rows, so the point is converted through the
        // window's coordinates into the handle's own.
        const QPoint target = handle->mapFrom(page->window(), onto->mapTo(page->window(), QPoint(10, 2)));
        send(QEvent::MouseButtonPress, handle->rect().center(), Qt::LeftButton);
        send(QEvent::MouseMove, target, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, target, Qt::NoButton);
        keysTabsSettle();
    }
};

TEST_F(TabSettings, RowsSwitchesChoicesAndReset)
{
    EXPECT_EQ(rowIds(), (QList<int>{0, 5, 4, 1, 2}));
    EXPECT_FALSE(page->resetButton()->isEnabled());
    // Chats and settings can't be hidden, so their rows carry a note where the others have a
    // switch.
    for (int locked : {0, 2}) {
        EXPECT_EQ(page->tabSwitch(locked), nullptr);
        auto* note = page->tabRows()[rowIds().indexOf(locked)]->findChild<QLabel*>("locked");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), t("settings.tabBarLocked"));
    }
    ASSERT_NE(page->tabSwitch(1), nullptr);
    // By default contacts is hidden and square is shown, so the two clicks below cover switching
    // on as well as switching off.
    EXPECT_FALSE(page->tabSwitch(1)->isOn());
    EXPECT_TRUE(page->tabSwitch(4)->isOn());
    EXPECT_TRUE(page->openChoice("chats")->chosen());

    // Clicks near the left edge, where the check mark is drawn, since the box may be wider than
    // that.
    QTest::mouseClick(page->tabSwitch(4)->box(), Qt::LeftButton, {}, QPoint(4, page->tabSwitch(4)->box()->height() / 2));
    keysTabsSettle();
    EXPECT_TRUE(prefs.layout().isHidden(4));
    EXPECT_FALSE(page->tabSwitch(4)->isOn());
    EXPECT_FALSE(prefs.layout().visible().contains(4));
    QTest::mouseClick(page->tabSwitch(1)->box(), Qt::LeftButton, {}, QPoint(4, page->tabSwitch(1)->box()->height() / 2));
    keysTabsSettle();
    EXPECT_TRUE(prefs.layout().visible().contains(1));
    EXPECT_TRUE(page->resetButton()->isEnabled());

    QTest::mouseClick(page->openChoice("last"), Qt::LeftButton);
    keysTabsSettle();
    EXPECT_EQ(prefs.layout().open, QStringLiteral("last"));
    EXPECT_TRUE(page->openChoice("last")->chosen());
    EXPECT_FALSE(page->openChoice("chats")->chosen());
    // Stored locally: a new reader of the same preferences has it.
    home::TabPrefs again(*store);
    // Reads through the same Preferences object, so this shows that the page's changes were stored
    // and not just held by prefs.
    again.load();
    EXPECT_EQ(again.layout(), prefs.layout());

    // One click has to undo the hidden tabs and the opening choice together, and the button then
    // disables itself as nothing is left to reset.
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    keysTabsSettle();
    EXPECT_TRUE(prefs.layout().isDefault());
    EXPECT_FALSE(page->resetButton()->isEnabled());
    EXPECT_FALSE(page->tabSwitch(1)->isOn());
    EXPECT_TRUE(page->openChoice("chats")->chosen());
}

TEST_F(TabSettings, DraggingAHandleReordersTheBar)
{
    // Contacts at index 3 goes into gap 1, which turns 0, 5, 4, 1, 2 into 0, 1, 5, 4, 2.
    drag(3, 1);  // contacts above us
    EXPECT_EQ(prefs.layout().order, std::optional<QList<int>>({0, 1, 5, 4, 2}));
    EXPECT_EQ(rowIds(), (QList<int>{0, 1, 5, 4, 2}));
    // Gap 4 is counted with contacts still at index 1, so it ends up at index 3.
    drag(1, 4);  // contacts back above settings: the default order, still explicit
    EXPECT_EQ(rowIds(), (QList<int>{0, 5, 4, 1, 2}));
    EXPECT_TRUE(prefs.layout().order.has_value());
    // The rows look untouched, but the stored order makes the layout differ from the default, so
    // there is still something to reset.
    EXPECT_TRUE(page->resetButton()->isEnabled());
}

} // namespace
} // namespace kesh::test
