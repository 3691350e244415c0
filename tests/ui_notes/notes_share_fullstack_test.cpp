// Notes and chats over the whole stack: alice, signed in through the real
// sign-in page, keeps a message of bob's in a new note from the message menu,
// shares the note from her notebook into bob's chat as view, bob's client
// receives the card naming the copy and the note and may read the note, and
// the card in alice's chat opens the note.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include "src/api/notes/notes_client.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/message/message_menu.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/notes/library/notebook_page.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/notes/editor/note_comments_panel.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"

#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QRadioButton>
#include <QRegularExpression>

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {

namespace noteEv = openim::events;

// Runs on the stack that ChatFullStack starts, with alice and bob made friends and the note pages
// installed, so the test can go from chat to notebook to editor through real widgets. The static
// helpers find a dialog, choose a message menu entry and look up a row. They report failure by
// null, false or an empty string instead of asserting, so the caller has to check the result.
// Replies arrive through the event loop, which is why the steps poll with qWaitFor and do not
// check once.
class NotesShareFullStack : public ChatFullStack {
protected:
    // The base comes first because befriending needs its running servers; the note pages go in
    // last, once both accounts can talk to each other.
    void SetUp() override
    {
        ChatFullStack::SetUp();
        // A fatal assertion inside the base's SetUp only returns from that function, so the
        // failure has to be looked up here before going on.
        if (HasFatalFailure())
            return;
        // The note is shared into bob's chat later, and the picker has to offer him by then.
        ASSERT_NO_FATAL_FAILURE(befriendAliceAndBob());
        kesh::ui::notes::installNotePages();
    }
    // The page registry is not a member of the fixture, so the three entries are emptied here,
    // before the base takes the stack down.
    void TearDown() override
    {
        kesh::ui::nav::pages().notebook.install({});
        kesh::ui::nav::pages().noteEditor.install({});
        kesh::ui::nav::pages().vault.install({});
        ChatFullStack::TearDown();
    }

    // Polls for up to ten seconds for a visible dialog with this object name below any top-level
    // widget. Hidden dialogs of the same name are passed over, and null comes back when the time
    // runs out.
    static ModalDialog* openSheet(const QString& name)
    {
        ModalDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            // The list of top-level widgets is read afresh in each round, because the dialog may
            // appear in a window that did not exist when the wait began.
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* d : w->findChildren<ModalDialog*>(name))
                    if (d->isVisible())
                        found = d;
            return found != nullptr;
        }, 10000);
        return found;
    }

    // Chooses an entry of a message's menu, opened as a secondary click does.
    static bool chooseInMenu(chat::ChatPage& page, const QString& id, const QString& answer)
    {
        // Flushed before the model is read, so that the row index and the geometry taken below
        // belong to the same state.
        page.state().flush();
        message::TimelineView* view = page.layoutView().list();
        const QModelIndex index = page.layoutView().model()->index(page.layoutView().model()->indexOf(id));
        const QRect rect = view->rowRect(id);
        // The delegate's layout gives the bubble in the row's own coordinates, so the row's top
        // left corner is added to reach viewport coordinates. The centre of the row itself might
        // lie beside the bubble.
        const QPoint at = rect.topLeft() + view->messageDelegate()->layoutFor(index, rect.width())->bubble.center().toPoint();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        // sendEvent delivers before it returns and does not take ownership, so the event may live
        // on the stack.
        QCoreApplication::sendEvent(view->viewport(), &e);
        message::MessageMenuLayer* layer = nullptr;
        // The predicate also assigns layer, which is therefore set whenever the wait succeeds.
        if (!QTest::qWaitFor([&] { return (layer = page.window()->findChild<message::MessageMenuLayer*>()) != nullptr; }, 5000))
            return false;
        message::MessageMenuCard* card = layer->card();
        // Unfolded before items() is read, so the rectangle clicked below is the entry's place in
        // the unfolded card.
        if (!card->unfolded())
            card->unfold(false);
        for (const auto& item : card->items())
            if (item.answer == answer) {
                // The item's rectangle is used in the card's coordinates, hence the click goes to
                // the card and not to the layer.
                QTest::mouseClick(card, Qt::LeftButton, {}, item.rect.center().toPoint());
                return true;
            }
        // Without a matching entry the menu is closed again, so that it does not stay above the
        // page after the false result.
        layer->dismiss();
        return false;
    }

    // The client id of the first row whose message satisfies pred.
    static QString rowWhere(chat::ChatPage& page, const std::function<bool(const openim::Message&)>& pred)
    {
        // Rows are tried from index 0 upwards. A matching message without a client id gives the
        // same empty string as no match at all, so callers test for empty.
        const message::TimelineModel& model = *page.layoutView().model();
        for (int i = 0; i < model.rowCount(); ++i)
            if (pred(model.rowAt(i)->message))
                return model.rowAt(i)->message.clientMsgID.value_or(QString());
        return {};
    }
};

TEST_F(NotesShareFullStack, AMessageKeptInANoteIsSharedToTheChatAndItsCardOpensTheNote)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    // bob's client has to be running before it can send; alice's side is already signed in through
    // the page.
    peer = &startPeer(chatBob);
    ASSERT_FALSE(HasFailure());
    const QString words = QStringLiteral("Lake day on Sunday, bring boots");
    // The id returned here is what the message menu is later opened on, as the timeline finds its
    // rows by it.
    const QString said = peer->sendText(words, chatAlice);
    const QString cid = QStringLiteral("si_alice_bob");
    // The conversation reaches alice's client with bob's message, so openChat has to wait until it
    // can be found there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(await(findConversation(cid))); }, 30000));
    chat::ChatPage* page = openChat(cid);
    ASSERT_NE(page, nullptr);
    // The menu is opened at the row's position on screen, so the text has to be shown first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(*page, words); }, 30000));

    // The message menu's "add to note" into a new note.
    ASSERT_TRUE(chooseInMenu(*page, said, QStringLiteral("addNote")));
    ModalDialog* chooser = openSheet(QStringLiteral("addToNote"));
    ASSERT_NE(chooser, nullptr);
    chooser->findChild<QPushButton*>(QStringLiteral("add-note-new"))->click();
    // This client asks the server directly, so the check does not depend on what the window shows.
    api::NotesClient aliceNotes = im->biz().notes();
    QList<api::NoteSummary> kept;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        kept = await(aliceNotes.notes({}));
        return kept.size() == 1;
    }, 30000));
    // The title is the message's first 20 characters, "Lake day on Sunday, ", with the blank after
    // the comma still in it.
    EXPECT_EQ(kept[0].title, words.left(20));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* bar = window->findChild<QWidget*>(QStringLiteral("note-added-bar"));
        return bar && bar->isVisible();
    }, 10000));
    const QString noteID = kept[0].id;

    // Back home; from the notebook, the note's menu shares it into bob's chat as view.
    app->rootNavigator()->popUntilFirst();
    // The notebook is pushed from the current root page, so the chat has to be gone first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return atHome(); }, 10000));
    auto* notebook = qobject_cast<kesh::ui::notes::NotebookPage*>(kesh::ui::nav::pages().notebook());
    ASSERT_NE(notebook, nullptr);
    // The result of the push is kept in a named variable until the test ends and is not awaited,
    // since the test goes on while the page is open.
    auto pushing = push(app->currentRootPage(), notebook);
    Q_UNUSED(pushing);
    kesh::ui::notes::NotesListView* list = notebook->list(0);
    // Both conditions count: a finished load may have found nothing, and the row's rectangle below
    // needs a row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->loading() && list->model()->rowCount() == 1; }, 30000));
    const QPoint rowAt = list->list()->visualRect(list->model()->index(0)).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, rowAt, list->list()->viewport()->mapToGlobal(rowAt));
    QCoreApplication::sendEvent(list->list()->viewport(), &menu);
    ModalDialog* noteMenu = openSheet(QStringLiteral("noteMenu"));
    ASSERT_NE(noteMenu, nullptr);
    noteMenu->findChild<QPushButton*>(QStringLiteral("note-menu-share"))->click();
    pick::PickerSheet* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picker = window->findChild<pick::PickerSheet*>(QStringLiteral("conversation-picker"));
        // The picker may be visible while its conversations are still loading, so a row is awaited
        // too before the names are searched.
        return picker && picker->isVisible() && !picker->loading() && picker->list()->model()->rowCount() > 0;
    }, 30000));
    // The anchors make the whole name match: "Bob" and "bob" are found, "bobby" is not. The
    // position among the names is used as the model row, and -1 for no match stops at the next
    // line.
    const int bobsRow = int(picker->shownNames().indexOf(QRegularExpression(QStringLiteral("^bob$"), QRegularExpression::CaseInsensitiveOption)));
    ASSERT_GE(bobsRow, 0) << picker->shownNames().join(' ').toStdString();
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                      picker->list()->visualRect(picker->list()->model()->index(bobsRow, 0)).center());
    ModalDialog* choice = openSheet(QStringLiteral("shareChoice"));
    ASSERT_NE(choice, nullptr);
    // View is the preselected right, so sending without touching the buttons must give bob the
    // view role checked below.
    ASSERT_TRUE(choice->findChild<QRadioButton*>(QStringLiteral("share-choice-view"))->isChecked());
    choice->findChild<QPushButton*>(QStringLiteral("share-choice-send"))->click();

    // bob receives a card naming the copy and the note, and may read the note.
    const auto card = peer->waitEvent(noteEv::RecvNewMessage, [&](const QJsonValue& v) {
        // A missing member yields an empty object or string, so events without a custom element
        // simply do not match.
        return v.toObject().value("customElem").toObject().value("data").toString().contains(QStringLiteral("\"notecard\""));
    });
    ASSERT_TRUE(card.has_value()) << "bob got no note card";
    // The element's data is itself a string holding JSON, which is why it is parsed a second time.
    const QJsonObject data = QJsonDocument::fromJson(
        card->json().toObject().value("customElem").toObject().value("data").toString().toUtf8()).object();
    EXPECT_EQ(data.value("note").toString(), noteID);
    // The copy's id is not known to the test beforehand, so it only has to be present.
    EXPECT_FALSE(data.value("share").toString().isEmpty());
    EXPECT_EQ(data.value("title").toString(), words.left(20));
    // Asked with bob's own account, so the answer shows what the share lets him do.
    const api::HttpResponse read = bizAs(chatBob, "GET", QStringLiteral("/notes/") + noteID);
    ASSERT_EQ(read.status, 200) << read.body.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(read.body).object().value("role").toString(), QStringLiteral("view"))
        << read.body.toStdString();

    // In the chat again, alice's card opens the note in the editor.
    app->rootNavigator()->popUntilFirst();
    // Returning home popped the earlier chat page, so page is taken anew and the old pointer is no
    // longer used.
    page = openChat(cid);
    ASSERT_NE(page, nullptr);
    QString cardRow;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        page->state().flush();
        cardRow = rowWhere(*page, [](const openim::Message& m) {
            // The value_or defaults keep messages without a content type or custom data from
            // matching.
            return m.contentType.value_or(0) == 110 && m.customElem && m.customElem->data.value_or(QString()).contains("notecard");
        });
        return !cardRow.isEmpty() && page->layoutView().list()->rowRect(cardRow).isValid();
    }, 30000)) << [&] {
        // What is streamed into an assertion is evaluated when it fails, so this list of content
        // types costs nothing on success. An empty cardRow in it means the card never came; a
        // filled one means the row had no valid rectangle.
        QStringList kinds;
        const message::TimelineModel& model = *page->layoutView().model();
        for (int i = 0; i < model.rowCount(); ++i)
            kinds << QString::number(model.rowAt(i)->message.contentType.value_or(0));
        return (cardRow + " rows: " + kinds.join(',')).toStdString();
    }();
    message::TimelineView* view = page->layoutView().list();
    // Scrolled into view before the rectangle is read, because scrolling moves the row and a click
    // outside the viewport would miss it.
    view->scrollTo(page->layoutView().model()->index(page->layoutView().model()->indexOf(cardRow)));
    const QModelIndex index = page->layoutView().model()->index(page->layoutView().model()->indexOf(cardRow));
    const QRect rect = view->rowRect(cardRow);
    const QPoint at = rect.topLeft() + view->messageDelegate()->layoutFor(index, rect.width())->bubble.center().toPoint();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    kesh::ui::notes::NoteEditorPage* editor = waitTop<kesh::ui::notes::NoteEditorPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->noteId(), noteID);

    // bob mentions alice in a comment on the note: the server's tip in their
    // chat opens the note at that comment.
    app->rootNavigator()->popUntilFirst();
    // The click on the card left the editor on top, so the chat is opened again for the tip to
    // appear in it.
    page = openChat(cid);
    ASSERT_NE(page, nullptr);
    // The comment is attached to one character at the start of the note, and bob's view role is
    // enough for the server to accept it.
    const api::HttpResponse commented = bizAs(chatBob, "POST", "/notes/" + noteID + "/comments",
                                              QJsonObject{{"text", "see here"}, {"index", 0}, {"length", 1},
                                                          {"mentions", QJsonArray{chatAlice}}});
    ASSERT_EQ(commented.status, 200) << commented.body.toStdString();
    QString tipRow;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        page->state().flush();
        tipRow = rowWhere(*page, [](const openim::Message& m) {
            return m.customElem && m.customElem->data.value_or(QString()).contains("kesh.note");
        });
        return !tipRow.isEmpty() && page->layoutView().list()->rowRect(tipRow).isValid();
    }, 30000));
    view = page->layoutView().list();
    const QModelIndex tipIndex = page->layoutView().model()->index(page->layoutView().model()->indexOf(tipRow));
    view->scrollTo(tipIndex);
    // Read after the scroll, as in the card's case; the index taken before it stays usable for the
    // layout.
    const QRect tipRect = view->rowRect(tipRow);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      tipRect.topLeft() + view->messageDelegate()->layoutFor(tipIndex, tipRect.width())->bubble.center().toPoint());
    // The editor opened from the card was popped above, so this is the one the tip opened.
    editor = waitTop<kesh::ui::notes::NoteEditorPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->noteId(), noteID);
    // The panel pointer may still be null when the editor is already on top, so it is tested
    // before its visibility.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->commentsPanel() && editor->commentsPanel()->isVisible(); }, 10000))
        << "the tip opens the note at its comments";
}

} // namespace
