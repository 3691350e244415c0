/*
 * Tests the message menu at three levels: the user's layout of entry ids in a main and a more
 * list, the split of the offered entries by that layout with the card's height and position, and
 * the syncing of the layout between local storage and server. The first two are mostly tables of
 * input and expected output. The sync tests share the one MenuSync instance, so their fixture
 * resets it around each test. FakeBackend stands in for storage and server, and its fetches stay
 * open until a test ends them, which allows a save or a change of user during a load.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "src/im/menu/arrange_menu.h"
#include "src/im/menu/menu_sync.h"
#include "tests/ui_message/menu_entries.h"
#include "src/util/one_shot.h"

using namespace kesh;
using namespace kesh::im;

namespace {

// Wraps the text in brackets because a Qt JSON document has an array or object at its top. Bare
// values such as 5 or null then parse too, and element 0 is the value itself.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0); }

QStringList ids(const QList<MenuEntry>& list)
{
    QStringList out;
    for (const auto& e : list)
        out.append(e.id);
    return out;
}

} // namespace

TEST(MenuLayoutTest, NormalizeRepairs)
{
    struct Case {
        const char* value;
        QStringList main, more;
    };
    const MenuLayout& d = MenuLayout::defaults();
    // In the second row main gets seven ids, one more than it holds: all seven go to more in their
    // given order and the six default ids fill main. In the third, delete stays in main where it
    // came first, the number 7 is dropped, and copy stays in more although its default place is
    // main. The missing ids return to their default lists: forward, edit and revoke at the end of
    // main, the others between copy and report.
    const Case cases[] = {
        {R"({"main":["reply","reply","bogus","copy"],"more":"x"})", d.main, d.more},
        {R"({"main":["pin","select","nudge","report","readers","favorite","addNote"],"more":[]})",
         {"reply", "copy", "forward", "edit", "revoke", "delete"},
         {"pin", "select", "nudge", "report", "readers", "favorite", "addNote", "mention", "translate"}},
        {R"({"main":["delete","reply"],"more":["delete","copy",7,"report"]})",
         {"delete", "reply", "forward", "edit", "revoke"},
         {"copy", "mention", "translate", "favorite", "addNote", "pin", "readers", "select", "nudge", "report"}},
        {"[1,2]", d.main, d.more},
        {"5", d.main, d.more},
        {"null", d.main, d.more},
    };
    for (const auto& c : cases) {
        const MenuLayout l = MenuLayout::normalize(json(c.value));
        EXPECT_EQ(l.main, c.main) << c.value;
        EXPECT_EQ(l.more, c.more) << c.value;
        // Each of the fifteen ids must end up in one of the two lists, so broken input cannot lose
        // an entry: six and nine in the default, five and ten in the third row.
        EXPECT_EQ(l.main.size() + l.more.size(), 15);
    }
    // Text that cannot be read gives no layout at all, while readable text of the wrong shape,
    // such as 5, is repaired to the default.
    EXPECT_FALSE(decodeMenuLayout(QString()));
    EXPECT_FALSE(decodeMenuLayout(QStringLiteral("{broken")));
    EXPECT_EQ(decodeMenuLayout(QStringLiteral("5")), d);
    const MenuLayout custom = *d.toggle(QStringLiteral("reply"));
    EXPECT_EQ(decodeMenuLayout(custom.toText()), custom);
    // Pins the stored form: main is written before more, without blanks.
    EXPECT_TRUE(custom.toText().startsWith(QStringLiteral("{\"main\":")));
    // Equal layouts must have equal hashes, or hashed containers would treat them as different
    // keys.
    EXPECT_EQ(qHash(custom), qHash(*decodeMenuLayout(custom.toText())));
}

TEST(MenuLayoutTest, ToggleAndShift)
{
    const MenuLayout& d = MenuLayout::defaults();
    // toggle out of main puts the id first in more.
    const MenuLayout out = *d.toggle(QStringLiteral("edit"));
    EXPECT_EQ(out.main, (QStringList{"reply", "copy", "forward", "revoke", "delete"}));
    EXPECT_EQ(out.more.first(), QStringLiteral("edit"));
    // toggle into a full main is refused; with room it goes to the end.
    EXPECT_FALSE(d.toggle(QStringLiteral("pin")));
    // Main holds at most six. The default is full, but here edit has left and five remain, so pin
    // still fits.
    EXPECT_EQ(out.toggle(QStringLiteral("pin"))->main.last(), QStringLiteral("pin"));
    // An unknown id is not a refusal: the layout comes back unchanged rather than empty.
    EXPECT_EQ(d.toggle(QStringLiteral("unknown")), d);

    struct Case {
        MenuLayout from;
        QString id;
        int step;
        // No value means the move is refused for lack of room; a layout equal to the starting one
        // means there was nothing to move.
        std::optional<MenuLayout> want;
    };
    // A step past the end of one list crosses into the other. delete is last in main, so +1 makes
    // it first in more; edit is first in more, so -1 makes it last in main. reply and report sit
    // at the two outer ends and stay put.
    const Case cases[] = {
        {d, "delete", +1, MenuLayout{{"reply", "copy", "forward", "edit", "revoke"}, QStringList{"delete"} + d.more}},
        {d, "mention", -1, std::nullopt}, // main holds six
        {out, "edit", -1, MenuLayout{{"reply", "copy", "forward", "revoke", "delete", "edit"}, d.more}},
        {d, "copy", -1, MenuLayout{{"copy", "reply", "forward", "edit", "revoke", "delete"}, d.more}},
        {d, "reply", -1, d},
        {d, "report", +1, d},
        {d, "nope", +1, d},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.from.shift(c.id, c.step), c.want) << c.id.toStdString() << c.step;
    // place within one list counts the removed old place.
    EXPECT_EQ(d.place(QStringLiteral("reply"), true, 3)->main, (QStringList{"copy", "forward", "reply", "edit", "revoke", "delete"}));
    // In the line above, 3 names the gap before edit in the old list, which becomes index 2 once
    // reply has left index 0. An index past the end, like 99 here, means the last place.
    EXPECT_EQ(d.place(QStringLiteral("reply"), false, 99)->more.last(), QStringLiteral("reply"));
}

TEST(ArrangeMenuTest, DefaultLayoutExamples)
{
    const MenuLayout& d = MenuLayout::defaults();
    const auto seven = arrangeMenu(kesh::test::menuEntriesOf({"reply", "copy", "forward", "pin", "select", "delete", "report"}), d);
    // edit and revoke belong to main as well but were not offered, so they leave no gap and main
    // has four entries.
    EXPECT_EQ(ids(seven.main), (QStringList{"reply", "copy", "forward", "delete"}));
    EXPECT_EQ(ids(seven.more), (QStringList{"pin", "select", "report"}));
    // The number behind More does not decide this alone: three entries stay unfolded here, while
    // two are folded in some rows of RulesOfTheSplit.
    EXPECT_FALSE(seven.collapsible);

    const auto ten = arrangeMenu(
        kesh::test::menuEntriesOf({"reply", "mention", "copy", "translate", "forward", "favorite", "pin", "select", "delete", "report"}), d);
    EXPECT_EQ(ids(ten.main), (QStringList{"reply", "copy", "forward", "delete"}));
    EXPECT_EQ(ids(ten.more), (QStringList{"mention", "translate", "favorite", "pin", "select", "report"}));
    EXPECT_TRUE(ten.collapsible);
    // One row is added to the four of main because this menu is collapsible and needs a row for
    // More. The window height of 2000 is large enough not to cut the result.
    EXPECT_EQ(menuCardHeight(int(ten.main.size()) + 1, 1, 10, false, 2000), 261);
    // The hover button's menu: only the emoji grid.
    EXPECT_EQ(menuCardHeight(0, 0, 10, false, 2000), 74);
}

TEST(ArrangeMenuTest, RulesOfTheSplit)
{
    // All fifteen ids are in more, so an entry that still comes out in main got there by a rule of
    // arrangeMenu and not by the layout.
    const MenuLayout empty{{}, MenuLayout::defaults().main + MenuLayout::defaults().more};
    struct Case {
        QStringList given;
        MenuLayout layout;
        QStringList main, more;
        bool collapsible;
    };
    // In the second row keep is given before resend, yet resend comes out first, so the leading
    // entries follow an order of their own. unpin is not one of the fifteen layout ids and still
    // has to come out in more instead of vanishing.
    const Case cases[] = {
        // The sender menu is never split.
        {{"profile", "message", "mention"}, MenuLayout::defaults(), {"profile", "message", "mention"}, {}, false},
        // resend, keep and unkeep lead whatever the layout.
        {{"reply", "keep", "delete", "resend"}, empty, {"resend", "keep"}, {"reply", "delete"}, true},
        // Only the first copy action takes the place of "copy".
        {{"copySel", "copy", "copyMedia", "delete"}, MenuLayout::defaults(), {"copySel", "delete"}, {"copy", "copyMedia"}, false},
        // A single entry behind More is never folded.
        {{"reply", "copy", "forward", "edit", "revoke", "delete", "mention", "unpin"}, MenuLayout::defaults(),
         {"reply", "copy", "forward", "edit", "revoke", "delete"}, {"mention", "unpin"}, true},
        {{"reply", "copy", "forward", "edit", "revoke", "delete", "mention"}, MenuLayout::defaults(),
         {"reply", "copy", "forward", "edit", "revoke", "delete"}, {"mention"}, false},
    };
    for (const auto& c : cases) {
        const auto a = arrangeMenu(kesh::test::menuEntriesOf(c.given), c.layout);
        EXPECT_EQ(ids(a.main), c.main) << c.given.join(',').toStdString();
        EXPECT_EQ(ids(a.more), c.more) << c.given.join(',').toStdString();
        EXPECT_EQ(a.collapsible, c.collapsible) << c.given.join(',').toStdString();
    }
    EXPECT_TRUE(isDangerRow(QStringLiteral("report")));
    EXPECT_FALSE(isDangerRow(QStringLiteral("copySel")));
}

TEST(ArrangeMenuTest, BurnMenuDropsSpreadingEntries)
{
    const QStringList all = {"reply", "edit", "copySel", "copy", "copyMedia", "forward", "favorite", "addNote", "pin", "keep", "select",
                             "delete"};
    openim::Message plain;
    // A message without either flag keeps all twelve entries in their order.
    EXPECT_EQ(ids(burnMenu(kesh::test::menuEntriesOf(all), plain)), all);
    // Either flag alone is enough to cut the twelve entries down to three.
    for (const char* ex : {R"({"burn":10})", R"({"once":true})"}) {
        openim::Message m;
        m.ex = QString::fromLatin1(ex);
        EXPECT_EQ(ids(burnMenu(kesh::test::menuEntriesOf(all), m)), (QStringList{"keep", "select", "delete"})) << ex;
    }
}

TEST(ArrangeMenuTest, PlacementStaysInsideTheWindow)
{
    struct Case {
        qreal h, x, y, W, H;
        bool left, up;
        QRectF card;
    };
    // The card is 196 wide and keeps 8 from the window's edges. At x 700 it would end at 896,
    // beyond 800, so it opens leftwards from 700 - 196 = 504. In the fourth row 595 - 200 = 395
    // would put the bottom at 595, so the top moves up to 600 - 8 - 200 = 392. In the fifth 150 -
    // 196 is negative and x becomes 8.
    const Case cases[] = {
        {200, 100, 100, 800, 600, false, false, {100, 100, 196, 200}},
        {200, 700, 100, 800, 600, true, false, {504, 100, 196, 200}},
        {200, 100, 500, 800, 600, false, true, {100, 300, 196, 200}},
        {200, 790, 595, 800, 600, true, true, {594, 392, 196, 200}},
        {200, 150, 50, 180, 600, true, false, {8, 50, 196, 200}}, // narrower than the card
        {584, 100, 300, 800, 600, false, true, {100, 8, 196, 584}},
    };
    for (const auto& c : cases) {
        const MenuPlacement p = placeMenu(c.h, c.x, c.y, c.W, c.H);
        EXPECT_EQ(p.leftwards, c.left) << c.x << "," << c.y;
        EXPECT_EQ(p.upwards, c.up) << c.x << "," << c.y;
        EXPECT_EQ(p.card, c.card) << c.x << "," << c.y;
    }
    EXPECT_EQ(menuCardHeight(30, 1, 10, true, 600), 584); // cut to the window less 16
}

namespace {

// Local copies in a map; the server answers through one-shots.
struct FakeBackend {
    QHash<QString, QString> local;
    QList<QJsonObject> puts;
    // One entry per fetch call, in call order, so a test can end loads by index and in any order
    // it likes.
    QList<OneShot<QVariantMap>> fetches;
    bool failPut = false;

    // The callbacks point back to this object, so it must outlive each load started with them.
    MenuBackend backend()
    {
        MenuBackend b;
        // A missing key reads as an empty string, just like a key stored with an empty value.
        b.readLocal = [this](const QString& k) { return local.value(k); };
        b.writeLocal = [this](const QString& k, const QString& v) { local.insert(k, v); };
        b.fetch = [this]() -> QCoro::Task<QVariantMap> {
            fetches.append(OneShot<QVariantMap>());
            // The wait is taken out of the list before suspending. A later fetch may append and
            // move the list's elements, and after resuming only this local is used.
            auto wait = fetches.last().wait();
            co_return co_await std::move(wait);
        };
        b.put = [this](QJsonObject fields) -> QCoro::Task<void> {
            // Recorded before the failure, so the list counts attempted saves and not just
            // successful ones.
            puts.append(fields);
            if (failPut)
                throw std::runtime_error("offline");
            co_return;
        };
        return b;
    }
};

class MenuSyncTest : public ::testing::Test {
protected:
    void SetUp() override { MenuSync::I().resetForTesting(); }
    void TearDown() override
    {
        // Every load ends: fetches still open fail.
        for (auto& f : fake.fetches)
            f.fail(std::make_exception_ptr(std::runtime_error("test over")));
        // Delivers what the failed loads may have queued while the fake still exists and before
        // the state is reset.
        QCoreApplication::sendPostedEvents();
        MenuSync::I().resetForTesting();
    }
    // Runs the event loop until the task ends, for two seconds at most. A timeout also returns
    // false, but records a test failure first, which tells it apart from a save that reports
    // false.
    static bool run(QCoro::Task<bool> task)
    {
        std::optional<bool> out;
        QCoro::connect(std::move(task), qApp, [&](bool v) { out = v; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 2000));
        return out.value_or(false);
    }
    FakeBackend fake;
    const QString user = QStringLiteral("u1");
};

} // namespace

TEST_F(MenuSyncTest, LocalThenServerCopy)
{
    const MenuLayout mine = *MenuLayout::defaults().toggle(QStringLiteral("edit"));
    fake.local.insert(MenuSync::localKey(user), mine.toText());
    MenuSync::I().ensure(user, fake.backend());
    // The local copy is in use as soon as ensure returns, while the fetch is still open.
    EXPECT_EQ(MenuSync::I().layout().value(), mine);
    ASSERT_EQ(fake.fetches.size(), 1);
    const MenuLayout server = *MenuLayout::defaults().toggle(QStringLiteral("reply"));
    // The server's layout then replaces the local one, both on screen and in local storage.
    fake.fetches[0].complete(QVariantMap{{"messageMenu", server.toJson().toVariantMap()}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return MenuSync::I().layout().value() == server; }, 2000));
    EXPECT_EQ(fake.local.value(MenuSync::localKey(user)), server.toText());
    // Loaded once per user unless forced.
    MenuSync::I().ensure(user, fake.backend());
    EXPECT_EQ(fake.fetches.size(), 1);
    // Another user starts from the default at once.
    MenuSync::I().ensure(QStringLiteral("u2"), fake.backend());
    EXPECT_TRUE(MenuSync::I().layout().value().isDefault());
    fake.fetches[1].complete(QVariantMap{});
    // Waits for the key and not for its value, because the empty value that marks the default
    // would look the same as a missing key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.local.contains(MenuSync::localKey(QStringLiteral("u2"))); }, 2000));
    EXPECT_EQ(fake.local.value(MenuSync::localKey(QStringLiteral("u2"))), QString());
}

// A load ending after a switch belongs to the former account: the new
// account's layout stays; signing out goes back to the default.
TEST_F(MenuSyncTest, FormerAccountsLoadEndingAfterASwitchIsDropped)
{
    const MenuLayout first = *MenuLayout::defaults().toggle(QStringLiteral("reply"));
    const MenuLayout second = *MenuLayout::defaults().toggle(QStringLiteral("copy"));
    MenuSync::I().ensure(user, fake.backend());
    MenuSync::I().userChanged(QStringLiteral("u2"));
    MenuSync::I().ensure(QStringLiteral("u2"), fake.backend());
    ASSERT_EQ(fake.fetches.size(), 2);
    fake.fetches[1].complete(QVariantMap{{"messageMenu", second.toJson().toVariantMap()}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return MenuSync::I().layout().value() == second; }, 2000));
    // The former account's load ends last on purpose: taking whichever answer arrives latest would
    // show the wrong layout.
    fake.fetches[0].complete(QVariantMap{{"messageMenu", first.toJson().toVariantMap()}});
    // The expected result is that nothing changes, so there is no condition to wait for; the
    // queued work just gets its chance to run.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuSync::I().layout().value(), second);
    EXPECT_FALSE(fake.local.contains(MenuSync::localKey(user))) << "nothing stored for the former account either";

    // The same user again changes nothing; signing out shows the default and
    // a save started by nobody stores nothing.
    MenuSync::I().userChanged(QStringLiteral("u2"));
    EXPECT_EQ(MenuSync::I().layout().value(), second);
    MenuSync::I().userChanged(std::nullopt);
    EXPECT_TRUE(MenuSync::I().layout().value().isDefault());
    fake.puts.clear();
    // Without a user the save still reports success, although the backend is never called.
    EXPECT_TRUE(run(MenuSync::I().apply(first)));
    EXPECT_TRUE(fake.puts.isEmpty());
}

TEST_F(MenuSyncTest, LayoutAppliedDuringAFetchWins)
{
    MenuSync::I().ensure(user, fake.backend());
    ASSERT_EQ(fake.fetches.size(), 1);
    const MenuLayout chosen = *MenuLayout::defaults().toggle(QStringLiteral("delete"));
    EXPECT_TRUE(run(MenuSync::I().apply(chosen)));
    // The answer says null, which stands for the default, and belongs to a fetch opened before the
    // save. Accepting it would undo the user's choice.
    fake.fetches[0].complete(QVariantMap{{"messageMenu", QVariant()}});
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuSync::I().layout().value(), chosen);
    EXPECT_EQ(fake.local.value(MenuSync::localKey(user)), chosen.toText());
}

TEST_F(MenuSyncTest, DefaultIsStoredAsNothing)
{
    MenuSync::I().ensure(user, fake.backend());
    EXPECT_TRUE(run(MenuSync::I().apply(MenuLayout::defaults())));
    EXPECT_EQ(fake.local.value(MenuSync::localKey(user)), QString());
    ASSERT_EQ(fake.puts.size(), 1);
    // The field is sent as null and not left out, so the server is told about the return to the
    // default.
    EXPECT_EQ(fake.puts[0], (QJsonObject{{"messageMenu", QJsonValue::Null}}));
    // A save that reached the server leaves no pending mark, so the next load may fetch again.
    EXPECT_TRUE(fake.local.value(MenuSync::pendingKey(user)).isEmpty());
}

TEST_F(MenuSyncTest, AFailedSaveIsPushedAtTheNextLoadInsteadOfReplaced)
{
    MenuSync::I().ensure(user, fake.backend());
    // Ends the first load so that the save below does not run during an open fetch.
    fake.fetches[0].complete(QVariantMap{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.local.contains(MenuSync::localKey(user)); }, 2000));
    const MenuLayout chosen = *MenuLayout::defaults().toggle(QStringLiteral("copy"));
    fake.failPut = true;
    EXPECT_FALSE(run(MenuSync::I().apply(chosen)));
    // The mark is kept in local storage next to the layout, which is how it outlives the reset
    // below.
    EXPECT_FALSE(fake.local.value(MenuSync::pendingKey(user)).isEmpty());

    // Next process: the server still holds its older copy.
    MenuSync::I().resetForTesting();
    fake.failPut = false;
    // Drops the failed attempt, so the count of one below is the repeated save alone.
    fake.puts.clear();
    MenuSync::I().ensure(user, fake.backend());
    EXPECT_EQ(MenuSync::I().layout().value(), chosen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.local.value(MenuSync::pendingKey(user)).isEmpty(); }, 2000));
    ASSERT_EQ(fake.puts.size(), 1);
    EXPECT_EQ(fake.puts[0], (QJsonObject{{"messageMenu", chosen.toJson()}}));
    EXPECT_EQ(fake.fetches.size(), 1); // no fetch replaced the local copy
    EXPECT_EQ(MenuSync::I().layout().value(), chosen);
}
