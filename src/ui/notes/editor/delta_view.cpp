/*
 * Translates between a note's Delta and a QTextDocument in both directions. Rendering and applying
 * changes insert text and embeds with formats that carry the original attributes as JSON, and
 * reading takes them back from those formats, so attributes with no visible effect survive the
 * trip. Offsets must stay equal on both sides, which is why awkward characters become one-unit
 * placeholders and the final line break is the document's own last block end. applyToDocument()
 * edits the text first and then formats the touched lines from the resulting model. Pasted HTML
 * goes through a temporary document that is tagged with the same properties and read by the same
 * reader.
 */
#include "src/ui/notes/editor/delta_view.h"

#include "src/delta/attribute_map.h"

#include <QColor>
#include <QFont>
#include <QJsonDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace kesh::ui::notes {

using delta::Delta;
using delta::Op;

namespace {

// The first three sit on character formats and kLine on block formats. JSON text is stored so that
// a nested attribute or embed object comes back whole.
enum Property {
    kAttrs = QTextFormat::UserProperty + 40, // inline attributes, JSON text
    kEmbed,                                  // the embed object, JSON text
    kPlaceholder,                            // the structural character shown
    kLine,                                   // line attributes, JSON text
};

QString jsonText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject jsonObject(const QVariant& v)
{
    // A missing property gives an empty object, so callers need no separate check for text or
    // lines without attributes.
    return v.isValid() ? QJsonDocument::fromJson(v.toString().toUtf8()).object() : QJsonObject();
}

// Gives the factor by which a header line is enlarged. Any value other than 1, 2 or 3, a missing
// one included, counts as normal size.
qreal headerSize(const QJsonObject& line)
{
    switch (line.value(QLatin1String("header")).toInt()) {
    case 1:
        return 1.6;
    case 2:
        return 1.35;
    case 3:
        return 1.15;
    default:
        return 1.0;
    }
}

QTextCharFormat embedFormat(const QJsonObject& embed, const QJsonObject& attributes)
{
    // Starts from the inline format so that the embed's own attributes travel in kAttrs, apart
    // from the embed object in kEmbed.
    QTextCharFormat f = charFormatFor(attributes);
    f.setObjectType(kEmbedObjectType);
    f.setProperty(kEmbed, jsonText(embed));
    return f;
}

// Inserts text at the cursor, its structural characters as placeholders.
void insertText(QTextCursor& c, const QString& text, const QTextCharFormat& format)
{
    qsizetype from = 0;
    // Runs one step past the end so that the last plain run is written too. For "ab", U+2029, "c"
    // it inserts "ab", then a placeholder at i = 2, and at i = 4 the remaining "c".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isStructural(text[i]))
            continue;
        if (i > from)
            c.insertText(text.mid(from, i - from), format);
        if (i < text.size()) {
            QTextCharFormat p = format;
            // The real character is kept as a number on the format. The glyph takes exactly one
            // unit, so later offsets do not shift.
            p.setProperty(kPlaceholder, int(text[i].unicode()));
            c.insertText(QString(QChar(kPlaceholderGlyph)), p);
        }
        from = i + 1;
    }
}

// Inserts a Delta of inserts at the cursor; "\n" ends the line there.
void insertOps(QTextCursor& c, const Delta& inserts)
{
    for (const Op& op : inserts.ops()) {
        if (op.isEmbed) {
            c.insertText(QString(QChar::ObjectReplacementCharacter), embedFormat(op.embed, op.attributes));
            continue;
        }
        // A text of "a\nb" gives two pieces and one line end between them. A text that closes with
        // "\n" gives an empty last piece, so the block is split but nothing more is inserted.
        const QStringList lines = op.text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                // The text before the cursor becomes a line with these
                // attributes; the rest keeps its own line end.
                const QTextBlockFormat rest = c.blockFormat();
                // The empty character format keeps the styling of the text before the break from
                // running into the new line.
                c.insertBlock(rest, QTextCharFormat());
                formatLine(c.block().previous(), op.attributes);
            }
            if (!lines[i].isEmpty())
                insertText(c, lines[i], charFormatFor(op.attributes));
        }
    }
}

QJsonObject lineAt(const Delta& doc, qint64 index)
{
    // In a Delta the attributes of a line sit on its "\n", so index must be the offset of that
    // line break. Past the end the slice is empty and the line counts as plain.
    const Delta one = doc.slice(index, index + 1);
    return one.ops().isEmpty() ? QJsonObject() : one.ops().first().attributes;
}

} // namespace

QJsonObject embedOf(const QTextFormat& format)
{
    return jsonObject(format.property(kEmbed));
}

bool isStructural(QChar c)
{
    const char16_t u = c.unicode();
    // U+2029 ends a block in Qt, and U+FDD0 and U+FDD1 mark the bounds of a frame. The placeholder
    // glyph is in the set too, so that a box in the note's text gets a format with its own code
    // and reads back as itself.
    return u == 0xFFFC || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || u == u'\r' || u == kPlaceholderGlyph;
}

QTextCharFormat charFormatFor(const QJsonObject& a, const QJsonObject& line)
{
    QTextCharFormat f;
    if (a.value(QLatin1String("bold")).toBool())
        f.setFontWeight(QFont::Bold);
    if (a.value(QLatin1String("italic")).toBool())
        f.setFontItalic(true);
    if (a.value(QLatin1String("underline")).toBool())
        f.setFontUnderline(true);
    if (a.value(QLatin1String("strike")).toBool())
        f.setFontStrikeOut(true);
    // The order of these steps decides conflicts: an explicit background replaces the grey of
    // code, and the link colour further down replaces an explicit text colour.
    if (a.value(QLatin1String("code")).toBool()) {
        f.setFontFixedPitch(true);
        f.setFontFamilies({QStringLiteral("monospace")});
        f.setBackground(QColor(128, 128, 128, 48));
    }
    if (const QColor c(a.value(QLatin1String("color")).toString()); c.isValid())
        f.setForeground(c);
    if (const QColor c(a.value(QLatin1String("background")).toString()); c.isValid())
        f.setBackground(c);
    if (const QString link = a.value(QLatin1String("link")).toString(); !link.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(link);
        f.setFontUnderline(true);
        f.setForeground(QColor(0x19, 0x76, 0xD2));
    }
    // Level 1 gives int(4.8) - 2 = 2 and level 3 gives int(3.45) - 2 = 1. Normal size is left out,
    // because the same formula would turn it into 1.
    if (headerSize(line) != 1.0)
        f.setProperty(QTextFormat::FontSizeAdjustment, int(headerSize(line) * 3) - 2);
    // Keeps the whole object, including keys that none of the branches above display.
    if (!a.isEmpty())
        f.setProperty(kAttrs, jsonText(a));
    return f;
}

QJsonObject attributesOf(const QTextCharFormat& f)
{
    // The stored attributes win over the look, since the look also holds styling added by us, such
    // as the underline of a link.
    if (f.hasProperty(kAttrs))
        return jsonObject(f.property(kAttrs));
    // Text that came in without ours (a paste): what it shows.
    QJsonObject a;
    if (f.fontWeight() >= QFont::Bold)
        a.insert(QStringLiteral("bold"), true);
    if (f.fontItalic())
        a.insert(QStringLiteral("italic"), true);
    // A link is normally drawn underlined, so for an anchor the underline is not recorded as an
    // attribute of its own.
    if (f.isAnchor() && !f.anchorHref().isEmpty())
        a.insert(QStringLiteral("link"), f.anchorHref());
    else if (f.fontUnderline())
        a.insert(QStringLiteral("underline"), true);
    if (f.fontStrikeOut())
        a.insert(QStringLiteral("strike"), true);
    return a;
}

void formatLine(const QTextBlock& block, const QJsonObject& line)
{
    QTextCursor c(block);
    // Built from nothing rather than from the block's present format, so that a header, margin or
    // marker the line no longer has goes away, and with it the old kLine.
    QTextBlockFormat b;
    if (line.contains(QLatin1String("header")))
        b.setHeadingLevel(line.value(QLatin1String("header")).toInt());
    if (line.value(QLatin1String("blockquote")).toBool())
        b.setLeftMargin(16);
    if (line.value(QLatin1String("code-block")).toBool()) {
        b.setBackground(QColor(128, 128, 128, 36));
        b.setNonBreakableLines(true);
    }
    const QString list = line.value(QLatin1String("list")).toString();
    if (list == QLatin1String("checked"))
        b.setMarker(QTextBlockFormat::MarkerType::Checked);
    else if (list == QLatin1String("unchecked"))
        b.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    if (!line.isEmpty())
        b.setProperty(kLine, jsonText(line));
    // Leaves the old list before a new one is chosen below, so that a line whose list attribute is
    // gone does not stay a list item.
    if (QTextList* old = block.textList())
        old->remove(block);
    c.setBlockFormat(b);
    if (!list.isEmpty()) {
        const QTextListFormat::Style style = list == QLatin1String("ordered") ? QTextListFormat::ListDecimal
                                             : list == QLatin1String("bullet") ? QTextListFormat::ListDisc
                                                                               : QTextListFormat::ListSquare;
        // Joining the list of the line above keeps the numbering going: a second ordered line
        // shows 2 instead of starting again at 1. Checked and unchecked lines both use the square
        // style and so share a list.
        QTextList* prev = block.previous().isValid() ? block.previous().textList() : nullptr;
        if (prev && prev->format().style() == style)
            prev->add(block);
        else
            c.createList(style);
    }
    // Header text is larger; the inline attributes stay as they are.
    QTextCharFormat size;
    // The zero is set explicitly, because a merge changes only the properties it is given: a line
    // that stops being a header would otherwise stay large.
    size.setProperty(QTextFormat::FontSizeAdjustment, headerSize(line) == 1.0 ? 0 : int(headerSize(line) * 3) - 2);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.mergeCharFormat(size);
}

void renderDocument(QTextDocument* document, const Delta& doc)
{
    document->clear();
    QTextCursor c(document);
    c.beginEditBlock();
    // The last line break is the document's final block end.
    const qint64 n = doc.length();
    // The cleared document already has one block, which serves as the last line. For "Hi\n", n is
    // 3: "Hi" is inserted and the break at offset 2 only supplies that block's format. The Delta
    // must therefore end in a line break.
    insertOps(c, doc.slice(0, n - 1));
    formatLine(document->lastBlock(), lineAt(doc, n - 1));
    c.endEditBlock();
}

Delta readDocument(const QTextDocument* document, int from, int to)
{
    Delta out;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int fs = frag.position();
            // Cuts the fragment to the wanted range. A fragment at 10 with length 5 and a range of
            // [12, 20) gives s = 12 and e = 15, so three characters from index 2 on are read.
            const int s = std::max(fs, from);
            const int e = std::min(fs + frag.length(), to);
            if (s >= e)
                continue;
            const QString text = frag.text().mid(s - fs, e - s);
            const QTextCharFormat f = frag.charFormat();
            const QJsonObject attrs = attributesOf(f);
            const bool embed = f.hasProperty(kEmbed);
            const bool placeholder = f.hasProperty(kPlaceholder);
            QString run;
            for (const QChar ch : text) {
                // Typing next to an embed or placeholder takes its format:
                // only the marker character itself is one.
                if (embed && ch == QChar::ObjectReplacementCharacter) {
                    // The text before the embed goes out first to keep the order. Equal embeds
                    // side by side can share one fragment, so each marker character adds its own
                    // insert.
                    out.insert(run, attrs);
                    run.clear();
                    out.insert(jsonObject(f.property(kEmbed)), attrs);
                } else if (placeholder && ch == QChar(kPlaceholderGlyph)) {
                    run += QChar(char16_t(f.property(kPlaceholder).toInt()));
                } else {
                    run += ch;
                }
            }
            if (!run.isEmpty())
                out.insert(run, attrs);
        }
        // The offset of the block's own end: a first line "Hi" has length 3 and ends at 2. A range
        // that stops before that offset yields the text without a "\n".
        const int end = block.position() + block.length() - 1;
        if (end >= from && end < to)
            out.insert(QStringLiteral("\n"), jsonObject(block.blockFormat().property(kLine)));
    }
    return out;
}

Delta readDocument(const QTextDocument* document)
{
    // characterCount() includes the last block end, so the result closes with a line break like
    // the model.
    return readDocument(document, 0, document->characterCount());
}

void applyToDocument(QTextDocument* document, const Delta& change, const Delta& after)
{
    QTextCursor c(document);
    c.beginEditBlock();
    // Counts in the document as edited so far: retained and inserted text moves it on, deleted
    // text does not.
    int pos = 0;
    int firstTouched = -1;
    int lastTouched = -1;
    const auto touch = [&](int from, int to) {
        firstTouched = firstTouched < 0 ? from : std::min(firstTouched, from);
        lastTouched = std::max(lastTouched, to);
    };
    const QList<Op>& ops = change.ops();
    for (qsizetype index = 0; index < ops.size(); ++index) {
        const Op& op = ops[index];
        if (op.isInsert() && pos >= document->characterCount()) {
            // Lines added after the final line break: the view's last block
            // end cannot be followed, so they go before it, led by a line
            // break, their own last line break being the view's final one.
            Delta tail;
            // Takes the whole run of inserts at once, since each would need the same move to
            // before the last block end.
            for (qsizetype k = index; k < ops.size() && ops[k].isInsert(); ++k)
                tail.push(ops[k]);
            const Op& last = tail.ops().last();
            if (!last.isEmbed && last.text.endsWith(u'\n'))
                tail = tail.slice(0, tail.length() - 1);
            c.setPosition(document->characterCount() - 1);
            const int from = c.position();
            // With "a\n" in the view and "b\n" added at offset 2, "\nb" goes in at offset 1. The
            // existing block end then closes the new line, giving "a\nb\n".
            insertOps(c, Delta().insert(QStringLiteral("\n")).concat(tail));
            touch(from, c.position() + 1);
            break;
        }
        if (op.isRetain()) {
            const int n = int(std::min<qint64>(op.count, document->characterCount() - pos));
            if (!op.attributes.isEmpty()) {
                // Each piece keeps its own attributes under the change's.
                int at = pos;
                // Read before anything is changed, as setCharFormat() below replaces the very
                // formats that hold the old attributes.
                const Delta current = readDocument(document, pos, pos + n);
                for (const Op& old : current.ops()) {
                    const QJsonObject merged = delta::attributes::compose(old.attributes, op.attributes, false);
                    int len = int(old.length());
                    if (!old.isEmbed) {
                        // Line ends take their format from the model below.
                        qsizetype from = 0;
                        for (qsizetype i = 0; i <= old.text.size(); ++i) {
                            if (i < old.text.size() && old.text[i] != u'\n')
                                continue;
                            if (i > from) {
                                c.setPosition(at + int(from));
                                c.setPosition(at + int(i), QTextCursor::KeepAnchor);
                                // This replaces the whole format, kPlaceholder included, which the
                                // loop below has to put back character by character.
                                c.setCharFormat(charFormatFor(merged));
                            }
                            if (i < old.text.size() || i > from) {
                                // Placeholders keep the character they stand for.
                                for (qsizetype k = from; k < i; ++k) {
                                    if (!isStructural(old.text[k]))
                                        continue;
                                    QTextCharFormat p;
                                    p.setProperty(kPlaceholder, int(old.text[k].unicode()));
                                    c.setPosition(at + int(k));
                                    c.setPosition(at + int(k) + 1, QTextCursor::KeepAnchor);
                                    // Merged rather than set, so that the attributes just applied
                                    // to the run stay.
                                    c.mergeCharFormat(p);
                                }
                            }
                            from = i + 1;
                        }
                    } else {
                        c.setPosition(at);
                        c.setPosition(at + 1, QTextCursor::KeepAnchor);
                        c.setCharFormat(embedFormat(old.embed, merged));
                    }
                    at += len;
                }
                touch(pos, pos + n);
            }
            pos += n;
        } else if (op.isInsert()) {
            c.setPosition(pos);
            insertOps(c, Delta().push(op));
            touch(pos, c.position());
            pos = c.position();
        } else {
            const int end = document->characterCount();
            int from = pos;
            // Stops short of the final block end, which the document cannot lose. Deleting
            // everything from offset 0 thus leaves one empty line.
            int to = int(std::min<qint64>(pos + op.count, end - 1));
            // The final line break cannot go from the view: deleting the last
            // lines with it is deleting them with the line break before them.
            if (pos + op.count >= end && pos > 0 && document->characterAt(pos - 1) == QChar::ParagraphSeparator) {
                // In "a\nb\n", deleting 2 units at offset 2 reaches the end. Removing [1, 3)
                // instead takes "\nb" and leaves "a\n", as the model has it.
                from = pos - 1;
                to = end - 1;
            }
            c.setPosition(from);
            c.setPosition(to, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            // One offset is enough here: whatever is left of the deleted range lies in the single
            // line that holds from.
            touch(from, from);
        }
    }
    // Stays -1 when the change only retains text without attributes. Formatting waits until all
    // edits are in, because only then do block ends match offsets in after; it also restores the
    // header size that setCharFormat() dropped.
    if (firstTouched >= 0) {
        // Joined and split lines: every touched line takes the model's format.
        for (QTextBlock b = document->findBlock(firstTouched); b.isValid() && b.position() <= lastTouched; b = b.next())
            formatLine(b, lineAt(after, b.position() + b.length() - 1));
    }
    c.endEditBlock();
}

Delta deltaOfHtml(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    // Pictures become image embeds; headings and lists line attributes.
    QList<std::pair<int, QJsonObject>> lines;
    QList<std::pair<int, QString>> pictures;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QJsonObject line;
        // Levels 4 to 6 are stored as 3, the smallest header the view knows.
        if (const int level = block.blockFormat().headingLevel(); level >= 1 && level <= 6)
            line.insert(QStringLiteral("header"), std::min(level, 3));
        if (const QTextList* list = block.textList())
            line.insert(QStringLiteral("list"), list->format().style() == QTextListFormat::ListDecimal
                                                    ? QStringLiteral("ordered")
                                                    : QStringLiteral("bullet"));
        if (!line.isEmpty())
            lines.append({block.position(), line});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            // The same picture several times in a row can form one fragment, so each of its
            // characters is listed as a picture.
            if (frag.charFormat().isImageFormat())
                for (int i = 0; i < frag.length(); ++i)
                    pictures.append({frag.position() + i, frag.charFormat().toImageFormat().name()});
        }
    }
    for (const auto& [position, line] : lines) {
        QTextCursor c(&doc);
        c.setPosition(position);
        // Starts from the present format, so adding kLine leaves the rest of the block's format in
        // place for the reader.
        QTextBlockFormat f = c.blockFormat();
        f.setProperty(kLine, jsonText(line));
        c.setBlockFormat(f);
    }
    for (const auto& [position, src] : pictures) {
        QTextCursor c(&doc);
        c.setPosition(position);
        c.setPosition(position + 1, QTextCursor::KeepAnchor);
        c.setCharFormat(embedFormat(QJsonObject{{QStringLiteral("image"), src}}, {}));
    }
    Delta out = readDocument(&doc);
    // A fragment: its last line end is the document's own, not pasted.
    Delta body = out.slice(0, out.length() - 1);
    // The dropped line end may carry a header or list. "Hi" in a level 1 heading therefore ends
    // with a "\n" that has the header attribute, while a plain paragraph gives just "Hi".
    const QJsonObject lastLine = out.slice(out.length() - 1).ops().value(0).attributes;
    if (!lastLine.isEmpty())
        body.insert(QStringLiteral("\n"), lastLine);
    return body;
}

} // namespace kesh::ui::notes
