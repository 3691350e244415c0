/*
 * Turns a typed character that completes a Markdown-like pattern into real formatting. onChange
 * narrows the editor's changes down to a single character typed by the user and queues apply,
 * which reads the document afresh, matches the text before that offset and rewrites it through
 * applyChange. The rewrites are sent as user changes too, so applying_ is held while they run to
 * keep them from being matched in turn.
 */
#include "src/ui/notes/editor/note_markdown.h"

#include "src/im/notes/md_shortcuts.h"
#include "src/ui/notes/editor/delta_view.h"
#include "src/ui/notes/editor/note_format.h"

#include <QTextBlock>
#include <QTextDocument>

namespace kesh::ui::notes {

using delta::Delta;
using delta::Op;
using kesh::notes::MdBlock;

namespace {

// The line attribute a block shortcut gives.
std::pair<QString, QJsonValue> noteMdLineFormat(MdBlock block)
{
    switch (block) {
    case MdBlock::h1:
        return {QStringLiteral("header"), 1};
    case MdBlock::h2:
        return {QStringLiteral("header"), 2};
    case MdBlock::h3:
        return {QStringLiteral("header"), 3};
    case MdBlock::bullet:
        return {QStringLiteral("list"), QStringLiteral("bullet")};
    case MdBlock::ordered:
        return {QStringLiteral("list"), QStringLiteral("ordered")};
    case MdBlock::todo:
        return {QStringLiteral("list"), QStringLiteral("unchecked")};
    case MdBlock::quote:
        return {QStringLiteral("blockquote"), true};
    case MdBlock::code:
    case MdBlock::divider:
        break;
    }
    // The divider shares this result only to complete the switch: apply inserts it as an embed and
    // does not ask for its line format.
    return {QStringLiteral("code-block"), true};
}

} // namespace

NoteMarkdown::NoteMarkdown(NoteTextEdit* editor) : QObject(editor), editor_(editor) {}

void NoteMarkdown::onChange(const Delta& change, ChangeSource source)
{
    if (applying_ || source != ChangeSource::user)
        return;
    const QList<Op>& ops = change.ops();
    // Plain typing is either one insert, at the very start of the document, or a retain followed
    // by an insert. Typing over a selection also carries a removal and is left alone.
    if (ops.isEmpty() || ops.size() > 2 || (ops.size() == 2 && !ops.first().isRetain()))
        return;
    const Op& last = ops.last();
    if (!last.isInsert() || last.isEmbed || last.text.size() != 1)
        return;
    const int at = ops.size() == 2 ? int(ops.first().count) : 0;
    const QString typed = last.text;
    // The retain count is where the character went in, so at + 1 is the offset just behind it: a
    // retain of 4 leads to apply(5). The call is dropped if this object is gone by then.
    QMetaObject::invokeMethod(
        this, [this, at, typed] { apply(at + 1, typed); }, Qt::QueuedConnection);
}

void NoteMarkdown::apply(int offset, const QString& typed)
{
    if (!editor_ || applying_)
        return;
    const Delta& doc = editor_->model();
    if (offset <= 0 || offset >= doc.length())
        return;
    const Delta typedOp = doc.slice(offset - 1, offset);
    if (typedOp.ops().isEmpty() || typedOp.ops().first().isEmbed)
        return;
    const QTextBlock line = editor_->document()->findBlock(offset - 1);
    // A line's attributes sit on the newline that ends it, and the block length counts that
    // newline. A line at position 10 with length 6 is therefore checked at 15. Text inside a code
    // block stays as typed.
    const Delta lineEnd = doc.slice(line.position() + line.length() - 1, line.position() + line.length());
    if (!lineEnd.ops().isEmpty() && lineEnd.ops().first().attributes.contains(QLatin1String("code-block")))
        return;
    const int s = line.position();
    const QString text = line.text().left(offset - s);
    // The document may have changed while the call was queued, so the character must still stand
    // right before offset.
    if (!text.endsWith(typed))
        return;
    applying_ = true;
    if (const auto block = kesh::notes::matchBlockShortcut(text, typed)) {
        const int k = int(block->length);
        editor_->applyChange(Delta().retain(s).remove(k), ChangeSource::user);
        if (block->block == MdBlock::divider) {
            // The embed takes up one position, so the caret at s + 1 lands just behind it.
            editor_->applyChange(Delta().retain(s).insert(QJsonObject{{QStringLiteral("divider"), true}}),
                                 ChangeSource::user);
            editor_->setSelectionRange(s + 1, 0);
        } else {
            editor_->setSelectionRange(s, 0);
            const auto [key, value] = noteMdLineFormat(block->block);
            formatSelection(editor_, key, value);
        }
    } else if (const auto span = kesh::notes::matchInlineShortcut(text, typed)) {
        const int m = span->marker;
        const int start = s + int(span->start);
        const int end = s + int(span->end);
        const int content = end - start - 2 * m;
        // Read before the rewrite, which can change the format at the caret.
        const QJsonObject typing = attributesOf(editor_->currentCharFormat());
        // The closing marker goes first so that start still holds for the later steps. For
        // "**ab**" at 0, with marker 2 and end 6, it removes 4 to 6, then 0 to 2, and styles the 2
        // characters left. Composing makes this one change.
        const Delta rewrite = Delta()
                                  .retain(end - m)
                                  .remove(m)
                                  .compose(Delta().retain(start).remove(m))
                                  .compose(Delta().retain(start).retain(content, QJsonObject{{span->style, true}}));
        editor_->applyChange(rewrite, ChangeSource::user);
        editor_->setSelectionRange(start + content, 0);
        // Typing goes on plain.
        QJsonObject after = typing;
        // Only the span's own style is taken off; other formats that were on before the rewrite
        // carry on.
        after.remove(span->style);
        editor_->setCurrentCharFormat(charFormatFor(after));
    }
    applying_ = false;
}

} // namespace kesh::ui::notes

#include "moc_note_markdown.cpp"
