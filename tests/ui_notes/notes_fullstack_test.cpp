// The notebook over the whole stack: alice signs in through the real sign-in
// page against the in-process development server, opens her notes from the me
// tab, writes a new note in the editor and finds it listed on her way back.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include "src/api/notes/notes_client.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/me/settings_tab.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/library/notebook_page.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"

#include <QListView>
#include <QToolButton>

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

TEST_F(ChatFullStack, ANoteWrittenFromTheNotebookIsListedWithItsTitle)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    kesh::ui::notes::installNotePages();

    // The me tab's notebook tile opens the library.
    SettingsTab::Deps deps;
    deps.page = [](const QString& name, const QVariantMap& args) { return kesh::ui::nav::pageNamed(name, args); };
    auto* tab = new SettingsTab(std::move(deps));
    auto showing = app->rootNavigator()->push(tab);
    Q_UNUSED(showing);
    QWidget* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        tile = tab->findChild<QWidget*>(QStringLiteral("tile-notebook"));
        return app->rootNavigator()->topPage() == tab && tile && tile->isVisible() && tile->height() > 0;
    }, 10000));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    kesh::ui::notes::NotebookPage* notebook = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (notebook = qobject_cast<kesh::ui::notes::NotebookPage*>(app->rootNavigator()->topPage())) != nullptr;
    }, 10000)) << "on top: " << app->rootNavigator()->topPage()->objectName().toStdString();
    kesh::ui::notes::NotesListView* list = notebook->list(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->loading() && list->emptyView()->isVisible(); }, 10000));

    // The new-note button opens the editor; alice types a title and a line.
    QTest::mouseClick(list->newButton(), Qt::LeftButton);
    kesh::ui::notes::NoteEditorPage* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (editor = qobject_cast<kesh::ui::notes::NoteEditorPage*>(app->rootNavigator()->topPage())) != nullptr;
    }, 10000));
    QTest::keyClicks(editor->titleField(), QStringLiteral("Shopping"));
    editor->editor()->setFocus();
    QTest::keyClicks(editor->editor(), QStringLiteral("eggs and tea"));
    api::NotesClient noteApi = im->biz().notes();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (editor->noteId().isEmpty())
            return false;
        const api::Note n = await(noteApi.note(editor->noteId()));
        return n.title == QStringLiteral("Shopping") && n.delta.contains(QStringLiteral("eggs and tea"));
    }, 30000));

    // Back in the notebook the note is listed with its title and its line.
    QTest::mouseClick(editor->findChild<PageHeader*>()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->rootNavigator()->topPage() == notebook; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !list->loading() && list->model()->rowCount() == 1 &&
               list->model()->row(0).title == QStringLiteral("Shopping");
    }, 30000));
    EXPECT_EQ(list->model()->data(list->model()->index(0), Qt::DisplayRole).toString(), QStringLiteral("Shopping"));
    EXPECT_EQ(list->model()->row(0).preview.trimmed(), QStringLiteral("eggs and tea"));
    EXPECT_TRUE(list->list()->isVisible());
    kesh::ui::nav::pages().notebook.install({});
    kesh::ui::nav::pages().noteEditor.install({});
}
