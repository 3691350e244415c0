// The me tab's small views: badge texts, the header's parts and where its
// clicks go, and the switch row that only reports a wish.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "src/theme/build_theme.h"
#include "src/ui/me/me_views.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::test {
namespace {

using ui::MeHeader;

TEST(MeViews, CountBadgeText)
{
    // 99 is the last count shown in full and 100 the first to become "99+"; zero and negative
    // counts give an empty text.
    const std::pair<qint64, const char*> cases[] = {{-1, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {150, "99+"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(ui::countBadge(n), QString::fromLatin1(text)) << n;
}

// Each action appends its name to ran, so comparing the whole list shows both that the right
// action ran and that no other did.
struct HeaderFixture : ::testing::Test {
    QWidget window;
    MeHeader* header = nullptr;
    QStringList ran;

    void SetUp() override
    {
        applyTheme(&window, buildTheme(Brightness::Light));
        MeHeader::Actions a;
        a.profile = [this] { ran << QStringLiteral("profile"); };
        a.avatar = [this] { ran << QStringLiteral("avatar"); };
        a.qr = [this] { ran << QStringLiteral("qr"); };
        header = new MeHeader(a, &window);
        header->resize(400, 110);
        window.resize(400, 110);
        window.show();
    }

    bool lineShown(const char* name) const
    {
        auto* w = header->findChild<QWidget*>(QString::fromLatin1(name));
        // isVisibleTo() asks whether the line would show once the header does, so the result does
        // not hang on the window being on screen. A line that is not found counts as not shown.
        return w && w->isVisibleTo(header);
    }
};

TEST_F(HeaderFixture, LinesShowOnlyWithContent)
{
    header->setUser(QStringLiteral("u1"), QStringLiteral("Ann"), {});
    header->setUid(0, false);
    header->setAccountLine({});
    EXPECT_FALSE(lineShown("meUid"));
    EXPECT_FALSE(lineShown("meAccount"));
    header->setUid(123456, true);
    header->setAccountLine(QStringLiteral("ann@example.org"));
    EXPECT_TRUE(lineShown("meUid"));
    EXPECT_TRUE(lineShown("meAccount"));
    // Going back to no uid must hide a line that was already showing, not just keep a new one
    // hidden.
    header->setUid(0, false);
    EXPECT_FALSE(lineShown("meUid"));
}

TEST_F(HeaderFixture, EachPartRunsOnlyItsAction)
{
    QTest::mouseClick(header->findChild<ui::Avatar*>(QStringLiteral("meAvatar")), Qt::LeftButton);
    EXPECT_EQ(ran, QStringList{QStringLiteral("avatar")});
    ran.clear();
    header->findChild<QToolButton*>(QStringLiteral("meQr"))->click();
    EXPECT_EQ(ran, QStringList{QStringLiteral("qr")});
    ran.clear();
    header->findChild<QToolButton*>(QStringLiteral("meEdit"))->click();
    EXPECT_EQ(ran, QStringList{QStringLiteral("profile")});
    ran.clear();
    // A click on the header's own surface, near its top edge, runs the same action as the edit
    // button.
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, 4));
    EXPECT_EQ(ran, QStringList{QStringLiteral("profile")});
}

TEST(MeViews, SwitchReportsTheWishAndShowsWhatItIsGiven)
{
    QWidget window;
    QList<bool> wishes;
    auto* sw = new ui::MeSwitch(QStringLiteral("Sound"), false, [&](bool on) { wishes << on; }, &window);
    window.show();
    sw->box()->click();
    EXPECT_EQ(wishes, QList<bool>{true});
    EXPECT_FALSE(sw->isOn()) << "the owner decides what shows";
    // setOn() must not report a wish: the final list holds just the two clicks. The second click
    // is on the row rather than the box, and asks for false because the switch now shows true.
    sw->setOn(true);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(10, sw->height() / 2));
    EXPECT_EQ(wishes, (QList<bool>{true, false}));
}

} // namespace
} // namespace kesh::test
