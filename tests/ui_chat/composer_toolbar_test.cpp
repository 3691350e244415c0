/*
 * Checks the toolbar layout as a plain value, as a setting kept per account, and in the dialog
 * that edits it. The value tests feed in JSON or a move and compare the two resulting ID lists,
 * bar and more. The account tests sign a user in, load with openDesktopToolbar(), change the
 * layout with applyToolbar(), then compare up to three copies: the shared value on screen, the
 * text in local preferences and the object on a fake server. The load has to come before a save,
 * because it hands over the account that saves use.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/ui/composer/desktop_toolbar.h"
#include "src/ui/composer/desktop_toolbar_dialog.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"

using namespace kesh;
using namespace kesh::ui::composer;

namespace {

// Empty parts are skipped so that "" gives an empty list and not a list holding one empty string.
// The case with an empty bar depends on this.
QStringList ids(const char* spaced)
{
    return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The text is wrapped in an array because a JSON document holds only an array or an object at its
// top level, while the cases also need bare values such as 7 and null.
QJsonValue toolbarJson(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

// Compared character by character with the stored text, so the compact form and the order of the
// keys and tools all matter.
const char* kDefaultText = R"({"bar":["emoji","media","file","screenshot","voice","schedule","translate"],)"
                           R"("more":["camera","location","contact","article","favorite","once"]})";

} // namespace

TEST(ToolbarLayout, NormalizeRepairsAnyValue)
{
    struct Case {
        const char* input;
        const char* bar;
        const char* more;
    };
    // The bar is read before the more list and the first mention of a tool wins; repeats, unknown
    // IDs and values that are not strings are dropped. Tools named nowhere are added at the end of
    // their default list. So "voice, voice, emoji" becomes voice, emoji and then the other five
    // bar tools, and the "emoji" in more is ignored. An empty bar stays empty only when the more
    // list names all the bar's tools.
    const Case cases[] = {
        {R"({"bar":["voice","voice","emoji"],"more":["emoji","camera"]})",
         "voice emoji media file screenshot schedule translate", "camera location contact article favorite once"},
        {R"({"bar":[],"more":["emoji","media","file","screenshot","voice","schedule","translate","camera","location",)"
         R"("contact","article","favorite","once"]})",
         "", "emoji media file screenshot voice schedule translate camera location contact article favorite once"},
        {R"([1,2])", "emoji media file screenshot voice schedule translate", "camera location contact article favorite once"},
        {R"(7)", "emoji media file screenshot voice schedule translate", "camera location contact article favorite once"},
        {R"(null)", "emoji media file screenshot voice schedule translate", "camera location contact article favorite once"},
        {R"({"bar":"emoji","more":["once"]})", "emoji media file screenshot voice schedule translate",
         "once camera location contact article favorite"},
        {R"({"bar":["sticker",42,null,"once"],"more":[true,"emoji"]})",
         "once media file screenshot voice schedule translate", "emoji camera location contact article favorite"},
        {R"({"more":["translate"]})", "emoji media file screenshot voice schedule",
         "translate camera location contact article favorite once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolbarLayout layout = ToolbarLayout::normalize(toolbarJson(c.input));
        EXPECT_EQ(layout.bar, ids(c.bar));
        EXPECT_EQ(layout.more, ids(c.more));
    }
    EXPECT_EQ(ToolbarLayout::defaults().toJsonText(), QString::fromLatin1(kDefaultText));
}

TEST(ToolbarLayout, ReorderAndMoveStayWithinTheRules)
{
    struct Case {
        const char* id;
        int index;
        const char* bar;
        const char* more;
    };
    // The index is clamped to the list the tool is already in: 99 puts "media" last and -3 puts it
    // first. "once" with index 1 moves within the more list and does not cross to the bar. An
    // unknown ID changes nothing.
    const Case cases[] = {
        {"media", 99, "emoji file screenshot voice schedule translate media", "camera location contact article favorite once"},
        {"media", -3, "media emoji file screenshot voice schedule translate", "camera location contact article favorite once"},
        {"translate", 0, "translate emoji media file screenshot voice schedule", "camera location contact article favorite once"},
        {"once", 1, "emoji media file screenshot voice schedule translate", "camera once location contact article favorite"},
        {"nothing", 1, "emoji media file screenshot voice schedule translate", "camera location contact article favorite once"},
    };
    const ToolbarLayout base = ToolbarLayout::defaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " to " + std::to_string(c.index));
        const ToolbarLayout moved = base.reorder(QString::fromLatin1(c.id), c.index);
        EXPECT_EQ(moved.bar, ids(c.bar));
        EXPECT_EQ(moved.more, ids(c.more));
    }
    EXPECT_EQ(base, ToolbarLayout::defaults()); // the receiver is unchanged

    // The flag is true for the more list and false for the bar. A moved tool goes to the end of
    // its new list.
    const ToolbarLayout down = base.moveTo(QStringLiteral("emoji"), true);
    EXPECT_EQ(down.bar, ids("media file screenshot voice schedule translate"));
    EXPECT_EQ(down.more, ids("camera location contact article favorite once emoji"));
    const ToolbarLayout up = down.moveTo(QStringLiteral("camera"), false);
    EXPECT_EQ(up.bar, ids("media file screenshot voice schedule translate camera"));
    // The same tools in another order are another layout.
    EXPECT_NE(base.reorder(QStringLiteral("file"), 0), base);
}

TEST(ToolbarLayout, DecodesStoredText)
{
    EXPECT_FALSE(decodeToolbar(QString()).has_value());
    EXPECT_FALSE(decodeToolbar(QStringLiteral("{\"bar\":")).has_value());
    EXPECT_FALSE(decodeToolbar(QStringLiteral("1 2")).has_value());
    // Text that is not valid JSON gives no layout at all, as above, while valid JSON of the wrong
    // shape is repaired into the default. Callers can thus tell "nothing usable stored" from
    // "stored but odd".
    EXPECT_EQ(decodeToolbar(QStringLiteral("42")), ToolbarLayout::defaults());
    EXPECT_EQ(decodeToolbar(QStringLiteral("null")), ToolbarLayout::defaults());
    EXPECT_EQ(decodeToolbar(QStringLiteral(R"({"bar":["once"]})"))->bar.first(), QStringLiteral("once"));
}

namespace {

// Two accounts on one device: local preferences in a temporary file and a
// server keeping one preference object per user. The fetch can be held open.
class ToolbarAccounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefs_ = std::make_unique<Preferences>(dir_.filePath(QStringLiteral("prefs.json")));
        Preferences::setInstanceForTesting(prefs_.get());
        resetDesktopToolbarForTesting();
    }
    void TearDown() override
    {
        // The toolbar state is dropped and the global pointer cleared while prefs_ still exists;
        // neither may outlast the fixture's own object.
        resetDesktopToolbarForTesting();
        Preferences::setInstanceForTesting(nullptr);
    }

    // The user ID is taken by value so that the coroutine's frame keeps its own copy while it is
    // suspended at the gate. It stays the user at the time of the call, even if someone else signs
    // in meanwhile.
    static QCoro::Task<QVariantMap> fetchFor(ToolbarAccounts* f, QString userID)
    {
        if (f->gate_) {
            // Waits on a copy, because a test may replace or reset gate_ while this is suspended.
            // Completing gate_ wakes the copy too.
            OneShot<bool> gate = *f->gate_;
            QCoro::Task<bool> waiting = gate.wait();
            co_await std::move(waiting);
        }
        if (f->fetchFails_)
            throw std::runtime_error("offline");
        // Read after the gate, so the answer is what the server holds when the fetch finishes. An
        // unknown user gets an empty map.
        co_return f->server_.value(userID).toVariantMap();
    }
    // Merges the body into the user's object: keys it does not name are kept, and null is stored
    // as a value rather than removing the key. A refused write throws before anything changes.
    static QCoro::Task<QJsonValue> putFor(ToolbarAccounts* f, QString userID, QJsonObject body)
    {
        if (f->putFails_)
            throw std::runtime_error("refused");
        QJsonObject& o = f->server_[userID];
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.value().isNull())
                o.insert(it.key(), QJsonValue::Null);
            else
                o.insert(it.key(), it.value());
        }
        co_return QJsonValue(true);
    }

    ToolbarAccount account()
    {
        ToolbarAccount a;
        a.user = &user_;
        // The server answers for whoever the session belongs to at the call.
        a.fetchPrefs = [this] { return fetchFor(this, user_.value().value_or(QString())); };
        a.putPrefs = [this](QJsonObject body) { return putFor(this, user_.value().value_or(QString()), body); };
        return a;
    }
    QString local(const char* user) const
    {
        // The marker separates a key that was never written from the empty string that a reset
        // stores.
        return prefs_->getString(toolbarKey(QString::fromLatin1(user))).value_or(QStringLiteral("<none>"));
    }
    void signIn(const char* user) { user_.set(QString::fromLatin1(user)); }

    QTemporaryDir dir_;
    std::unique_ptr<Preferences> prefs_;
    Observable<std::optional<QString>> user_;
    QHash<QString, QJsonObject> server_;
    // Empty means that fetches answer without waiting. A test that sets it decides with complete()
    // when the fetch may go on.
    std::optional<OneShot<bool>> gate_;
    bool putFails_ = false;
    bool fetchFails_ = false;
};

// These two differ from each other and from the default, so each comparison shows which copy won.
const ToolbarLayout kMine = ToolbarLayout::defaults().moveTo(QStringLiteral("emoji"), true);
const ToolbarLayout kServer = ToolbarLayout::defaults().reorder(QStringLiteral("translate"), 0);

} // namespace

TEST_F(ToolbarAccounts, LocalCopyFirstThenTheServerCopyWins)
{
    signIn("amy");
    prefs_->setString(toolbarKey(QStringLiteral("amy")), kMine.toJsonText());
    server_[QStringLiteral("amy")] = QJsonObject{{QStringLiteral("desktopToolbar"), kServer.toJson()}};
    gate_ = OneShot<bool>();
    auto loading = openDesktopToolbar(account());
    // The fetch is still held at the gate, so this value can only come from the local copy. Once
    // the gate opens, the server's layout replaces both the value and the local text.
    EXPECT_EQ(desktopToolbar().value(), kMine);
    gate_->complete(true);
    test::await(std::move(loading));
    EXPECT_EQ(desktopToolbar().value(), kServer);
    EXPECT_EQ(local("amy"), kServer.toJsonText());

    // Opening another chat page of the same account loads nothing again.
    server_[QStringLiteral("amy")] = QJsonObject{{QStringLiteral("desktopToolbar"), QJsonValue::Null}};
    gate_.reset();
    test::await(openDesktopToolbar(account()));
    EXPECT_EQ(desktopToolbar().value(), kServer);
}

TEST_F(ToolbarAccounts, ResetStoresEmptyLocallyAndNullOnTheServer)
{
    signIn("amy");
    test::await(openDesktopToolbar(account()));
    EXPECT_TRUE(test::await(applyToolbar(nullptr, kMine)));
    EXPECT_EQ(local("amy"), kMine.toJsonText());
    EXPECT_EQ(server_[QStringLiteral("amy")].value(QStringLiteral("desktopToolbar")).toObject(), kMine.toJson());

    // No layout means reset: the default is shown, while empty text is stored locally and null on
    // the server. isNull() is false for a missing key, so the check below proves that null was
    // really sent.
    EXPECT_TRUE(test::await(applyToolbar(nullptr, std::nullopt)));
    EXPECT_EQ(desktopToolbar().value(), ToolbarLayout::defaults());
    EXPECT_EQ(local("amy"), QString());
    EXPECT_TRUE(server_[QStringLiteral("amy")].value(QStringLiteral("desktopToolbar")).isNull());

    // The next load takes the server's null as the default and stores its text.
    user_.set(std::nullopt);
    signIn("amy");
    test::await(openDesktopToolbar(account()));
    EXPECT_EQ(local("amy"), QString::fromLatin1(kDefaultText));
}

TEST_F(ToolbarAccounts, RefusedSaveKeepsTheLocalChangeAndSaysSo)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    signIn("amy");
    test::await(openDesktopToolbar(account()));
    putFails_ = true;
    EXPECT_FALSE(test::await(applyToolbar(&window, kMine)));
    EXPECT_EQ(desktopToolbar().value(), kMine);
    EXPECT_EQ(local("amy"), kMine.toJsonText());
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_EQ(ui::currentToast()->text(), t(QStringLiteral("composer.desk.saveFailed")));

    // A failed fetch leaves what is shown.
    fetchFails_ = true;
    // Signing out returns the shown layout to the default. Seeing kMine again after the failed
    // fetch therefore means it came from the local copy that the refused save had kept.
    user_.set(std::nullopt);
    signIn("amy");
    test::await(openDesktopToolbar(account()));
    EXPECT_EQ(desktopToolbar().value(), kMine);
}

// The save step installed by amy's chat page saves for whoever is signed in
// when it runs: after a switch to bob it writes bob's key and bob's server copy.
TEST_F(ToolbarAccounts, SaveGoesToTheUserSignedInWhenItRuns)
{
    signIn("amy");
    test::await(openDesktopToolbar(account()));
    signIn("bob");
    // Bob has not opened a chat page himself, so this runs through the account that amy's load
    // installed, and that account looks up the user only now.
    EXPECT_TRUE(test::await(applyToolbar(nullptr, kMine)));
    EXPECT_EQ(local("bob"), kMine.toJsonText());
    EXPECT_EQ(server_[QStringLiteral("bob")].value(QStringLiteral("desktopToolbar")).toObject(), kMine.toJson());
    // amy keeps what her own load stored: the default layout.
    EXPECT_EQ(local("amy"), QString::fromLatin1(kDefaultText));
    EXPECT_FALSE(server_[QStringLiteral("amy")].contains(QStringLiteral("desktopToolbar")));

    // Signed out, nothing is written anywhere.
    user_.set(std::nullopt);
    EXPECT_FALSE(test::await(applyToolbar(nullptr, kServer)));
    EXPECT_EQ(local("bob"), kMine.toJsonText());
}

TEST_F(ToolbarAccounts, LayoutReturnsToTheDefaultAtSignOutAndSwitch)
{
    signIn("amy");
    server_[QStringLiteral("amy")] = QJsonObject{{QStringLiteral("desktopToolbar"), kMine.toJson()}};
    test::await(openDesktopToolbar(account()));
    ASSERT_EQ(desktopToolbar().value(), kMine);
    user_.set(std::nullopt);
    EXPECT_EQ(desktopToolbar().value(), ToolbarLayout::defaults());

    signIn("amy");
    test::await(openDesktopToolbar(account()));
    ASSERT_EQ(desktopToolbar().value(), kMine);
    // A direct switch without signing out in between. The default must show at once, before bob's
    // own load, so that he does not see amy's layout.
    signIn("bob");
    EXPECT_EQ(desktopToolbar().value(), ToolbarLayout::defaults());
    test::await(openDesktopToolbar(account()));
    EXPECT_EQ(desktopToolbar().value(), ToolbarLayout::defaults());
}

TEST_F(ToolbarAccounts, ServerCopyFetchedBeforeALocalChangeIsDropped)
{
    signIn("amy");
    server_[QStringLiteral("amy")] = QJsonObject{{QStringLiteral("desktopToolbar"), kServer.toJson()}};
    gate_ = OneShot<bool>();
    auto loading = openDesktopToolbar(account());
    const ToolbarLayout changed = ToolbarLayout::defaults().moveTo(QStringLiteral("voice"), true);
    // The change is made while the fetch is held, and the write does not pass the gate. When the
    // fetch then delivers kServer, it is older than the user's change and must overwrite neither
    // the value nor the local text.
    auto applying = applyToolbar(nullptr, changed);
    gate_->complete(true);
    test::await(std::move(loading));
    EXPECT_TRUE(test::await(std::move(applying)));
    EXPECT_EQ(desktopToolbar().value(), changed);
    EXPECT_EQ(local("amy"), changed.toJsonText());

    // A fetch for amy that comes back after bob signed in is dropped too.
    user_.set(std::nullopt);
    signIn("amy");
    gate_ = OneShot<bool>();
    // This fetch returns amy's saved layout, which has "voice" in the more list, so applying it
    // late would show up as something other than bob's default.
    auto late = openDesktopToolbar(account());
    signIn("bob");
    gate_->complete(true);
    test::await(std::move(late));
    EXPECT_EQ(desktopToolbar().value(), ToolbarLayout::defaults());
}

TEST_F(ToolbarAccounts, DialogMovesAndResetsTools)
{
    QWidget window;
    window.resize(800, 900);
    window.show();
    signIn("amy");
    test::await(openDesktopToolbar(account()));
    // The window is its parent and lives on the stack, so the dialog is not deleted by hand here.
    auto* dialog = new ToolbarCustomizeDialog(&window);
    dialog->show();
    auto* moveMedia = dialog->barList()->findChild<QToolButton*>(QStringLiteral("toolbar-move-media"));
    ASSERT_NE(moveMedia, nullptr);
    EXPECT_EQ(moveMedia->toolTip(), t(QStringLiteral("composer.desk.moveToMore")));
    QTest::mouseClick(moveMedia, Qt::LeftButton);
    // The dialog's lists follow the shared layout after a delay, so the test waits for the tool to
    // arrive. A moved tool is placed last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->moreList()->tools().contains(QStringLiteral("media")); }, 2000));
    EXPECT_EQ(dialog->moreList()->tools().last(), QStringLiteral("media"));
    EXPECT_FALSE(dialog->barList()->tools().contains(QStringLiteral("media")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return local("amy") == desktopToolbar().value().toJsonText(); }, 2000));

    // Every bar tool moved down leaves the bar list empty with its text.
    for (const QString& id : desktopToolbar().value().bar)
        test::await(applyToolbar(dialog, desktopToolbar().value().moveTo(id, true)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->barList()->tools().isEmpty(); }, 2000));
    EXPECT_FALSE(dialog->barList()->isVisible());
    const auto empties = dialog->findChildren<QLabel*>(QStringLiteral("toolbar-empty"));
    // Several labels can share this name, so only the visible ones are counted: the emptied bar
    // shows its text, and the filled more list does not.
    EXPECT_EQ(std::count_if(empties.begin(), empties.end(), [](QLabel* l) { return l->isVisible(); }), 1);

    auto* reset = dialog->findChild<QAbstractButton*>(QStringLiteral("toolbar-reset"));
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->barList()->tools() == defaultBarTools(); }, 2000));
    // Reset in the dialog does the same as applyToolbar() without a layout: the local text becomes
    // empty, not the text of the default.
    EXPECT_TRUE(QTest::qWaitFor([&] { return local("amy") == QString(); }, 2000));
    dialog->close();
}

TEST_F(ToolbarAccounts, ScreenshotSettingIsReadOnceAndWritten)
{
    prefs_->setBool(QStringLiteral("screenshot.hideWindow"), true);
    test::await(loadScreenshotHide());
    EXPECT_TRUE(screenshotHidesWindow().value());
    prefs_->setBool(QStringLiteral("screenshot.hideWindow"), false);
    test::await(loadScreenshotHide()); // read at most once a run
    EXPECT_TRUE(screenshotHidesWindow().value());
    // Unlike the change made behind its back above, the setter updates the value in use and the
    // stored preference together.
    setScreenshotHide(false);
    EXPECT_FALSE(screenshotHidesWindow().value());
    EXPECT_EQ(prefs_->getBool(QStringLiteral("screenshot.hideWindow")), false);
}
