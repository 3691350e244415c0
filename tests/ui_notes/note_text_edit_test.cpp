// The note editor's bridge between its Delta and the QTextDocument it shows,
// driven the way a user and the live session drive it.
#include "src/delta/delta_wire.h"
#include "src/ui/notes/editor/delta_view.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "tests/delta/delta_gen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using kesh::delta::Delta;
using kesh::test::DeltaGen;
using namespace kesh::ui::notes;

namespace {

// Compact JSON keeps a whole Delta on one line of a failure message.
QString show(const Delta& d)
{
    return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact));
}

// Documents with every kind of content the view must carry: line formats,
// lists, embeds, surrogate pairs and characters the view shows as placeholders.
class NoteGen : public DeltaGen {
public:
    using DeltaGen::DeltaGen;

    // The argument of below must equal the number of entries, since it is used as the index. The
    // plain format is listed twice, so it makes up 2 of the 11 choices.
    QJsonObject lineFormat()
    {
        static const char* lines[] = {"{}", "{}", R"({"header":1})", R"({"header":3})", R"({"list":"bullet"})",
                                      R"({"list":"ordered"})", R"({"list":"checked"})", R"({"list":"unchecked"})",
                                      R"({"blockquote":true})", R"({"code-block":true})", R"({"align":"center"})"};
        return QJsonDocument::fromJson(lines[below(11)]).object();
    }

    // Several of these have a meaning of their own in a QTextDocument: U+FFFC stands for an
    // embedded object, U+2029 separates blocks, U+2028 breaks a line inside a block, and U+FDD0
    // and U+FDD1 mark the edges of a frame. As plain note text they must come back unchanged and
    // not be read as structure.
    QString odd()
    {
        static const char16_t chars[] = {u'\uFFFC', u'\u2029', u'\uFDD0', u'\uFDD1', u'\r', u'\u25A1', u'\u2028', u'\t'};
        return QString(QChar(chars[below(8)]));
    }

    // Here too the bound and the table length must agree, at 10 entries.
    QJsonObject inlineFormat()
    {
        static const char* formats[] = {"{}", "{}", R"({"bold":true})", R"({"italic":true,"underline":true})",
                                        R"({"strike":true})", R"({"code":true})", R"({"color":"#D32F2F"})",
                                        R"({"background":"#FFF59D","bold":true})", R"({"link":"https://a.example/x"})",
                                        R"({"size":"huge"})"};
        return QJsonDocument::fromJson(formats[below(10)]).object();
    }

    // Builds one to five lines of zero to three pieces each, so empty lines occur as well. One
    // case in six is an embed, one in six an odd character, and the rest is text. The document
    // always ends with a line break, as the last thing inserted for each line is one.
    Delta noteDocument()
    {
        Delta d;
        const int lines = 1 + below(5);
        for (int l = 0; l < lines; ++l) {
            const int pieces = below(4);
            for (int p = 0; p < pieces; ++p) {
                switch (below(6)) {
                case 0:
                    d.insert(someEmbed(), inlineFormat());
                    break;
                case 1:
                    d.insert(odd(), inlineFormat());
                    break;
                default:
                    // Line breaks are taken out of the random text so that every break in the
                    // document comes from the insert below and carries a line format.
                    d.insert(someText().remove(u'\n'), inlineFormat());
                }
            }
            // A line's format sits on the line break that ends it, not on its text.
            d.insert(QStringLiteral("\n"), lineFormat());
        }
        return d;
    }
};

TEST(NoteTextEdit, DocumentsRoundTripThroughTheView)
{
    NoteGen g(17);
    // One editor takes all 300 documents, so setModel also has to clear away everything left from
    // the one before.
    NoteTextEdit edit;
    for (int i = 0; i < 300; ++i) {
        const Delta doc = g.noteDocument();
        edit.setModel(doc);
        // The final line break corresponds to the end of the last block, which characterCount
        // includes: a note of ab and a line break counts 3 on both sides. An embed counts as one
        // character.
        ASSERT_EQ(edit.document()->characterCount(), doc.length()) << "offsets map 1:1\n" << qPrintable(show(doc));
        ASSERT_EQ(readDocument(edit.document()), doc) << qPrintable(show(doc)) << "\nread "
                                                     << qPrintable(show(readDocument(edit.document())));
    }
}

TEST(NoteTextEdit, ChangesFromElsewhereKeepViewAndModelEqual)
{
    NoteGen g(18);
    for (int round = 0; round < 60; ++round) {
        NoteTextEdit edit;
        Delta expected = g.noteDocument();
        edit.setModel(expected);
        for (int i = 0; i < 8; ++i) {
            // The generator is given the length without the final line break. Changes that touch
            // or pass that break have tests of their own below.
            const Delta change = g.change(expected.length() - 1);
            // The expected document is composed here, apart from the widget, so the editor's model
            // is checked against Delta arithmetic and the view is then checked against the model.
            expected = expected.compose(change);
            ASSERT_TRUE(edit.applyChange(change, i % 2 ? ChangeSource::remote : ChangeSource::api));
            ASSERT_EQ(edit.model(), expected);
            ASSERT_TRUE(edit.viewMatchesModel()) << "round " << round << " change " << qPrintable(show(change)) << "\nmodel "
                                                 << qPrintable(show(edit.model())) << "\nview "
                                                 << qPrintable(show(readDocument(edit.document())));
        }
        // This change keeps five characters more than the document has. It must be refused as a
        // whole, leaving the model as it was.
        EXPECT_FALSE(edit.applyChange(Delta().retain(expected.length() + 5).insert("x"), ChangeSource::remote));
        EXPECT_EQ(edit.model(), expected);
    }
}

TEST(NoteTextEdit, ChangesDeletingTheLastLinesWithTheFinalLineBreak)
{
    // A QTextDocument always keeps a last block, so removing the final line can't be done by
    // simply deleting that block. In the first case 3 of 6 characters stay and the last 3, cd and
    // its break, go, which leaves ab and its break. In the third the surviving line must keep its
    // header and not take over the bullet of the removed one. In the fourth the embed counts as
    // one character, so 3 again reaches the end of the first line.
    const std::pair<const char*, Delta> cases[] = {
        {R"([{"insert":"ab\ncd\n"}])", Delta().retain(3).remove(3)},
        {R"([{"insert":"ab\ncd\nef\n"}])", Delta().retain(3).remove(6)},
        {R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":1}},{"insert":"cd"},{"insert":"\n","attributes":{"list":"bullet"}}])",
         Delta().retain(3).remove(3)},
        {R"([{"insert":"a"},{"insert":{"divider":true}},{"insert":"\ncd\n"}])", Delta().retain(3).remove(3)},
    };
    for (const auto& [json, change] : cases) {
        NoteTextEdit edit;
        const Delta doc = kesh::delta::deltaFromWire(QJsonValue(QString::fromUtf8(json)));
        edit.setModel(doc);
        ASSERT_TRUE(edit.applyChange(change, ChangeSource::remote)) << json;
        EXPECT_EQ(edit.model(), doc.compose(change)) << json;
        EXPECT_TRUE(edit.viewMatchesModel()) << json << "\nview " << qPrintable(show(readDocument(edit.document())));
    }
}

// Changes at the empty last line, seen with two live editors: a line break
// typed at the end of the text, then an embed on the new empty line.
TEST(NoteTextEdit, ChangesAtTheEmptyLastLine)
{
    const Delta divider = Delta().insert(QJsonObject{{"divider", true}});
    // The changes of a case are applied in turn, each to the result of the one before. In the
    // first, a break inserted at 5 turns the six characters into seven, and the divider at 6 then
    // lands on the empty last line, in front of its break. In the fifth, position 8 is behind the
    // final break, so the first change adds a new last line and the second puts the divider on it.
    const struct {
        const char* doc;
        QList<Delta> changes;
    } cases[] = {
        {R"([{"insert":"start\n"}])", {Delta().retain(5).insert("\n"), Delta().retain(6).concat(divider)}},
        {R"([{"insert":"start\n\n"}])", {Delta().retain(6).concat(divider)}},
        {R"([{"insert":"\n"}])", {Delta().concat(divider)}},
        {R"([{"insert":"ab\n\n"}])", {Delta().retain(3).insert("x")}},
        // Lines added after the final line break (a change the server sends
        // when a line break was typed at the end elsewhere).
        {R"([{"insert":"starat \n"}])", {Delta().retain(8).insert("\n"), Delta().retain(8).concat(divider)}},
        {R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":1}}])",
         {Delta().retain(3).insert("cd", QJsonObject{{"bold", true}}).insert("\n", QJsonObject{{"list", "bullet"}})}},
        {R"([{"insert":"ab\n"}])", {Delta().retain(3).concat(divider).insert("\nx\n")}},
    };
    for (const auto& c : cases) {
        // Each case runs for a remote and for a user change, with a new editor each time, so no
        // state carries over.
        for (const ChangeSource source : {ChangeSource::remote, ChangeSource::user}) {
            NoteTextEdit edit;
            Delta expected = kesh::delta::deltaFromWire(QJsonValue(QString::fromUtf8(c.doc)));
            edit.setModel(expected);
            for (const Delta& change : c.changes) {
                expected = expected.compose(change);
                ASSERT_TRUE(edit.applyChange(change, source));
                EXPECT_TRUE(edit.viewMatchesModel()) << c.doc << " then " << qPrintable(show(change)) << "\nmodel "
                                                     << qPrintable(show(edit.model())) << "\nview "
                                                     << qPrintable(show(readDocument(edit.document())));
            }
        }
    }
}

// Every user change the editor reports, composed in turn, rebuilds its model.
struct Recorder {
    // replay starts from the model at construction, so a Recorder must be made after setModel;
    // otherwise the first change is composed onto the wrong text. The connection holds a pointer
    // to this object, so a copy wouldn't receive anything.
    Delta replay;
    explicit Recorder(NoteTextEdit& edit) : replay(edit.model())
    {
        QObject::connect(&edit, &NoteTextEdit::changed, &edit,
                         [this](const Delta& change, ChangeSource) { replay = replay.compose(change); });
    }
};

// Typed characters, a surrogate pair as one key.
void typeText(NoteTextEdit& edit, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both halves of a surrogate pair go into one key event, since a lone half isn't a
        // character. The string used below has five code units but makes four key presses.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString key = text.mid(i, n);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(&edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(&edit, &release);
        // The loop adds one itself, so only the extra unit of a pair is skipped here.
        i += n - 1;
    }
}

// Plays an input method in two events: the first shows text that is still being composed, the
// second has no preedit, which ends the composing, and carries the text to insert.
void commitText(NoteTextEdit& edit, const QString& preedit, const QString& commit)
{
    QInputMethodEvent composing(preedit, {});
    QApplication::sendEvent(&edit, &composing);
    QInputMethodEvent done;
    done.setCommitString(commit);
    QApplication::sendEvent(&edit, &done);
}

TEST(NoteTextEdit, RandomWidgetEditsKeepViewAndModelEqual)
{
    NoteGen g(19);
    // Positions and actions come from a generator of their own, so choosing them doesn't use up
    // numbers from the one that builds the documents.
    std::mt19937 pick(190);
    for (int round = 0; round < 25; ++round) {
        NoteTextEdit edit;
        edit.resize(400, 300);
        edit.setModel(g.noteDocument());
        Recorder rec(edit);
        for (int step = 0; step < 30; ++step) {
            const int len = edit.document()->characterCount();
            const int at = int(pick() % unsigned(len));
            const int span = int(pick() % 4u);
            // An input method starts on a caret: a preedit over a selection
            // first deletes it, as any typing does.
            const unsigned kind = pick() % 8u;
            // The selection is cut off in front of the final line break. With 6 characters, a
            // start at 4 and a span of 3, the length becomes 1.
            edit.setSelectionRange(at, kind == 4 ? 0 : std::min(span, len - 1 - at));
            QString what;
            switch (kind) {
            case 0:
                what = "keys";
                typeText(edit, QStringLiteral("ab😀 "));
                break;
            case 1:
                what = "backspace";
                QTest::keyClick(&edit, Qt::Key_Backspace);
                break;
            case 2:
                what = "delete";
                QTest::keyClick(&edit, Qt::Key_Delete);
                break;
            case 3:
                what = "return";
                QTest::keyClick(&edit, Qt::Key_Return);
                break;
            case 4: {
                what = "input method";
                const Delta before = edit.model();
                QInputMethodEvent composing(QStringLiteral("にほ"), {});
                QApplication::sendEvent(&edit, &composing);
                // Text still being composed is visible in the widget but must not reach the model,
                // or other people would receive every intermediate state.
                ASSERT_EQ(edit.model(), before) << "a preedit is no change";
                commitText(edit, QStringLiteral("にほん"), QStringLiteral("日本"));
                break;
            }
            case 5:
                what = "paste";
                // The text is set on every paste because a cut in an earlier step may have
                // replaced the clipboard. Its line break makes the paste split a line.
                QApplication::clipboard()->setText(QStringLiteral("pasted\nline"));
                edit.paste();
                break;
            case 6:
                what = "cut";
                edit.cut();
                break;
            default: {
                what = "format";
                const auto [index, length] = edit.selectionRange();
                // Formatting goes through applyChange as a user change and not through the widget.
                // Without a selection there is nothing to format, and the step changes nothing.
                if (length > 0)
                    edit.applyChange(Delta().retain(index).retain(length, {{"bold", true}}), ChangeSource::user);
                break;
            }
            }
            ASSERT_TRUE(edit.viewMatchesModel()) << "round " << round << " step " << step << " " << qPrintable(what) << "\nmodel "
                                                 << qPrintable(show(edit.model())) << "\nview "
                                                 << qPrintable(show(readDocument(edit.document())));
            // The reported changes must add up to the model. A change that altered the model but
            // was not reported, or was reported differently, shows up here.
            ASSERT_EQ(rec.replay, edit.model()) << qPrintable(what);
            ASSERT_EQ(edit.document()->characterCount(), edit.model().length());
        }
    }
}

TEST(NoteTextEdit, UndoIgnoresRemoteWorkAndTypingMergesWithinASecond)
{
    qint64 now = 1000;
    NoteTextEdit edit;
    // The editor reads the time from this variable, so the pauses are exact and the test doesn't
    // have to wait.
    edit.setClock([&now] { return now; });
    edit.setModel(Delta().insert("hello\n"));
    edit.setSelectionRange(5, 0);
    QTest::keyClicks(&edit, QStringLiteral(" wo"));
    // The second group of keys comes 500 ms after the first and joins its undo step. The
    // exclamation mark comes another 2000 ms later and gets a step of its own.
    now += 500;
    QTest::keyClicks(&edit, QStringLiteral("rld"));
    now += 2000;
    QTest::keyClicks(&edit, QStringLiteral("!"));
    EXPECT_EQ(edit.model(), Delta().insert("hello world!\n"));

    // Someone else's text lands in front; undo leaves it alone.
    edit.applyChange(Delta().insert("Hi. "), ChangeSource::remote);
    EXPECT_EQ(edit.model(), Delta().insert("Hi. hello world!\n"));
    // The first undo takes back only the exclamation mark, the second all of the text typed within
    // the second. Both positions have to move by the four characters that were inserted in front.
    edit.undoChange();
    EXPECT_EQ(edit.model(), Delta().insert("Hi. hello world\n"));
    edit.undoChange();
    EXPECT_EQ(edit.model(), Delta().insert("Hi. hello\n"));
    // Loading the document by setModel is not an undo step, so nothing is left after the two.
    EXPECT_FALSE(edit.canUndo());
    edit.redoChange();
    EXPECT_EQ(edit.model(), Delta().insert("Hi. hello world\n"));
    EXPECT_TRUE(edit.viewMatchesModel());

    // An undo entry whose text someone else deleted is dropped.
    edit.applyChange(Delta().retain(9).remove(6), ChangeSource::remote);
    EXPECT_EQ(edit.model(), Delta().insert("Hi. hello\n"));
    EXPECT_FALSE(edit.canUndo());
    // The exclamation mark is still waiting to be redone. It was typed after 15 characters of the
    // present text, but with 6 of them gone it must land at 9.
    edit.redoChange();
    EXPECT_EQ(edit.model(), Delta().insert("Hi. hello!\n"));
}

TEST(NoteTextEdit, UndoOfAnInsertAfterRandomRemoteChangesLeavesTheRemoteResult)
{
    NoteGen g(21);
    for (int round = 0; round < 80; ++round) {
        NoteTextEdit edit;
        const Delta start = g.noteDocument();
        edit.setModel(start);
        // A caret never sits inside a surrogate pair.
        int at = g.below(int(start.length()));
        if (at > 0 && edit.document()->characterAt(at - 1).isHighSurrogate())
            --at;
        edit.setSelectionRange(at, 0);
        // The typing as the editor reports it: unacknowledged while the
        // server sequences other people's changes first.
        Delta pending;
        // The connection exists only while the keys are sent. The remote changes applied later
        // must not be composed into pending, which is rebased by hand.
        const auto typing = QObject::connect(&edit, &NoteTextEdit::changed, &edit,
                                             [&pending](const Delta& c, ChangeSource) { pending = pending.compose(c); });
        QTest::keyClicks(&edit, QStringLiteral("typed"));
        QObject::disconnect(typing);
        // The final comparison holds only if the typing neither removed nor reformatted anything,
        // so this is checked first.
        ASSERT_TRUE(std::all_of(pending.ops().begin(), pending.ops().end(),
                                [](const kesh::delta::Op& op) { return op.isInsert() || (op.isRetain() && op.attributes.isEmpty()); }))
            << "typing inserts only: " << qPrintable(show(pending));
        Delta server = start;
        for (int i = 0; i < 4; ++i) {
            // The remote change is made for the server's text, which doesn't contain the typed
            // word yet, and so it can't be applied to the editor as it is.
            const Delta remote = g.change(server.length() - 1);
            server = server.compose(remote);
            // This uses pending as it was before the remote change, so it must come before pending
            // itself is rebased. If typed was inserted at 0 and the remote change inserts at 1,
            // the editor has to apply it at 6. The two flags are opposite so that inserts at the
            // same place end up in the same order on both sides.
            const Delta apply = pending.transform(remote, false);
            pending = remote.transform(pending, true);
            ASSERT_TRUE(edit.applyChange(apply, ChangeSource::remote));
        }
        // One undo has to remove the whole word, so the five keys must have merged into one step,
        // and that step must have followed all four remote changes. What remains is then exactly
        // the server's text.
        edit.undoChange();
        ASSERT_EQ(edit.model(), server) << "round " << round << "\nstart " << qPrintable(show(start)) << "\nmodel "
                                        << qPrintable(show(edit.model())) << "\nserver " << qPrintable(show(server));
        ASSERT_TRUE(edit.viewMatchesModel());
    }
}

} // namespace
