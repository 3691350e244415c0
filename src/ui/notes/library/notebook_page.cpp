/*
 * Shows two lists of notes under tabs and links the notes pages to the rest of the app. showTab
 * creates a list the first time its tab is shown, puts it in the place of an empty widget and
 * reuses it afterwards. It also keeps the tab bar and the stack on the same index, whether the
 * change came from the user or from code. installNotebookPage registers the page factories and
 * sets the two hooks through which chat reaches the notes.
 */
#include "src/ui/notes/library/notebook_page.h"

#include "src/ui/notes/access/note_access_page.h"

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/library/add_to_note.h"
#include "src/ui/notes/library/group_notes_page.h"
#include "src/ui/message/kinds/note_card.h"
#include "src/ui/notes/library/share_to_chat.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/page_header.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace kesh::ui::notes {

NotebookPage::NotebookPage(NotesDeps deps, QWidget* parent) : QWidget(parent), d_(std::move(deps))
{
    setObjectName(QStringLiteral("page-notebook"));
    setProperty("pageName", QStringLiteral("notebook"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("notes.title")), this));
    tabs_ = new BarTabs({t(QStringLiteral("noteShare.tabMine")), t(QStringLiteral("noteShare.tabShared"))}, this);
    tabs_->tabBar()->setObjectName(QStringLiteral("nb-tabs"));
    tabs_->tabBar()->setAccessibleTabName(0, QStringLiteral("nb-tab-notes"));
    tabs_->tabBar()->setAccessibleTabName(1, QStringLiteral("nb-tab-shared"));
    col->addWidget(tabs_, 0, Qt::AlignHCenter);
    stack_ = new QStackedWidget(this);
    // Two empty widgets hold the places, so both stack indexes are valid before any list exists.
    stack_->addWidget(new QWidget(stack_));
    stack_->addWidget(new QWidget(stack_));
    col->addWidget(stack_, 1);
    connect(tabs_->tabBar(), &QTabBar::currentChanged, this, [this](int i) { showTab(i); });
    // The connection above reacts only to later changes, so the first list is made by a direct
    // call.
    showTab(0);
}

void NotebookPage::showTab(int index)
{
    // QTabBar reports -1 when it has no current tab; that must not index lists_.
    if (index < 0 || index > 1)
        return;
    if (!lists_[index]) {
        QWidget* holder = stack_->widget(index);
        lists_[index] = new NotesListView(index == 1, d_, stack_);
        // Inserting first moves the empty widget one place up, and removing it restores the order:
        // for index 0, [list, empty, second] becomes [list, second]. removeWidget does not delete,
        // hence the deleteLater.
        stack_->insertWidget(index, lists_[index]);
        stack_->removeWidget(holder);
        holder->deleteLater();
    }
    // Changing the tab bar emits currentChanged and so calls showTab again. That inner call finds
    // the list made and the index equal, so it goes no deeper.
    if (tabs_->tabBar()->currentIndex() != index)
        tabs_->tabBar()->setCurrentIndex(index);
    stack_->setCurrentIndex(index);
}

NotesListView* NotebookPage::list(int index) const
{
    return index == 0 || index == 1 ? lists_[index] : nullptr;
}

void installNotebookPage()
{
    nav::pages().notebook.install([]() -> QWidget* { return new NotebookPage(notesDeps()); });
    installGroupNotesPage();
    installNoteAccessPages();
    // Note cards in chat bubbles open through the library.
    message::noteCardOpener() = [](QWidget* context, const api::NoteCard& card) { openNoteCard(context, card); };
    // Chat messages go into notes through the chooser.
    chat::addToNoteHook() = [](QWidget* context, QList<openim::Message> messages) {
        return addMessagesToNote(context, std::move(messages));
    };
}

} // namespace kesh::ui::notes

#include "moc_notebook_page.cpp"
