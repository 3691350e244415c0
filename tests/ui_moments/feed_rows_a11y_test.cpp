/*
 * Compares what Qt's accessibility interfaces report for the feed with the feed's own model and
 * tile layout. A post is created on the server, the tab loads it, and the list's children are then
 * looked up by model row.
 */
#include "src/ui/a11y/row_names.h"
#include "tests/ui/a11y_walk.h"
#include "tests/ui_moments/moments_server_fixture.h"

#include "src/i18n/i18n.h"
#include "src/ui/moments/moments_tab.h"

#include <QAccessible>

namespace {

using namespace kesh::test;

// The moments feed as a screen reader reads it: each post its author and
// text with its time, the stories row as its own widget, the pill only while
// something is unread, the footer's words.
TEST_F(MomentsServer, FeedRowsReadAsPostsToAssistiveTools)
{
    // Installed before the view is first queried, since Qt caches the interface it creates for an
    // object.
    kesh::ui::installRowNames();
    const MomentPost post = postAs("ben", "sunrise at the pier");
    auto* tab = new MomentsTab(&window);
    tab->resize(480, 900);
    tab->show();
    store.tabShown.set(true);
    ASSERT_TRUE(QTest::qWaitFor([tab] { return tab->list()->loaded() && !tab->list()->loading(); }, 5000));
    QListView* view = tab->view();
    FeedModel* model = tab->model();
    EXPECT_EQ(kesh::test::a11yUnnamedControls(view), std::vector<std::string>{});

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    // Equal counts let a model row serve as a child index below.
    ASSERT_EQ(list->childCount(), model->rowCount());
    const int postRow = model->rowOf(post.id);
    ASSERT_GE(postRow, 0);
    QAccessibleInterface* row = list->child(postRow);
    ASSERT_NE(row, nullptr);
    const TileLayout tile = tab->delegate()->tileAt(model->index(postRow));
    ASSERT_FALSE(tile.nameText.isEmpty());
    ASSERT_FALSE(tile.timeText.isEmpty());
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    // The author's part is taken from the laid-out tile, so the spoken name must match the painted
    // one.
    EXPECT_EQ(row->text(QAccessible::Name), tile.nameText + QStringLiteral(", sunrise at the pier"));
    EXPECT_EQ(row->text(QAccessible::Description), tile.timeText);

    ASSERT_EQ(model->kindAt(1), FeedModel::RingsRow);
    EXPECT_EQ(list->child(1)->object(), view->indexWidget(model->index(1)));
    ASSERT_EQ(model->kindAt(2), FeedModel::PillRow);
    // The pill keeps its row when nothing is unread; only its state says invisible.
    EXPECT_TRUE(list->child(2)->state().invisible) << "nothing unread";
    EXPECT_EQ(list->child(model->footerRow())->text(QAccessible::Name), t(QStringLiteral("app.moments.widgets.noMore")));
    delete tab;
}

} // namespace
