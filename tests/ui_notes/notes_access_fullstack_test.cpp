// Note access over the whole stack: alice, signed in through the real sign-in
// page, opens her note's access page by its page name, lets bob read the note
// through the real friend picker and saves; bob's client reads the note, and
// alice's access log shows his view. The public link, turned on in the same
// page, opens the note for anyone, read-only, and stops working when revoked.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include "src/api/http_client.h"
#include "src/api/notes/notes_client.h"
#include "src/im/moments/moments.h"
#include "src/notes/note_access.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/access/note_access_page.h"
#include "src/ui/notes/access/note_log_page.h"
#include "src/ui/notes/access/note_publink.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QListView>
#include <QRegularExpression>

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {

// Adds to the chat fixture a friendship between alice and bob and the installed note pages. Its
// static helpers poll with the event loop running, because dialogs and rows appear only after
// network replies and queued events have been handled.
class NotesAccessFullStack : public ChatFullStack {
protected:
    void SetUp() override
    {
        ChatFullStack::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so this check is
        // needed to stop here too. Going on would use a stack that was never fully built.
        if (HasFatalFailure())
            return;
        // The friendship comes first because the test picks bob from alice's friend picker, which
        // has to have a row for him.
        ASSERT_NO_FATAL_FAILURE(befriendAliceAndBob());
        kesh::ui::notes::installNotePages();
    }
    void TearDown() override
    {
        // The pages are uninstalled before the base takes the stack down, so the shared page
        // registry doesn't keep this test's pages for the next one.
        kesh::ui::nav::uninstallAll();
        ChatFullStack::TearDown();
    }

    // Looks through every top-level window on each pass, since a dialog may hang under any of
    // them. Hidden dialogs of the same name are passed over, and the last visible match wins.
    // Returns null if none shows within 10 seconds.
    static ModalDialog* openDialog(const QString& name)
    {
        ModalDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* d : w->findChildren<ModalDialog*>(name))
                    if (d->isVisible())
                        found = d;
            return found != nullptr;
        }, 10000);
        return found;
    }

    // Finds the child again on each pass, because the page may build or replace it while loading.
    // A widget that exists but is still hidden after 10 seconds counts as not found, hence the
    // second visibility test on return.
    template <typename W>
    static W* shown(QWidget* in, const QString& name)
    {
        W* found = nullptr;
        (void)QTest::qWaitFor([&] {
            found = in->findChild<W*>(name);
            return found && found->isVisible();
        }, 10000);
        return found && found->isVisible() ? found : nullptr;
    }

    // Sends a plain GET with no token added to the request, as someone without an account would.
    // The body is copied out only when the caller passes a place for it; the status is returned
    // either way.
    static int anonymousGet(const QString& url, QByteArray* body = nullptr)
    {
        api::HttpRequest r;
        r.method = "GET";
        r.url = QUrl(url);
        const api::HttpResponse reply = await(api::sharedHttpClient().send(r));
        if (body)
            *body = reply.body;
        return reply.status;
    }
};

TEST_F(NotesAccessFullStack, AReaderGrantedOnTheAccessPageReadsTheNoteAndThePublicLinkStopsWhenRevoked)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    api::NotesClient aliceNotes = im->biz().notes();
    const api::Note note = await(aliceNotes.createNote("Harbour walk", R"({"ops":[{"insert":"meet at the pier\n"}]})", {},
                                                        "meet at the pier"));
    // A stranger gets 404, not 403, so the answer doesn't tell him that the note exists. The same
    // request has to give 200 after the grant.
    ASSERT_EQ(bizAs(chatBob, "GET", "/notes/" + note.id).status, 404) << "private until granted";

    // The access page, by the name the editor's menu opens it with.
    ASSERT_TRUE(kesh::ui::nav::pages().noteAccess.installed());
    QWidget* made = kesh::ui::nav::pages().noteAccess(note.id, note.access, false);
    auto* access = qobject_cast<kesh::ui::notes::NoteAccessPage*>(made);
    ASSERT_NE(access, nullptr);
    // Pushing gives a task that ends when the page is left. It is kept and awaited after the save;
    // awaiting it here would block before anything could be clicked.
    auto granting = push(app->currentRootPage(), access);
    shown<QPushButton>(access, QStringLiteral("access-add"))->click();
    ModalDialog* how = openDialog(QStringLiteral("accessAdd"));
    ASSERT_NE(how, nullptr);
    how->findChild<QPushButton*>(QStringLiteral("access-add-friend"))->click();
    pick::PickerSheet* picker = nullptr;
    // Waits for the rows as well as the sheet: the row number worked out next would mean nothing
    // while the friends are still loading.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picker = window->findChild<pick::PickerSheet*>(QStringLiteral("friend-picker"));
        return picker && picker->isVisible() && !picker->loading() && picker->list()->model()->rowCount() > 0;
    }, 30000));
    // The anchors make the whole name match, in either case: "Bob" is found, "Bobby" is not. With
    // no match indexOf gives -1, which the next assertion catches.
    const int bobsRow = int(picker->shownNames().indexOf(QRegularExpression(QStringLiteral("^bob$"), QRegularExpression::CaseInsensitiveOption)));
    ASSERT_GE(bobsRow, 0) << picker->shownNames().join(' ').toStdString();
    // The click goes to the viewport because that is where a list view takes its mouse events, and
    // visualRect is in the viewport's coordinates.
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                      picker->list()->visualRect(picker->list()->model()->index(bobsRow, 0)).center());
    // Bob's row on the access page proves that the picker's choice has arrived; saving sooner
    // could send the rules without him.
    ASSERT_NE(shown<QWidget>(access, QStringLiteral("access-user-") + chatBob), nullptr);
    access->saveButton()->click();
    // Saving closes the page, and the rules come back as the result of the push.
    const QVariant saved = await(std::move(granting));
    api::NoteAccess want;
    want.users = {{chatBob, QStringLiteral("view")}};
    EXPECT_EQ(api::NoteAccess::fromJson(saved.toJsonObject()), want);

    // bob's client reads the note, read-only.
    const api::HttpResponse read = bizAs(chatBob, "GET", "/notes/" + note.id);
    ASSERT_EQ(read.status, 200) << read.body.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(read.body).object().value("role").toString(), QStringLiteral("view"));
    // Bob gets 403 here where he once got 404: he may now see the note, so the refusal no longer
    // has to hide it.
    EXPECT_EQ(bizAs(chatBob, "PUT", "/notes/" + note.id + "/access", {{"access", QJsonObject{}}}).status, 403)
        << "only the owner changes access";

    // alice's log shows bob's view.
    auto* log = qobject_cast<kesh::ui::notes::NoteLogPage*>(kesh::ui::nav::pages().noteLog(note.id));
    ASSERT_NE(log, nullptr);
    auto logging = push(app->currentRootPage(), log);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->loading() && !log->model()->entries().isEmpty(); }, 30000));
    const api::NoteLogEntry seen = log->model()->entries().first();
    EXPECT_EQ(seen.user, chatBob);
    EXPECT_EQ(seen.kind, QStringLiteral("view"));
    EXPECT_EQ(log->model()->index(0).data(kesh::ui::notes::NoteLogModel::LineRole).toString(),
              kesh::notes::noteLogLine(seen, im::Moments::I().nameOf(chatBob)));
    EXPECT_TRUE(log->list()->isVisible());
    // The log page has to be popped before its task is awaited, since the task ends only when the
    // page is left.
    app->rootNavigator()->popUntilFirst();
    await(std::move(logging));

    // The public link, from the access page: anyone reads the note until it is revoked.
    access = qobject_cast<kesh::ui::notes::NoteAccessPage*>(kesh::ui::nav::pages().noteAccess(note.id, want, false));
    ASSERT_NE(access, nullptr);
    auto linking = push(app->currentRootPage(), access);
    kesh::ui::notes::NotePublinkSection* section = access->publinkSection();
    ASSERT_NE(section, nullptr);
    shown<QCheckBox>(access, QStringLiteral("publink-on"))->click();
    // The state is tested before it is read because it may not have been loaded yet. Waiting until
    // the section is no longer busy makes sure the server has answered the switch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->state() && section->state()->on && !section->busy(); }, 30000));
    // Copied now, because the same address is asked for again after the link has been revoked.
    const QString url = section->state()->url;
    ASSERT_FALSE(url.isEmpty());
    QByteArray body;
    ASSERT_EQ(anonymousGet(url, &body), 200) << body.toStdString();
    const QJsonObject opened = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(opened.value("title").toString(), QStringLiteral("Harbour walk"));
    EXPECT_TRUE(opened.value("delta").toString().contains(QStringLiteral("meet at the pier")));
    EXPECT_FALSE(opened.contains("role")) << "the link gives the note to read, nothing more";

    shown<QCheckBox>(access, QStringLiteral("publink-on"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->state()->on && !section->busy(); }, 30000));
    EXPECT_EQ(anonymousGet(url), 404);
    app->rootNavigator()->popUntilFirst();
    // Leaving by the navigator gives an invalid value, which is how the caller tells it from a
    // save, whose result is the rules.
    EXPECT_FALSE(await(std::move(linking)).isValid()) << "left without saving";
}

} // namespace
