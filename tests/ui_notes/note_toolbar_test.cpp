// The note body's tool bar, typing shortcuts and collaborator overlay, driven
// through their widgets: keys typed into the editor, buttons clicked.
#include "src/delta/delta_wire.h"
#include "src/ui/notes/editor/note_format.h"
#include "src/ui/notes/editor/note_markdown.h"
#include "src/ui/notes/editor/note_overlay.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/editor/note_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using kesh::delta::Delta;
using namespace kesh::ui::notes;

namespace {

// Compact text lets a whole document be compared in one EXPECT_EQ, and a failure prints both sides
// in full.
std::string noteTbJson(const Delta& d)
{
    return QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact).toStdString();
}

Delta noteTbDoc(const char* opsJson)
{
    // The operations are handed over as a JSON string value that holds the text, not as an already
    // parsed array.
    return kesh::delta::deltaFromWire(QJsonValue(QString::fromUtf8(opsJson)));
}

// The same operations written in any key order.
std::string noteTbOps(const char* opsJson)
{
    // The expected literal takes the same parse and print as the model, so spacing and key order
    // in it cannot cause a mismatch, while a different split of the text into operations can.
    return noteTbJson(noteTbDoc(opsJson));
}

// An editor with its tool bar and shortcuts, as the note page holds them.
struct NoteTbFixture {
    // Declared first because the initializers below use its address. The layout makes the editor
    // and the bar its children, so its destructor deletes both; neither may be deleted by hand.
    QWidget window;
    NoteTextEdit* editor = new NoteTextEdit(&window);
    // The empty second argument hooks nothing up, which is why the image button is expected to
    // stay hidden in the tool bar test.
    NoteToolbar* bar = new NoteToolbar(editor, {}, &window);
    NoteMarkdown* markdown = new NoteMarkdown(editor);

    NoteTbFixture()
    {
        auto* col = new QVBoxLayout(&window);
        col->addWidget(bar);
        col->addWidget(editor);
        // The fixture has to make this connection itself: onChange is called from nowhere else
        // here, so without it a typed pattern would stay plain text. With markdown as the context
        // object, the connection ends when either side is destroyed.
        QObject::connect(editor, &NoteTextEdit::changed, markdown, [this](const Delta& change, ChangeSource source) {
            markdown->onChange(change, source);
        });
        window.resize(520, 400);
        // Needed before any isVisible() check, since a child of a hidden window counts as hidden
        // whatever its own state.
        window.show();
        editor->setFocus();
    }

    // Types each character as a key press and lets queued rewrites run, as
    // between a user's keystrokes.
    void type(const QString& text)
    {
        for (const QChar ch : text) {
            // The character travels in the event's text, not in the key code. Each QChar is one
            // UTF-16 unit, so a character outside the basic plane would arrive as two presses.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(editor, &press);
            // Without this a rewrite queued by one character would still be waiting when the next
            // one arrives. In "# Hi" the heading must be made after the space and before the "H".
            QCoreApplication::processEvents();
        }
    }

    void click(const QString& name)
    {
        QToolButton* b = bar->button(name);
        // A failed assertion leaves only this helper; the calling test goes on with its next line.
        ASSERT_NE(b, nullptr) << qPrintable(name);
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

// Finds a widget of type W by object name in whichever top-level window shows it. The wait runs
// the event loop, so a dialog that opens a little later is still found. Hidden widgets of the same
// name are passed over, and null comes back after five seconds without a match, so callers should
// check the result first.
template <typename W> W* noteTbDialogWidget(const QString& name)
{
    W* found = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto* w = top->findChild<W*>(name); w && w->isVisible())
                    found = w;
        return found != nullptr;
    }, 5000);
    return shown ? found : nullptr;
}

TEST(NoteMarkdown, TypedPatternsBecomeFormats)
{
    struct Case {
        const char* typed;
        const char* ops;
    };
    // The cases come in pairs around a limit. "12. " starts an ordered list and loses its number,
    // while "1234. " stays text. "# " works at the start of a line but not in "a # b", nor inside
    // the code block opened by the three backticks. In "---x" the divider is made at the third
    // dash, so the "x" lands after it. In "*i*z" the "z" is plain, so the format ends with its
    // closing mark. A space after the opening marks, as in "** b**", prevents the format.
    const Case cases[] = {
        {"# Hi", R"([{"insert":"Hi"},{"insert":"\n","attributes":{"header":1}}])"},
        {"### Hi", R"([{"insert":"Hi"},{"insert":"\n","attributes":{"header":3}}])"},
        {"a # b", R"([{"insert":"a # b\n"}])"},
        {"- item", R"([{"insert":"item"},{"insert":"\n","attributes":{"list":"bullet"}}])"},
        {"12. one", R"([{"insert":"one"},{"insert":"\n","attributes":{"list":"ordered"}}])"},
        {"1234. x", R"([{"insert":"1234. x\n"}])"},
        {"[ ] task", R"([{"insert":"task"},{"insert":"\n","attributes":{"list":"unchecked"}}])"},
        {"> q", R"([{"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}}])"},
        {"---x", R"([{"insert":{"divider":true}},{"insert":"x\n"}])"},
        {"```# x", R"([{"insert":"# x"},{"insert":"\n","attributes":{"code-block":true}}])"},
        {"a **b** c", R"([{"insert":"a "},{"insert":"b","attributes":{"bold":true}},{"insert":" c\n"}])"},
        {"*i*z", R"([{"insert":"i","attributes":{"italic":true}},{"insert":"z\n"}])"},
        {"~~s~~", R"([{"insert":"s","attributes":{"strike":true}},{"insert":"\n"}])"},
        {"x `c`", R"([{"insert":"x "},{"insert":"c","attributes":{"code":true}},{"insert":"\n"}])"},
        {"** b**", R"([{"insert":"** b**\n"}])"},
    };
    for (const Case& c : cases) {
        // A new editor for each case, so that no text, caret format or undo history carries over
        // from the one before.
        NoteTbFixture f;
        f.type(QString::fromUtf8(c.typed));
        EXPECT_EQ(noteTbJson(f.editor->model()), noteTbOps(c.ops)) << c.typed;
        // The line above reads the model alone; this one also catches a rewrite that changed the
        // model but left the shown text behind.
        EXPECT_TRUE(f.editor->viewMatchesModel()) << c.typed;
    }
}

TEST(NoteMarkdown, OnlyASingleTypedCharacterTriggersAndTheRewriteIsOneUndoableChange)
{
    NoteTbFixture f;
    // A pasted pattern (many characters at once) stays as it is.
    f.editor->applyChange(Delta().insert(QStringLiteral("**b**")), ChangeSource::user);
    // Gives a queued rewrite its chance to run. Checked straight after the insert, the text would
    // look untouched even if a rewrite were on its way.
    QCoreApplication::processEvents();
    EXPECT_EQ(noteTbJson(f.editor->model()), noteTbOps(R"([{"insert":"**b**\n"}])"));
    // A remote one too.
    f.editor->applyChange(Delta().insert(QStringLiteral("# ")), ChangeSource::remote);
    QCoreApplication::processEvents();
    // An insert with no retain before it goes to position 0, so the remote text stands in front of
    // the pasted "**b**" and begins the first operation.
    EXPECT_TRUE(f.editor->model().ops().first().text.startsWith("# "));

    // What the rewrite changes reaches the page as user changes, and undo
    // takes it back.
    NoteTbFixture g;
    // Collects every change the editor reports into one delta, to be replayed on an empty note
    // further down.
    Delta sent;
    int changes = 0;
    QObject::connect(g.editor, &NoteTextEdit::changed, g.editor, [&](const Delta& change, ChangeSource source) {
        // Runs for the rewrite as well as for the typed characters, so a rewrite reported under
        // another source fails here.
        EXPECT_EQ(source, ChangeSource::user);
        sent = sent.compose(change);
        ++changes;
    });
    g.type("# ");
    // Both typed characters are gone and only the line end remains, now carrying the heading.
    EXPECT_EQ(noteTbJson(g.editor->model()), noteTbOps(R"([{"insert":"\n","attributes":{"header":1}}])"));
    // A lower bound, because the rewrite may be reported in more than one step.
    EXPECT_GE(changes, 3) << "two typed characters and the rewrite";
    // An empty note is a single "\n". Applying the collected changes to it must give the editor's
    // model, or a page that follows the signal alone would drift away from what is shown.
    EXPECT_EQ(Delta().insert(QStringLiteral("\n")).compose(sent), g.editor->model());
    // One undo leads to a plain empty line, so the typed "# " does not come back as text in
    // between.
    g.editor->undoChange();
    EXPECT_EQ(noteTbJson(g.editor->model()), noteTbOps(R"([{"insert":"\n"}])"));
    EXPECT_TRUE(g.editor->viewMatchesModel());
}

TEST(NoteToolbar, ButtonsFormatTheSelectionAndShowWhatIsOn)
{
    NoteTbFixture f;
    f.editor->setModel(noteTbDoc(R"([{"insert":"one word\nsecond line\n"}])"));
    // Loading a model is not a step that can be undone, so both history buttons start disabled.
    EXPECT_FALSE(f.bar->button("undo")->isEnabled());
    EXPECT_FALSE(f.bar->button("redo")->isEnabled());
    EXPECT_FALSE(f.bar->button("image")->isVisible()) << "no picture upload hooked";

    // The arguments are start and length: in "one word" the four characters from 4 are "word".
    f.editor->setSelectionRange(4, 4);
    f.click("bold");
    EXPECT_EQ(noteTbJson(f.editor->model()), noteTbOps(R"([{"insert":"one "},{"insert":"word","attributes":{"bold":true}},{"insert":"\nsecond line\n"}])"));
    EXPECT_TRUE(f.bar->button("bold")->property("selected").toBool());
    EXPECT_TRUE(f.bar->button("undo")->isEnabled());
    // The same button takes the format off again when the whole selection has it, and the text
    // returns to a single operation.
    f.click("bold");
    EXPECT_EQ(noteTbJson(f.editor->model()), noteTbOps(R"([{"insert":"one word\nsecond line\n"}])"));
    EXPECT_FALSE(f.bar->button("bold")->property("selected").toBool());

    // Line formats cover every touched line; one kind of block replaces another.
    f.editor->setSelectionRange(2, 10);
    // The selection runs from 2 up to 12. The first line ends at 8 and the second starts at 9, so
    // both line ends get the heading though neither line is fully selected.
    f.click("h2");
    EXPECT_EQ(noteTbJson(f.editor->model()),
              noteTbOps(R"([{"insert":"one word"},{"insert":"\n","attributes":{"header":2}},{"insert":"second line"},{"insert":"\n","attributes":{"header":2}}])"));
    EXPECT_TRUE(f.bar->button("h2")->property("selected").toBool());
    EXPECT_FALSE(f.bar->button("h1")->property("selected").toBool());
    f.editor->setSelectionRange(12, 0);
    // The caret at 12 is in the second line, so only that line changes. Its heading gives way to
    // the list instead of both being kept.
    f.click("todo");
    EXPECT_EQ(noteTbJson(f.editor->model()),
              noteTbOps(R"([{"insert":"one word"},{"insert":"\n","attributes":{"header":2}},{"insert":"second line"},{"insert":"\n","attributes":{"list":"unchecked"}}])"));
    EXPECT_TRUE(f.bar->button("todo")->property("selected").toBool());
    // Switching the block off leaves a plain line; the heading it had replaced does not return.
    f.click("todo");
    EXPECT_EQ(noteTbJson(f.editor->model()), noteTbOps(R"([{"insert":"one word"},{"insert":"\n","attributes":{"header":2}},{"insert":"second line\n"}])"));

    // At a caret an inline format applies to what is typed next.
    f.editor->setSelectionRange(3, 0);
    f.click("italic");
    EXPECT_TRUE(f.bar->button("italic")->property("selected").toBool());
    // The "!" goes in at 3, right after "one", and is then read back as the slice from 3 up to 4.
    f.type("!");
    EXPECT_EQ(f.editor->model().slice(3, 4).ops().first().attributes.value("italic"), true);

    // The divider replaces the selection; the caret goes after it.
    f.editor->setSelectionRange(0, 3);
    f.click("divider");
    // The divider counts as one character. With "one" replaced, it sits at 0 and the italic "!" at
    // 1, which is also where the caret is expected.
    EXPECT_EQ(noteTbJson(f.editor->model().slice(0, 2)), noteTbOps(R"([{"insert":{"divider":true}},{"insert":"!","attributes":{"italic":true}}])"));
    EXPECT_EQ(f.editor->selectionRange(), std::make_pair(1, 0));
    EXPECT_TRUE(f.editor->viewMatchesModel());

    // Undo, through the button, steps back over the history.
    const Delta before = f.editor->model();
    f.editor->setSelectionRange(1, 0);
    f.click("undo");
    // Only asks that something changed, since how much one undo step covers is not fixed here. The
    // redo below must restore the exact model.
    EXPECT_NE(f.editor->model(), before);
    EXPECT_TRUE(f.bar->button("redo")->isEnabled());
    f.click("redo");
    EXPECT_EQ(f.editor->model(), before);
}

TEST(NoteToolbar, ColourAndLinkDialogs)
{
    NoteTbFixture f;
    f.editor->setModel(noteTbDoc(R"([{"insert":"go here\n"}])"));
    f.editor->setSelectionRange(3, 4);
    // The click has to return while the dialog is still open, as the next lines look for the
    // colour button and press it.
    f.click("color");
    QPushButton* red = noteTbDialogWidget<QPushButton>("color-#D32F2F");
    ASSERT_NE(red, nullptr);
    QTest::mouseClick(red, Qt::LeftButton);
    // The choice may reach the editor only after the dialog closes, so the button state is waited
    // for rather than read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bar->button("color")->property("selected").toBool(); }, 5000));
    EXPECT_EQ(noteTbJson(f.editor->model()), noteTbOps(R"([{"insert":"go "},{"insert":"here","attributes":{"color":"#D32F2F"}},{"insert":"\n"}])"));
    f.click("color");
    QPushButton* plain = noteTbDialogWidget<QPushButton>("color-default");
    ASSERT_NE(plain, nullptr);
    // The default choice removes the colour attribute altogether, which the comparison below shows
    // by the text being one plain operation again.
    QTest::mouseClick(plain, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.bar->button("color")->property("selected").toBool(); }, 5000));
    EXPECT_EQ(noteTbJson(f.editor->model()), noteTbOps(R"([{"insert":"go here\n"}])"));

    // A link without a scheme gets https; a link at a caret is inserted as linked text.
    f.editor->setSelectionRange(7, 0);
    f.click("link");
    QLineEdit* field = noteTbDialogWidget<QLineEdit>("promptField");
    ASSERT_NE(field, nullptr);
    // The leading space is deliberate: the link must come out without it.
    QTest::keyClicks(field, " a.example/x");
    QTest::mouseClick(noteTbDialogWidget<QPushButton>("okButton"), Qt::LeftButton);
    // "go here" and its line end make 8 characters, so a greater length means that the link has
    // been inserted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.editor->model().length() > 8; }, 5000));
    EXPECT_EQ(noteTbJson(f.editor->model()),
              noteTbOps(R"([{"insert":"go here"},{"insert":"https://a.example/x","attributes":{"link":"https://a.example/x"}},{"insert":"\n"}])"));
    // The inserted address has 19 characters and started at 7, so the caret belongs at 26, just
    // after it.
    EXPECT_EQ(f.editor->selectionRange(), std::make_pair(26, 0));
    f.type("!");
    EXPECT_FALSE(f.editor->model().slice(26, 27).ops().first().attributes.contains("link")) << "typing after it is plain";
}

TEST(NoteToolbar, LinksAreCheckedBeforeUse)
{
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"example.com", "https://example.com"},
        {"http://a.b/c?d=1", "http://a.b/c?d=1"},
        {"HTTPS://A.example", "HTTPS://A.example"},
        {"ftp://files.example", std::nullopt},
        {"https://", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(normalizedNoteLink(QString::fromUtf8(typed)), expected) << typed;
}

TEST(NoteOverlay, UserColoursFollowTheIdentifier)
{
    // Fixed results, so that a person keeps the same colour from one run to the next. The empty
    // identifier has a colour too. The last two are not ASCII, and the emoji takes two UTF-16
    // units, so reading the identifier in other units is likely to show here. name() gives
    // lower-case hex, which the literals must match.
    const std::pair<QString, const char*> cases[] = {
        {QString(), "#8e4ec6"},
        {QStringLiteral("alice"), "#5b7a1f"},
        {QStringLiteral("bob"), "#3e63dd"},
        {QStringLiteral("u_123456789012345678901234567890"), "#0e7fa6"},
        {QStringLiteral("李雷"), "#c26a00"},
        {QStringLiteral("😀"), "#e5484d"},
    };
    for (const auto& [id, colour] : cases)
        EXPECT_EQ(noteUserColor(id).name(), colour) << qPrintable(id);
}

TEST(NoteOverlay, RangesCaretsAndLabelsFollowTheText)
{
    NoteTbFixture f;
    // Set explicitly because the range checks below count on text that starts at 16 and ends 16
    // short of the right edge.
    f.editor->document()->setDocumentMargin(16);
    f.editor->setModel(noteTbDoc(R"([{"insert":"first line\nsecond line\nthird line\n"}])"));
    // The lambda handed to the overlay captures this list by reference, so it must outlive the
    // overlay's use of it, and changing an entry later changes what the overlay is given.
    QList<kesh::notes::LiveUser> users{{QStringLiteral("c1"), QStringLiteral("bob"), kesh::api::NoteSel{6, 0}}};
    auto* overlay = new NoteOverlay(f.editor, {[&] { return users; }, {}, [](const QString& id) { return id.toUpper(); }});
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The overlay covers the viewport exactly, so its coordinates are those of cursorRect() and
    // the two can be compared directly.
    EXPECT_EQ(overlay->geometry(), f.editor->viewport()->rect());

    QTextCursor at6(f.editor->document());
    at6.setPosition(6);
    const QRect caret6 = f.editor->cursorRect(at6);
    // The caret is expected one pixel to the left of the text cursor's own rectangle.
    EXPECT_NEAR(overlay->caretRect(users.first()).left(), caret6.left() - 1, 0.5);
    EXPECT_NEAR(overlay->caretRect(users.first()).top(), caret6.top(), 0.5);

    // One, two and three lines.
    const auto one = noteRangeRects(f.editor, 0, 5);
    ASSERT_EQ(one.size(), 1);
    // The arguments are start and end, with the end left out. The first line ends at 10, so 6 to
    // 14 reaches into the second line and gives two rectangles.
    const auto two = noteRangeRects(f.editor, 6, 14);
    ASSERT_EQ(two.size(), 2);
    // Where a range goes on to the next line, its rectangle runs to the right margin instead of
    // stopping at the last letter; the next one starts at the left margin.
    EXPECT_NEAR(two[0].right(), f.editor->viewport()->width() - 16, 0.5);
    EXPECT_NEAR(two[1].left(), 16, 0.5);
    const auto three = noteRangeRects(f.editor, 2, 26);
    ASSERT_EQ(three.size(), 3);
    // The rectangles must touch, so that a range over several lines shows no gaps between them.
    EXPECT_NEAR(three[1].top(), three[0].bottom(), 0.5);
    EXPECT_NEAR(three[1].bottom(), three[2].top(), 0.5);
    EXPECT_TRUE(noteRangeRects(f.editor, 5, 5).isEmpty());
    // Position 30 is in the third line and 900 is far past the end, so one rectangle remains.
    EXPECT_EQ(noteRangeRects(f.editor, 30, 900).size(), 1) << "clamped into the document";

    // A remote insert before the caret's user moves nothing by itself: the
    // session moves selections; the overlay follows the text it is given.
    users.first().sel = kesh::api::NoteSel{17, 0};
    QTextCursor at17(f.editor->document());
    at17.setPosition(17);
    // Position 17 is in the second line, which starts at 11, so the caret must have moved down a
    // line. Nothing told the overlay: it asks for the users anew.
    EXPECT_NEAR(overlay->caretRect(users.first()).top(), f.editor->cursorRect(at17).top(), 0.5);

    // Clicks go through to the text under it.
    const QPoint target = f.editor->cursorRect(at17).center();
    QTest::mouseClick(f.editor->viewport(), Qt::LeftButton, Qt::NoModifier, target);
    EXPECT_EQ(f.editor->selectionRange().first, 17);
}

} // namespace
