/*
 * Reads and changes the formatting of a note editor's selection by building Delta changes over its
 * model and applying them as user changes. Reading and writing share lineEndsOf, which finds the
 * line breaks that carry the attributes of the touched lines, and isLineAttribute, which decides
 * whether a key belongs to line breaks or to characters. Inline formatting at a caret goes into
 * the editor's current char format instead, so it leaves the document as it is.
 */
#include "src/ui/notes/editor/note_format.h"

#include "src/ui/notes/editor/delta_view.h"
#include "src/ui/notes/editor/note_text_edit.h"

#include <QJsonArray>
#include <QList>
#include <QUrl>

#include <array>

namespace kesh::ui::notes {

using delta::Delta;
using delta::Op;

namespace {

// formatSelection sets one of these and clears the others from the same line, so a key listed here
// takes part in both the sorting and the clearing.
const std::array<QLatin1String, 4> kNoteBlockKeys{QLatin1String("header"), QLatin1String("list"),
                                                  QLatin1String("blockquote"), QLatin1String("code-block")};

struct NoteLineEnd {
    qint64 at = 0;
    QJsonObject attributes;
};

// The line breaks ending the lines that [from, to] touches.
QList<NoteLineEnd> lineEndsOf(const Delta& doc, qint64 from, qint64 to)
{
    // The scan runs on to the first break at or past to, since that one ends the last touched
    // line. In "ab\ncd\n" the range 1 to 4 gives the breaks at 2 and 5. The range 0 to 3 gives
    // both as well, because 3 is where the second line starts.
    QList<NoteLineEnd> ends;
    qint64 at = 0;
    for (const Op& op : doc.ops()) {
        if (op.isEmbed || !op.isInsert()) {
            at += op.length();
            continue;
        }
        for (qsizetype i = 0; i < op.text.size(); ++i, ++at) {
            if (op.text[i] != u'\n' || at < from)
                continue;
            ends.append({at, op.attributes});
            if (at >= to)
                return ends;
        }
    }
    return ends;
}

// Keeps the keys both hold with equal values; the first object is taken whole.
void intersectStyle(std::optional<QJsonObject>& into, const QJsonObject& attributes)
{
    if (!into) {
        into = attributes;
        return;
    }
    // A missing key reads as Undefined, which equals no stored value, so it is erased just like a
    // differing one.
    for (auto it = into->begin(); it != into->end();) {
        if (attributes.value(it.key()) != it.value())
            it = into->erase(it);
        else
            ++it;
    }
}

} // namespace

bool isLineAttribute(const QString& key)
{
    for (const QLatin1String k : kNoteBlockKeys)
        if (key == k)
            return true;
    return false;
}

QJsonObject selectionStyle(const NoteTextEdit* editor)
{
    const Delta& doc = editor->model();
    const auto [index, length] = editor->selectionRange();
    std::optional<QJsonObject> inlineStyle;
    if (length == 0) {
        inlineStyle = attributesOf(editor->currentCharFormat());
    } else {
        const Delta selected = doc.slice(index, index + length);
        for (const Op& op : selected.ops()) {
            // Ops of bare line breaks are skipped; otherwise an unstyled break between two bold
            // lines would make the selection read as not bold.
            if (op.isEmbed || QString(op.text).remove(u'\n').size() > 0)
                intersectStyle(inlineStyle, op.attributes);
        }
    }
    std::optional<QJsonObject> lineStyle;
    for (const NoteLineEnd& end : lineEndsOf(doc, index, index + length))
        intersectStyle(lineStyle, end.attributes);
    QJsonObject style;
    const QJsonObject inlines = inlineStyle.value_or(QJsonObject());
    for (auto it = inlines.begin(); it != inlines.end(); ++it)
        if (!isLineAttribute(it.key()))
            style.insert(it.key(), it.value());
    const QJsonObject lines = lineStyle.value_or(QJsonObject());
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (isLineAttribute(it.key()))
            style.insert(it.key(), it.value());
    return style;
}

bool styleIsOn(const QJsonObject& style, const QString& key, const QJsonValue& value)
{
    // The JSON type counts too: a header of 2 is not on when asked for 1 or for the string "2".
    return style.contains(key) && style.value(key) == value;
}

void formatSelection(NoteTextEdit* editor, const QString& key, const QJsonValue& value)
{
    const auto [index, length] = editor->selectionRange();
    Delta change;
    if (isLineAttribute(key)) {
        // The position in the old document that the change has reached. Breaks at 2 and 5 give
        // retain 2, format 1, retain 2, format 1.
        qint64 at = 0;
        for (const NoteLineEnd& end : lineEndsOf(editor->model(), index, index + length)) {
            QJsonObject a{{key, value}};
            if (!value.isNull()) {
                // A line is one kind of block.
                for (const QLatin1String other : kNoteBlockKeys)
                    if (other != key && end.attributes.contains(other))
                        a.insert(other, QJsonValue::Null);
            }
            change.retain(end.at - at).retain(1, a);
            at = end.at + 1;
        }
    } else if (length == 0) {
        // A null value is taken out of the typing format here, while in a document change it has
        // to be sent along to remove the key.
        QJsonObject a = attributesOf(editor->currentCharFormat());
        if (value.isNull())
            a.remove(key);
        else
            a.insert(key, value);
        editor->setCurrentCharFormat(charFormatFor(a));
        return;
    } else {
        change.retain(index);
        const QJsonObject a{{key, value}};
        const Delta selected = editor->model().slice(index, index + length);
        for (const Op& op : selected.ops()) {
            if (op.isEmbed) {
                change.retain(1, a);
                continue;
            }
            // Line breaks are retained bare, so inline keys stay off them. The walk counts UTF-16
            // units, as lineEndsOf does.
            for (const QChar c : op.text)
                change.retain(1, c == u'\n' ? QJsonObject() : a);
        }
    }
    change.chop();
    editor->applyChange(change, ChangeSource::user);
    // The change only retains, so the old index and length still fit.
    editor->setSelectionRange(index, length);
}

void insertEmbed(NoteTextEdit* editor, const QJsonObject& embed)
{
    auto [index, length] = editor->selectionRange();
    const int last = int(editor->model().length()) - 1;
    if (index < 0 || index > last) {
        index = std::max(0, last);
        length = 0;
    }
    // The removal stops short of the final line break: with last at 5, a selection of 3 from index
    // 3 removes only 2.
    editor->applyChange(Delta().retain(index).remove(std::min(length, last - index)).insert(embed), ChangeSource::user);
    editor->setSelectionRange(index + 1, 0);
}

std::optional<QString> normalizedNoteLink(const QString& typed)
{
    QString text = typed.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    // The trimmed text goes back as typed; the parsed QUrl serves only for the checks.
    return text;
}

void setSelectionLink(NoteTextEdit* editor, const QString& url)
{
    const auto [index, length] = editor->selectionRange();
    if (url.isEmpty() || length > 0) {
        formatSelection(editor, QStringLiteral("link"), url.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(url));
        return;
    }
    // Read before the insert, while the caret still has the format of the surrounding text.
    const QJsonObject typing = attributesOf(editor->currentCharFormat());
    QJsonObject linked = typing;
    linked.insert(QStringLiteral("link"), url);
    editor->applyChange(Delta().retain(index).insert(url, linked), ChangeSource::user);
    editor->setSelectionRange(index + int(url.size()), 0);
    // Set last, after the caret has moved, so that text typed behind the address does not continue
    // the link.
    QJsonObject after = typing;
    after.remove(QStringLiteral("link"));
    editor->setCurrentCharFormat(charFormatFor(after));
}

} // namespace kesh::ui::notes
