// The note editor at scale: a note of 100,000 characters with headings,
// lists, inline formats, dividers, pictures and tables, and 200 commented
// ranges shaded by the overlay. Times each keystroke from the key event to
// the change handed on, with the layout and paint that follow; each remote
// change applied; and opening, from the document's arrival to the first
// frame. Run offscreen: note_editor_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QRandomGenerator>

#include "src/ui/notes/editor/note_overlay.h"
#include "src/ui/notes/editor/note_text_edit.h"

using kesh::delta::Delta;
using namespace kesh::ui::notes;

namespace {

// Builds one large note and drives a live editor with it in three ways: typed keys, remote deltas
// and whole documents. Each benchmark makes its own NoteBenchEditor, so edits from one never reach
// another, and the editor is already shown and settled before the timed loop starts. Every round
// ends in a direct repaint of the viewport, which puts the paint inside the measured time.
constexpr qint64 kNoteBenchChars = 100000;
constexpr int kNoteBenchComments = 200;

Delta noteBenchDocument()
{
    Delta doc;
    int line = 0;
    // The length is checked before each line, so the note ends at or just above 100,000. Comment
    // ranges and caret positions count on that minimum.
    while (doc.length() < kNoteBenchChars) {
        switch (line % 12) {
        case 0:
            // A line's format sits on its newline, not on its words, so the heading attribute goes
            // with the "\n"; list items below do the same.
            doc.insert(QStringLiteral("Section %1").arg(line)).insert(QStringLiteral("\n"), {{"header", 2}});
            break;
        case 3:
            doc.insert(QJsonObject{{"divider", true}}).insert(QStringLiteral("\n"));
            break;
        case 6:
            doc.insert(QJsonObject{{"image", QStringLiteral("https://media.example/%1.jpg").arg(line)}}).insert(QStringLiteral("\n"));
            break;
        case 9:
            doc.insert(QJsonObject{{"table", QJsonObject{{"rows", QJsonArray{QJsonArray{"a", "b"}, QJsonArray{"c", "d"}}}}}})
                .insert(QStringLiteral("\n"));
            break;
        default:
            doc.insert(QStringLiteral("Plain words on line %1 with ").arg(line))
                .insert(QStringLiteral("bold"), {{"bold", true}})
                .insert(QStringLiteral(", "))
                .insert(QStringLiteral("italic"), {{"italic", true}})
                .insert(QStringLiteral(" and a "))
                .insert(QStringLiteral("link"), {{"link", "https://example.test"}})
                .insert(QStringLiteral(" to finish it off."))
                .insert(QStringLiteral("\n"), line % 2 ? QJsonObject{{"list", "bullet"}} : QJsonObject{});
        }
        ++line;
    }
    return doc;
}

// window comes before editor because the editor is created as its child and is freed with it. The
// callbacks hold this, so the object must stay where it was built.
struct NoteBenchEditor {
    QWidget window;
    NoteTextEdit* editor;
    QList<kesh::api::NoteSel> shaded;
    int handed = 0;

    explicit NoteBenchEditor(const Delta& doc) : editor(new NoteTextEdit(&window))
    {
        window.resize(720, 900);
        editor->resize(window.size());
        editor->document()->setDocumentMargin(16);
        auto* random = QRandomGenerator::global();
        // A start is at most 99,979, so start plus 12 reaches 99,991 at most and stays inside the
        // full note. The global generator is seeded anew for each process, so the places differ
        // between runs.
        for (int i = 0; i < kNoteBenchComments; ++i)
            shaded.append({qint64(random->bounded(int(kNoteBenchChars - 20))), 12});
        new NoteOverlay(editor, {[] { return QList<kesh::notes::LiveUser>(); }, [this] { return shaded; },
                                 [](const QString& id) { return id; }});
        QObject::connect(editor, &NoteTextEdit::changed, editor, [this] { ++handed; });
        editor->setModel(doc);
        window.show();
        QCoreApplication::processEvents();
    }
};

void BM_Keystroke(benchmark::State& state)
{
    NoteBenchEditor b(noteBenchDocument());
    b.editor->setSelectionRange(int(kNoteBenchChars / 2), 0);
    // Brings the caret's line into view; otherwise the repaint would not include the text being
    // typed.
    b.editor->ensureCursorVisible();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // sendEvent runs the key handler before it returns and needs no keyboard focus, so nothing
        // waits in the event queue.
        QApplication::sendEvent(b.editor, &press);
        b.editor->viewport()->repaint();
    }
    // Read it against the iteration count to see whether each key handed on one change.
    state.counters["handed"] = b.handed;
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

void BM_RemoteChange(benchmark::State& state)
{
    NoteBenchEditor b(noteBenchDocument());
    b.editor->setSelectionRange(int(kNoteBenchChars / 2), 0);
    // Each round moves on 7 while the note grows by 1, so inserts land in fresh places. Round n
    // writes at 33,333 + 7n in a note of at least 100,000 + n, which stays within the text up to n
    // = 11,111.
    qint64 at = kNoteBenchChars / 3;
    for (auto _ : state) {
        b.editor->applyChange(Delta().retain(at).insert(QStringLiteral("y")), ChangeSource::remote);
        b.editor->viewport()->repaint();
        at += 7;
    }
}
BENCHMARK(BM_RemoteChange)->Unit(benchmark::kMillisecond);

void BM_OpenToFirstFrame(benchmark::State& state)
{
    // Built once outside the loop, so making the delta is not timed. The first round replaces a
    // lone newline, later rounds a full note.
    const Delta doc = noteBenchDocument();
    NoteBenchEditor b(Delta().insert(QStringLiteral("\n")));
    for (auto _ : state) {
        b.editor->setModel(doc);
        b.editor->viewport()->repaint();
    }
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Keeps a platform the caller has chosen and falls back to offscreen when the variable is
    // unset or empty. It must come before QApplication, which reads it.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
