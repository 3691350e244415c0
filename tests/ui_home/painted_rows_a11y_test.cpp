/*
 * Shows real list views and reads them back through Qt's accessibility interfaces, the way a
 * screen reader would. Each test fills a model, shows its view, reads the rows with rowsA11yRead
 * and compares name, description and state. rowsA11yPress then triggers a row's press action, and
 * a signal spy proves that the press arrives as an ordinary click. The fixture sets the language
 * and installs the row names before a view is built, and both have to be in place before the first
 * read.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QListView>
#include <QStyledItemDelegate>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/ui/a11y/row_names.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/notes/library/notes_list_view.h"
#include "src/ui/notes/vault/vault_grid.h"
#include "src/ui/viewer/media_gallery.h"
#include "tests/support/await.h"
#include "tests/ui/a11y_walk.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// What a screen reader reads of one row of a list.
struct RowsA11yRead {
    QAccessible::Role role;
    QString name, description;
    QAccessible::State state;
};

// Copies what each child of the view's interface reports, so the result stays valid when the model
// changes later. A view without an interface gives an empty list and a null child is left out, so
// callers check the size before they index into the result.
QList<RowsA11yRead> rowsA11yRead(QAbstractItemView* view)
{
    QList<RowsA11yRead> out;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    if (!list)
        return out;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* row = list->child(i);
        if (!row)
            continue;
        out.append({row->role(), row->text(QAccessible::Name), row->text(QAccessible::Description), row->state()});
        // The way back from row to index has to agree with the way in, or a tool that starts from
        // a row would report the wrong position.
        EXPECT_EQ(list->indexOfChild(row), i);
    }
    return out;
}

// The assertions leave only this helper, not the calling test. A press that could not be made
// therefore shows up again in the caller as a click count of 0.
void rowsA11yPress(QAbstractItemView* view, int row)
{
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(view)->child(row);
    ASSERT_NE(cell, nullptr);
    QAccessibleActionInterface* action = cell->actionInterface();
    ASSERT_NE(action, nullptr);
    // Looked up first, since doAction gives no result that would tell whether the action is known.
    ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
}

// Square cells, as the gallery's own delegate sizes them.
class RowsA11yCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the size is overridden, so the names read from the media grid owe nothing to the
    // gallery's own delegate.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {96, 96}; }
};

class PaintedRowsA11yTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Awaited, because the tests compare with English text such as "Photo" and the language
        // must have changed before a row is read.
        kesh::test::await(setLang(QStringLiteral("en")));
        installRowNames();
    }
    // The language is shared by the whole process, so it is set back before the next test starts.
    void TearDown() override { kesh::test::await(setLang(QString())); }
    static void showView(QWidget* w)
    {
        w->resize(420, 640);
        w->show();
        // Row rectangles and the invisible state mean something only once the window is really on
        // screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
};

// The people list of groups: each row its name (and mark), the second line
// and the value as detail, the check mark as a state; a press taps the row;
// rows read what they show after the list changes.
TEST_F(PaintedRowsA11yTest, PeopleRowsReadTheirLinesAndCheckMarks)
{
    auto* model = new groups::PersonListModel;  // the view takes it
    // The last value of a row drives its check mark: 1 is checkable and checked, 0 is checkable
    // but not checked, and a row that leaves it out, like Cy, can't be checked at all.
    model->setRows({{QStringLiteral("u1"), QStringLiteral("Ann"), {}, QStringLiteral("muted"), QStringLiteral("online"), QStringLiteral("Owner"), 1},
                   {QStringLiteral("u2"), QStringLiteral("Bob"), {}, {}, {}, {}, 0},
                   {QStringLiteral("u3"), QStringLiteral("Cy")}});
    groups::PersonListView view(model, 40);
    showView(&view);
    EXPECT_EQ(kesh::test::a11yUnnamedControls(&view), std::vector<std::string>{});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), t("a11y.people"));

    const QList<RowsA11yRead> rows = rowsA11yRead(&view);
    // Fatal on purpose: the loop below indexes rows 0 to 2.
    ASSERT_EQ(rows.size(), 3);
    const struct {
        const char* name;
        const char* description;
        bool checkable, checked;
    } want[] = {{"Ann, muted", "online, Owner", true, true}, {"Bob", "", true, false}, {"Cy", "", false, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].role, QAccessible::ListItem) << i;
        EXPECT_EQ(rows[i].name, QString::fromUtf8(want[i].name)) << i;
        EXPECT_EQ(rows[i].description, QString::fromUtf8(want[i].description)) << i;
        EXPECT_EQ(bool(rows[i].state.checkable), want[i].checkable) << i;
        EXPECT_EQ(bool(rows[i].state.checked), want[i].checked) << i;
        EXPECT_FALSE(rows[i].state.invisible) << i;
    }
    // Where a tool draws its highlight: over the row the view paints.
    QAccessibleInterface* second = list->child(1);
    // visualRect is relative to the viewport while accessibility rectangles are in screen
    // coordinates, so the corner is mapped and the size is taken as it is.
    EXPECT_EQ(second->rect(), QRect(view.viewport()->mapToGlobal(view.visualRect(model->index(1, 0)).topLeft()),
                                    view.visualRect(model->index(1, 0)).size()));
    // Hit testing at the row's centre must give back the very same interface, not merely an equal
    // one.
    EXPECT_EQ(list->childAt(second->rect().center().x(), second->rect().center().y()), second);

    // The spy has to exist before the press, as it records only signals sent after it was
    // connected.
    QSignalSpy clicked(&view, &groups::PersonListView::rowClicked);
    rowsA11yPress(&view, 1);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.first().first().toInt(), 1);

    // Rows gone, moved or replaced read the new rows, not the old ones.
    model->setRows({{QStringLiteral("u3"), QStringLiteral("Cy")}, {QStringLiteral("u4"), QStringLiteral("Dee")}});
    const QList<RowsA11yRead> after = rowsA11yRead(&view);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].name, QStringLiteral("Cy"));
    EXPECT_EQ(after[1].name, QStringLiteral("Dee"));
    // Row 1 was Bob, who was checkable; a state kept from before the change would show here.
    EXPECT_FALSE(after[1].state.checkable);
}

// The notes list: each tile its title (or the untitled text), then its first
// line and tags.
TEST_F(PaintedRowsA11yTest, NoteTilesReadTitlePreviewAndTags)
{
    // The rows are handed over by showRows below, so the empty API object has no notes to fetch
    // for this test.
    notes::NotesListView notes(false, notes::NotesDeps{api::BizApi({}, {}), QStringLiteral("me")});
    api::NoteSummary trip;
    trip.id = QStringLiteral("n1");
    trip.title = QStringLiteral("Trip");
    trip.preview = QStringLiteral("Leave at eight");
    trip.tags = {QStringLiteral("travel")};
    // Only the id is set, which makes the row fall back to the untitled text.
    api::NoteSummary blank;
    blank.id = QStringLiteral("n2");
    notes.showRows({}, {}, {trip, blank});
    showView(&notes);
    QListView* view = notes.list();
    EXPECT_EQ(kesh::test::a11yUnnamedControls(view), std::vector<std::string>{});
    const QList<RowsA11yRead> rows = rowsA11yRead(view);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].name, QStringLiteral("Trip"));
    // The preview comes first, then each tag with a # in front, joined by a comma.
    EXPECT_EQ(rows[0].description, QStringLiteral("Leave at eight, #travel"));
    EXPECT_EQ(rows[1].name, t("notes.untitled"));
}

// Picture grids (the chat's media gallery, the vault): each cell says
// whether it is a photo or a video, with the video's length; the gallery's
// open item reads as checked.
TEST_F(PaintedRowsA11yTest, MediaCellsSayTheirKind)
{
    // Declared before the model that points to it, and the models before their views, so that
    // destruction in reverse order never leaves a pointer to something already gone.
    viewer::ThumbCache thumbs;
    viewer::MediaGridModel media(&thumbs);
    message::MediaItem photo, clip;
    photo.id = QStringLiteral("p");
    clip.id = QStringLiteral("v");
    clip.isVideo = true;
    // 75 seconds is 1 minute and 15 seconds, read as "1:15".
    clip.duration = 75;
    // The second argument is the id of the open item. It names the photo in row 1, so a check mark
    // that simply stuck to the first row would fail.
    media.setItems({clip, photo}, QStringLiteral("p"));
    QListView mediaView;
    mediaView.setViewMode(QListView::IconMode);
    mediaView.setItemDelegate(new RowsA11yCellDelegate(&mediaView));
    mediaView.setModel(&media);

    notes::VaultGridModel vault([](const api::VaultItem&) {});
    api::VaultItem a, b;
    a.id = QStringLiteral("a");
    b.id = QStringLiteral("b");
    vault.setItems({a, b});
    // Both vault items differ only by id until this call marks b as a video. No length is given,
    // so its name is just "Video".
    vault.metaReady(QStringLiteral("b"), true);
    QListView vaultView;
    vaultView.setViewMode(QListView::IconMode);
    vaultView.setItemDelegate(new notes::VaultCellDelegate(&vaultView));
    vaultView.setModel(&vault);

    const struct {
        QListView* view;
        QStringList names;
        QList<bool> checked;
        QString list;
    } cases[] = {
        {&mediaView, {QStringLiteral("Video, 1:15"), QStringLiteral("Photo")}, {false, true}, t("a11y.media")},
        {&vaultView, {QStringLiteral("Photo"), QStringLiteral("Video")}, {false, false}, t("notes.tabVault")},
    };
    for (const auto& c : cases) {
        showView(c.view);
        EXPECT_EQ(kesh::test::a11yUnnamedControls(c.view), std::vector<std::string>{});
        EXPECT_EQ(QAccessible::queryAccessibleInterface(c.view)->text(QAccessible::Name), c.list);
        const QList<RowsA11yRead> rows = rowsA11yRead(c.view);
        ASSERT_EQ(rows.size(), c.names.size()) << c.list.toStdString();
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, c.names[i]) << i;
            EXPECT_EQ(bool(rows[i].state.checked), c.checked[i]) << i;
        }
        // A new spy for each view, so the count of 1 covers this press alone.
        QSignalSpy clicked(c.view, &QAbstractItemView::clicked);
        rowsA11yPress(c.view, 1);
        ASSERT_EQ(clicked.size(), 1) << c.list.toStdString();
        EXPECT_EQ(clicked.first().first().toModelIndex().row(), 1);
        c.view->hide();
    }
}

} // namespace
