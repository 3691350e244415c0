// The status lines under the chat's name fit the smallest window: a long
// typing line or burn banner is cut with an ellipsis instead of widening it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_title.h"

namespace kesh::ui::chat {
namespace {

// A child's minimum width would push the top-level window past the 380 pixels it is resized to, so
// a status line that refuses to shrink shows up here as a wider window.
TEST(TitleStatusFit, LongStatusLinesKeepTheSmallestWindowsWidth)
{
    const QString longLine = QStringLiteral("Nguyễn Thị Minh Khai, Benjamin Li and three others of the weekend hiking "
                                            "friends are typing…");
    // The first case fills the typing line alone. The second leaves it empty and fills the burn
    // and together lines, so both of those can be visible at once.
    const TitleStatus cases[] = {
        {longLine, true, {}, {}, {}, false},
        {{}, false, {}, QStringLiteral("🔥 ") + longLine, longLine, false},
    };
    for (const TitleStatus& status : cases) {
        SCOPED_TRACE(status.head.isEmpty() ? "burn and together lines" : "typing line");
        QWidget window;
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(380, 200);
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* parts = new ChatTitleParts(&window);
        lay->addWidget(parts);
        lay->addWidget(parts->status());
        parts->setStatus(status, QString());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Layout requests posted while showing are handled here, so the widths read below are
        // settled.
        QCoreApplication::processEvents();
        EXPECT_LE(parts->status()->minimumSizeHint().width(), 380);
        EXPECT_EQ(window.width(), 380) << "the status lines widened the window";
        for (const QLabel* line : {parts->headLine(), parts->burnLine(), parts->togetherLine()}) {
            if (!line->isVisibleTo(&window))
                continue;
            EXPECT_TRUE(line->text().startsWith(QStringLiteral("Nguy")) || line->text().startsWith(QStringLiteral("🔥")))
                << "the line keeps its whole text";
            // QRect::right() is the last column inside, 379 for a width of 380, so the label's
            // last column is taken as width() - 1.
            EXPECT_LE(line->mapTo(&window, QPoint(line->width() - 1, 0)).x(), window.rect().right());
        }
    }
}

} // namespace
} // namespace kesh::ui::chat
