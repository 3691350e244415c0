// Bottom sheets stay inside short and tall windows; their lists scroll instead.
#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "src/theme/build_theme.h"
#include "src/ui/pick/mention_sheet.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/sheet_fit.h"
#include "src/util/observable.h"

namespace kesh::ui::pick {
namespace {

openim::GroupMembersInfo fitMember(int i)
{
    openim::GroupMembersInfo m;
    m.userID = QStringLiteral("u%1").arg(i);
    m.nickname = QStringLiteral("Member %1").arg(i);
    return m;
}

openim::ConversationInfo fitChat(int i)
{
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("si_me_%1").arg(i);
    c.userID = QStringLiteral("p%1").arg(i);
    c.showName = QStringLiteral("Chat %1").arg(i);
    return c;
}

// Forty rows are more than the tallest window here can show, so the list has to scroll at each
// tested height. The search gives nothing, as these tests never type.
MentionSources manyMembers()
{
    MentionSources s;
    s.selfID = QStringLiteral("me");
    // The lambda captures nothing on purpose of lifetime: captures of a coroutine lambda live in
    // the lambda object and not in the coroutine's own frame.
    s.members = [](QString) -> QCoro::Task<QList<openim::GroupMembersInfo>> {
        QList<openim::GroupMembersInfo> out;
        for (int i = 0; i < 40; ++i)
            out << fitMember(i);
        co_return out;
    };
    s.search = [](QString, QString) -> QCoro::Task<QList<openim::GroupMembersInfo>> { co_return {}; };
    return s;
}

// Runs each test once per window height; the parameter is that height in pixels, and the width
// stays at 1280.
class SheetFitTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        PickerSources sources;
        sources.conversations = [] {
            QList<openim::ConversationInfo> out;
            for (int i = 0; i < 40; ++i)
                out << fitChat(i);
            return out;
        };
        sources.friends = []() -> QCoro::Task<QList<openim::FriendInfo>> { co_return {}; };
        sources.untilReady = []() -> QCoro::Task<> { co_return; };
        setPickerSources(std::move(sources));
        applyTheme(&window, buildTheme(Brightness::Light));
        // Away from the screen's corner, so a sheet placed by window coordinates instead of screen
        // coordinates would miss the window and fail.
        window.move(40, 30);
        window.resize(1280, GetParam());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The sources are shared by the process and would otherwise reach into the next test.
    void TearDown() override { setPickerSources({}); }

    // Opens the sheet, waits for its rows and checks that it lies inside the window.
    void expectInside(ModalDialog* sheet, QListView* list, const char* what)
    {
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet)) << what;
        // The rows arrive through a coroutine, and an empty list would pass the fit checks without
        // proving anything. At least 40 is asked, so extra rows do no harm.
        ASSERT_TRUE(QTest::qWaitFor([list] { return list->model()->rowCount() >= 40; }, 2000)) << what;
        QCoreApplication::processEvents();
        // Geometry leaves out the window frame, so the sheet is held to the content area and may
        // not cover a title bar.
        const QRect outer = window.geometry();
        EXPECT_TRUE(outer.contains(sheet->geometry()))
            << what << " in a window of height " << outer.height() << ": the sheet at y " << sheet->geometry().top()
            << ".." << sheet->geometry().bottom() << ", the window at y " << outer.top() << ".." << outer.bottom();
        // Lying inside is not enough, since a floating sheet would pass too. QRect::bottom() is
        // top + height - 1 on both sides: a window at y 30 with height 480 ends at 509, and so
        // must the sheet.
        EXPECT_EQ(sheet->geometry().bottom(), outer.bottom()) << what << ": along the window's bottom edge";
        // The list is shown inside the sheet and scrolls through the rest.
        const QRect listBox(list->mapTo(sheet, QPoint(0, 0)), list->size());
        EXPECT_TRUE(sheet->rect().contains(listBox)) << what;
        EXPECT_GT(list->height(), 56) << what << ": at least one row shows";
        // A maximum above 0 means that the content is taller than the list, so the sheet has
        // limited the list and not let it grow to all its rows.
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << what << ": forty rows scroll";
    }

    QWidget window;
};

TEST_P(SheetFitTest, MentionSheetFitsTheWindow)
{
    auto* sheet = new MentionSheet(&window, QStringLiteral("g1"), true, manyMembers());
    expectInside(sheet, sheet->list(), "the member sheet");
    delete sheet;
}

TEST_P(SheetFitTest, ConversationPickerWithItsSwitchRowFitsTheWindow)
{
    // Declared before the sheet because the options only point to it; it has to live until the
    // sheet is deleted.
    Observable<bool> showAuthor(true);
    PickConversationOptions options;
    options.showAuthor = &showAuthor;
    PickerSheet* sheet = conversationPickerSheet(&window, options);
    expectInside(sheet, sheet->list(), "the forward picker");
    delete sheet;
}

// A short window (the main window's minimum height and below), a common and a tall one.
INSTANTIATE_TEST_SUITE_P(WindowHeights, SheetFitTest, ::testing::Values(480, 520, 800, 1200));

// The fixture sets the height before the sheet opens; here the open sheet has to react to a change
// from 1000 to 480.
TEST(SheetFit, FollowsTheWindowWhenItShrinksWhileOpen)
{
    QWidget window;
    applyTheme(&window, buildTheme(Brightness::Dark));
    window.move(0, 0);
    window.resize(900, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sheet = new MentionSheet(&window, QStringLiteral("g1"), false, manyMembers());
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    window.resize(900, 480);
    // Polled because the resize may reach the window and the sheet only through later events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry().contains(sheet->geometry()); }, 2000))
        << "sheet at y " << sheet->geometry().top() << ".." << sheet->geometry().bottom();
    EXPECT_EQ(sheet->geometry().bottom(), window.geometry().bottom());
    delete sheet;
}

// The result is the smaller of the share and the window height less the gap, and never below 0.
// For 1000 the share 600 is under 984, and for 480 the share 336 is under 464, so the share holds.
// For 100 the full share gives way to 100 - 16 = 84, and for 10 the difference of -6 becomes 0.
TEST(SheetFit, CardHeightIsItsShareButNeverMoreThanTheWindowHolds)
{
    EXPECT_EQ(sheetCardHeight(1000, 0.6, 16), 600);
    EXPECT_EQ(sheetCardHeight(480, 0.7, 16), 336);
    EXPECT_EQ(sheetCardHeight(100, 1.0, 16), 84);
    EXPECT_EQ(sheetCardHeight(10, 1.0, 16), 0);
}

} // namespace
} // namespace kesh::ui::pick
