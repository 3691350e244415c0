// Two note editor pages of two users on one note, against the in-process
// development server, typed into through their widgets.
#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/widgets/lifecycle.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace kesh::api;
using kesh::delta::Delta;
using kesh::test::await;
using namespace kesh::ui::notes;

namespace {

class NotePageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob"})
            fixture.server().createUser(u, u);
    }

    BizApi apiFor(const QString& user)
    {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    std::unique_ptr<NoteEditorPage> page(const QString& user, const QString& id)
    {
        auto p = std::make_unique<NoteEditorPage>(NoteEditorPage::Params{id, {}, {}, {}},
                                                  NoteEditorPage::Services{apiFor(user), user, kesh::im::qtTimers()});
        p->resize(420, 600);
        p->show();
        return p;
    }

    Delta stored(const QString& id) { return kesh::delta::deltaFromWire(await(apiFor("alice").notes().note(id)).delta); }

    static void type(QWidget* w, const QString& text)
    {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &press);
        }
    }

    kesh::test::DevServerFixture fixture;
};

TEST_F(NotePageTest, TwoEditorsConvergeOnTheStoredNote)
{
    BizApi alice = apiFor("alice");
    const Note note = await(alice.notes().createNote("Plan", R"({"ops":[{"insert":"shared text\n"}]})"));
    NoteAccess access;
    access.users = {{"bob", "edit"}};
    await(alice.notes().setNoteAccess(note.id, access));

    auto a = page("alice", note.id);
    auto b = page("bob", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000)) << "both live";
    EXPECT_EQ(a->titleField()->text(), "Plan");

    // Both type at once at the two ends of the line.
    a->editor()->setSelectionRange(0, 0);
    b->editor()->setSelectionRange(11, 0);
    type(a->editor(), "A1 ");
    type(b->editor(), " B1");
    a->editor()->setSelectionRange(3, 0);
    type(a->editor(), "x");
    b->editor()->setSelectionRange(0, 0);
    type(b->editor(), ">");

    const auto quiet = [&] {
        return a->editor()->model() == b->editor()->model() && !a->live()->ot().outstanding() && !b->live()->ot().outstanding();
    };
    ASSERT_TRUE(QTest::qWaitFor(quiet, 10000)) << "a " << qPrintable(QString::fromUtf8(QJsonDocument(a->editor()->model().toJson()).toJson()))
                                               << "\nb " << qPrintable(QString::fromUtf8(QJsonDocument(b->editor()->model().toJson()).toJson()));
    EXPECT_EQ(stored(note.id), a->editor()->model());
    EXPECT_TRUE(a->editor()->viewMatchesModel());
    EXPECT_TRUE(b->editor()->viewMatchesModel());
    const QString text = a->editor()->toPlainText();
    // Concurrent typing at one place interleaves in the server's order;
    // nothing typed is lost.
    EXPECT_EQ(text.size(), QStringLiteral("shared text").size() + 8) << qPrintable(text);
    EXPECT_TRUE(text.contains("shared text B1")) << qPrintable(text);
    for (const char* piece : {"A", "1", "x", ">"})
        EXPECT_TRUE(text.contains(piece)) << piece << " in " << qPrintable(text);

    // A paused application drops the stream; back, it catches up.
    kesh::ui::AppLifecycle::I().set(kesh::ui::Lifecycle::Paused);
    EXPECT_FALSE(a->live()->connected());
    b->editor()->setSelectionRange(0, 0);
    type(b->editor(), "while away ");
    kesh::ui::AppLifecycle::I().set(kesh::ui::Lifecycle::Resumed);
    ASSERT_TRUE(QTest::qWaitFor(quiet, 10000))
        << "a " << qPrintable(a->editor()->toPlainText()) << " rev " << a->live()->ot().rev() << " live " << a->live()->connected()
        << " out " << a->live()->ot().outstanding().has_value() << "\nb " << qPrintable(b->editor()->toPlainText()) << " rev "
        << b->live()->ot().rev() << " live " << b->live()->connected() << " out " << b->live()->ot().outstanding().has_value();
    EXPECT_TRUE(a->editor()->toPlainText().startsWith("while away "));
    EXPECT_EQ(stored(note.id), a->editor()->model());

    // The title goes up as meta and reaches the other editor.
    a->titleField()->setFocus();
    a->titleField()->selectAll();
    QTest::keyClicks(a->titleField(), "Plan B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->titleField()->text() == "Plan B"; }, 10000));
}

TEST_F(NotePageTest, ANewNoteIsCreatedWithWhatWasTypedAndStaysLive)
{
    auto p = page("alice", {});
    ASSERT_TRUE(p->editable());
    p->titleField()->setFocus();
    QTest::keyClicks(p->titleField(), "T");
    type(p->editor(), "body typed during creation");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->noteId().isEmpty() && p->live() && p->live()->connected(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->live()->ot().outstanding() && stored(p->noteId()) == p->editor()->model(); }, 10000));
    EXPECT_EQ(p->editor()->toPlainText(), "body typed during creation");
    EXPECT_EQ(await(apiFor("alice").notes().note(p->noteId())).title, "T");
}

TEST_F(NotePageTest, ANewNoteStartsInItsTitleAndEnterGoesOnInTheBody)
{
    auto p = page("alice", {});
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->titleField()->hasFocus(); }, 5000)) << "a new note starts in its title";
    QTest::keyClicks(QApplication::focusWidget(), "Plan");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(p->editor()->hasFocus()) << "Enter in the title goes on in the body";
    QTest::keyClicks(QApplication::focusWidget(), "eggs");
    EXPECT_EQ(p->titleField()->text(), "Plan");
    EXPECT_EQ(p->editor()->toPlainText(), "eggs");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->noteId().isEmpty() && p->live() && p->live()->connected(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->live()->ot().outstanding() && stored(p->noteId()) == p->editor()->model(); }, 10000));

    // An existing note does not take the focus for its title.
    auto again = page("alice", p->noteId());
    QTest::qWait(50);
    EXPECT_FALSE(again->titleField()->hasFocus());
}

TEST_F(NotePageTest, ANoteThatIsGoneSaysSo)
{
    auto p = page("bob", "missing");
    auto* error = p->findChild<QLabel*>("note-error");
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
    EXPECT_FALSE(p->editor()->isVisible());
}

} // namespace
