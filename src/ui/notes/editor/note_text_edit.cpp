/*
 * Keeps a Delta and the Qt document that displays it in step, in both directions. Typing reaches
 * onContentsChange, which diffs the touched lines against the model, records an inverse and emits
 * the change. applyChange and applyHistory go the other way: they compose into the model, then
 * update the document with guard_ set so that its signal is not taken for typing. The model, its
 * kept length and the history stacks have to move together. EmbedObject measures and draws embeds,
 * asking the editor for pictures, which load asynchronously and cause a new layout on arrival.
 */
#include "src/ui/notes/editor/note_text_edit.h"

#include "src/delta/delta_wire.h"
#include "src/im/notes/delta_text.h"
#include "src/media/cached_url_image.h"
#include "src/media/media_url.h"
#include "src/theme/tg.h"
#include "src/ui/notes/editor/delta_view.h"
#include "src/ui/widgets/line_icons.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBlock>
#include <QTextLayout>

namespace kesh::ui::notes {

using delta::Delta;

namespace {
constexpr int kMaxHistory = 200;

// How much longer a document gets by a change (inserts less deletes).
qint64 noteNetLength(const Delta& change)
{
    // Retains add nothing: retain 5, insert "abc", delete 1 gives 2.
    qint64 n = 0;
    for (const delta::Op& op : change.ops())
        n += op.isInsert() ? op.length() : op.isDelete() ? -op.count : 0;
    return n;
}

constexpr qreal kTableCellMax = 240;
constexpr qreal kPictureMaxHeight = 360;
// Height reserved for a picture that has no image, whether it is still loading or has failed.
constexpr qreal kPictureWaitHeight = 120;

// Where the caret goes after an undo or redo: the end of its last edit.
int lastEditEnd(const Delta& change)
{
    // Offsets count in the document after the change, so deletes do not advance. Retain 4, insert
    // "ab", retain 3 gives 6, because a retain without attributes is no edit; a delete following
    // it would give 9.
    qint64 at = 0;
    qint64 end = 0;
    for (const delta::Op& op : change.ops()) {
        if (op.isRetain()) {
            at += op.count;
            if (!op.attributes.isEmpty())
                end = at;
        } else if (op.isInsert()) {
            at += op.length();
            end = at;
        } else {
            end = at;
        }
    }
    return int(end);
}
} // namespace

// A body that cannot be shown gives an empty document; a document always
// ends with a line break, as the editor shows it.
Delta noteDocument(const Delta& body)
{
    if (!body.isDocument() || body.isEmpty())
        return Delta().insert(QStringLiteral("\n"));
    // The empty body has returned above, so there is a last operation. An embed at the end needs a
    // line break after it just as unfinished text does.
    const delta::Op& last = body.ops().last();
    if (last.isEmbed || !last.text.endsWith(u'\n'))
        return Delta(body).insert(QStringLiteral("\n"));
    return body;
}

// A table as a grid of equal columns, its first row tinted as the header;
// texts too long for a cell are cut.
static void drawNoteTable(QPainter* painter, const QRectF& rect, const QList<QStringList>& rows, const QFont& font,
                          const QColor& ink)
{
    // The first row sets the number of columns. One pixel is held back for the right and bottom
    // borders: a width of 301 with three columns gives cells of 100.
    const qreal colWidth = (rect.width() - 1) / qreal(rows.first().size());
    const qreal rowHeight = (rect.height() - 1) / qreal(rows.size());
    const QColor line(128, 128, 128, 140);
    painter->fillRect(QRectF(rect.left(), rect.top(), rect.width() - 1, rowHeight), QColor(128, 128, 128, 40));
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const QRectF cell(rect.left() + c * colWidth, rect.top() + r * rowHeight, colWidth, rowHeight);
            painter->setPen(line);
            painter->drawRect(cell);
            painter->setPen(ink);
            // The 10 pixels are the 5 pixel padding on each side used for drawing below.
            const QString text = metrics.elidedText(rows[r][c], Qt::ElideRight, colWidth - 10);
            painter->drawText(cell.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
}

Delta noteDocument(const QString& stored)
{
    return noteDocument(delta::deltaFromWire(stored));
}

// Tells the layout how much room an embed gets; drawObject later receives a rectangle of that
// size. Asking for a picture here is also what starts its loading.
QSizeF EmbedObject::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format)
{
    const QJsonObject embed = embedOf(format);
    // The document margin counts on both sides: a text width of 600 with a margin of 4 leaves 584.
    // The floor of 40 also covers a document whose text width is not set, which Qt reports as -1.
    const qreal width = std::max<qreal>(40, doc->textWidth() - 2 * doc->documentMargin() - 8);
    if (embed.contains(QLatin1String("divider")))
        return {width, 14};
    if (embed.contains(QLatin1String("table"))) {
        const QList<QStringList> rows = kesh::notes::tableRows(embed.value(QLatin1String("table")));
        const qreal rowHeight = QFontMetricsF(doc->defaultFont()).height() + 10;
        // The extra pixel is the one drawNoteTable holds back for the bottom border.
        return {std::min<qreal>(width, qreal(rows.first().size()) * kTableCellMax), rows.size() * rowHeight + 1};
    }
    if (const QJsonValue url = embed.value(QLatin1String("image")); url.isString() && editor_) {
        const NoteTextEdit::Picture& picture = editor_->picture(url.toString());
        if (!picture.image.isNull()) {
            // Whole, within the column and 360 px high, never enlarged.
            const QSizeF natural = picture.image.size();
            // A 1600 by 900 picture in a 584 wide column has the limits 1, 0.365 and 0.4, so it is
            // shown at 584 by 328.5.
            const qreal scale = std::min({1.0, width / natural.width(), kPictureMaxHeight / natural.height()});
            return {std::max<qreal>(1, natural.width() * scale), std::max<qreal>(1, natural.height() * scale)};
        }
        return {width, kPictureWaitHeight};
    }
    // Any other embed, including an image whose address is not a string, gets a fixed box,
    // narrowed to the column if needed.
    return {std::min<qreal>(width, 240), 135};
}

void EmbedObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int, const QTextFormat& format)
{
    const QJsonObject embed = embedOf(format);
    // The painter is shared with the rest of the document, so the pen, font and clip set here must
    // not leak into the text that follows.
    painter->save();
    if (embed.contains(QLatin1String("divider"))) {
        painter->setPen(QPen(QColor(128, 128, 128, 140), 1));
        painter->drawLine(QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()));
    } else if (embed.contains(QLatin1String("table"))) {
        // The parent is the editor, whose palette follows the theme since showEvent.
        const auto* view = qobject_cast<const QWidget*>(parent());
        drawNoteTable(painter, rect, kesh::notes::tableRows(embed.value(QLatin1String("table"))), doc->defaultFont(),
                      view ? view->palette().color(QPalette::Text) : QColor(Qt::black));
    } else {
        const QJsonValue url = embed.value(QLatin1String("image"));
        const NoteTextEdit::Picture* picture = url.isString() && editor_ ? &editor_->picture(url.toString()) : nullptr;
        painter->setRenderHint(QPainter::Antialiasing);
        if (picture && !picture->image.isNull()) {
            QPainterPath corners;
            corners.addRoundedRect(rect, 6, 6);
            // Intersecting keeps the clip that is already set; replacing it could paint outside
            // the area being redrawn.
            painter->setClipPath(corners, Qt::IntersectClip);
            // Scaled once per size, not on every paint.
            const QSize want = (rect.size() * painter->device()->devicePixelRatioF()).toSize();
            if (picture->shown.size() != want)
                picture->shown = picture->image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter->drawImage(rect, picture->shown);
        } else {
            // Loading: a frame with a picture sign; a picture that cannot
            // be had (or no address): the broken-picture sign.
            const bool failed = !picture || picture->failed;
            painter->setPen(QColor(128, 128, 128, 140));
            painter->setBrush(QColor(128, 128, 128, 36));
            painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), 6, 6);
            const int side = failed ? 40 : 28;
            painter->drawPixmap(rect.center() - QPointF(side / 2.0, side / 2.0),
                                linePixmap(failed ? QStringLiteral("imageBroken") : QStringLiteral("media"),
                                           QColor(128, 128, 128, 220), side, painter->device()->devicePixelRatioF()));
        }
    }
    painter->restore();
}

EmbedObject::EmbedObject(NoteTextEdit* editor) : QObject(editor), editor_(editor) {}

const NoteTextEdit::Picture& NoteTextEdit::picture(const QString& url)
{
    // An entry exists from the first request on, so layouts and paints during the load find it and
    // do not start another one.
    if (const auto known = pictures_.constFind(url); known != pictures_.constEnd())
        return *known;
    // The reference points into the hash and a later insert may move it, so callers should finish
    // with it before asking for another address.
    Picture& picture = pictures_[url];
    const std::optional<QString> safe = media::safeMediaUrl(url);
    if (!safe) {
        // Only our own server's pictures are fetched (with the user's session).
        picture.failed = true;
        return picture;
    }
    // The lambda captures nothing and takes all it needs as parameters: those are stored in the
    // coroutine, while captures would die with the temporary lambda at the first suspension.
    auto loading = [](QPointer<NoteTextEdit> self, QString address, QString safeAddress) -> QCoro::Task<> {
        QImage image;
        try {
            const media::CachedUrlImage source(safeAddress);
            auto decoding = source.load();
            const media::CachedImage loaded = co_await std::move(decoding);
            // No frames, or an exception, leaves the image null, which pictureArrived turns into
            // the failed state.
            if (!loaded.frames.isEmpty())
                image = loaded.first();
        } catch (...) {
        }
        // Laid out again on the next turn, never inside the layout that asked.
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, address, image] {
                    if (self)
                        self->pictureArrived(address, image);
                },
                Qt::QueuedConnection);
    }(QPointer<NoteTextEdit>(this), url, *safe);
    Q_UNUSED(loading);
    return picture;
}

void NoteTextEdit::pictureArrived(const QString& url, const QImage& image)
{
    Picture& picture = pictures_[url];
    picture.image = image;
    picture.failed = image.isNull();
    // Lay out again every embed showing this address (its size changes).
    QTextDocument* d = document();
    // The text stays the same here, so whatever the document reports meanwhile must not be read
    // back as an edit.
    guard_ = true;
    for (QTextBlock block = d->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().objectType() != kEmbedObjectType ||
                embedOf(fragment.charFormat()).value(QLatin1String("image")).toString() != url)
                continue;
            d->markContentsDirty(fragment.position(), fragment.length());
        }
    guard_ = false;
    viewport()->update();
}

NoteTextEdit::NoteTextEdit(QWidget* parent) : QTextEdit(parent), now_([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Undo works on Deltas here; Qt's own history would be a second one that knows nothing of the
    // model.
    document()->setUndoRedoEnabled(false);
    // The layout does not own the handler; the editor does, as its parent. It is registered before
    // the first document is rendered.
    document()->documentLayout()->registerHandler(kEmbedObjectType, new EmbedObject(this));
    connect(document(), &QTextDocument::contentsChange, this, &NoteTextEdit::onContentsChange);
    setModel(Delta().insert(QStringLiteral("\n")));
}

void NoteTextEdit::setModel(const Delta& doc)
{
    guard_ = true;
    renderDocument(document(), doc);
    guard_ = false;
    model_ = doc;
    modelLength_ = doc.length();
    undo_.clear();
    redo_.clear();
    // No earlier edit to merge with, so the next one starts its own undo step.
    lastRecordAt_ = -1;
}

bool NoteTextEdit::applyChange(const Delta& change, ChangeSource source)
{
    if (change.isEmpty())
        return true;
    // Counts how much of the old document the change walks over: retain 5, insert 2, delete 3
    // needs 8 characters. The check comes before any state is touched, so a refusal needs no
    // rollback.
    qint64 base = 0;
    for (const delta::Op& op : change.ops())
        base += op.isInsert() ? 0 : op.count;
    if (base > modelLength_)
        return false;
    // The old model is needed later to build the inverse, and the old cursor has to be read before
    // the document moves it.
    const Delta before = model_;
    const QTextCursor old = textCursor();
    model_ = before.compose(change);
    modelLength_ += noteNetLength(change);
    guard_ = true;
    applyToDocument(document(), change, model_);
    guard_ = false;
    // The caret and selection follow the change as other ranges do.
    const int anchor = int(change.transformPosition(old.anchor(), false));
    const int position = int(change.transformPosition(old.position(), false));
    QTextCursor c(document());
    // The last valid cursor position is one less than the character count, since the count
    // includes the final line break.
    c.setPosition(std::min(anchor, document()->characterCount() - 1));
    c.setPosition(std::min(position, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    setTextCursor(c);
    if (source == ChangeSource::remote)
        transformHistory(change);
    else if (source == ChangeSource::user)
        record(change, before);
    // Emitted last, when model, view and history agree, so a slot can read any of them.
    emit changed(change, source);
    return true;
}

void NoteTextEdit::onContentsChange(int position, int, int added)
{
    if (guard_)
        return;
    // Re-read whole lines around what Qt reports; everything after them is
    // the old text, unchanged.
    const QTextDocument* d = document();
    const int total = d->characterCount();
    // The range is clamped because Qt may report more than the document holds.
    const int start = d->findBlock(std::clamp(position, 0, total - 1)).position();
    const QTextBlock last = d->findBlock(std::clamp(position + added, 0, total - 1));
    const int newEnd = std::min(last.position() + last.length(), total);
    // What follows the re-read lines is equally long in both versions. Typing x after "ab" in
    // "ab\ncd\n": the total is 7, the lines end at 4, so the old end is 6 - (7 - 4) = 3, and
    // "ab\n" is compared with "abx\n".
    const qint64 oldEnd = modelLength_ - (total - newEnd);
    Delta change;
    // The line range cannot be mapped onto the old text, so the whole document is compared, which
    // is slower.
    if (oldEnd < start) {
        change = model_.diff(readDocument(d));
    } else {
        change = Delta().retain(start).concat(model_.slice(start, oldEnd).diff(readDocument(d, start, newEnd)));
        change.chop();
    }
    // Qt also reports changes that leave the content as it was; these must not create an undo
    // step.
    if (change.isEmpty())
        return;
    const Delta before = model_;
    model_ = before.compose(change);
    modelLength_ += noteNetLength(change);
    record(change, before);
    emit changed(change, ChangeSource::user);
}

void NoteTextEdit::record(const Delta& change, const Delta& before)
{
    // Deleted text and replaced formatting can only be restored from the document before the
    // change.
    const Delta inverse = change.invert(before);
    const qint64 t = now_();
    // The time is measured from the previous edit, not from the start of the step, so steady
    // typing keeps extending one step. A gap of 999 ms merges, one of 1000 ms does not.
    if (!undo_.isEmpty() && lastRecordAt_ >= 0 && t - lastRecordAt_ < kUndoMergeMs)
        undo_.last() = inverse.compose(undo_.last());
    else
        undo_.append(inverse);
    if (undo_.size() > kMaxHistory)
        undo_.removeFirst();
    lastRecordAt_ = t;
    // Redo entries fit the document as it was before this edit and can no longer be applied.
    redo_.clear();
}

void NoteTextEdit::transformHistory(const Delta& remote)
{
    for (QList<Delta>* stack : {&undo_, &redo_}) {
        // The top entry of either stack applies to the current document, so each stack starts
        // again from the remote change as it came.
        Delta r = remote;
        for (qsizetype i = stack->size() - 1; i >= 0; --i) {
            // A copy, because the next step needs the entry as it was before its slot is
            // overwritten.
            const Delta entry = (*stack)[i];
            (*stack)[i] = r.transform(entry, true);
            // The entry below applies to the document after this one has run, so the remote change
            // is carried over it first. The opposite flags in the two calls settle ties the same
            // way on both sides.
            r = entry.transform(r, false);
            // Nothing is left of an entry when the remote change made it pointless. Walking
            // downwards keeps the remaining indexes valid after the removal.
            if ((*stack)[i].isEmpty())
                stack->removeAt(i);
        }
    }
    lastRecordAt_ = -1;
}

void NoteTextEdit::applyHistory(QList<Delta>& from, QList<Delta>& to)
{
    if (from.isEmpty())
        return;
    const Delta entry = from.takeLast();
    const Delta before = model_;
    model_ = before.compose(entry);
    modelLength_ += noteNetLength(entry);
    guard_ = true;
    applyToDocument(document(), entry, model_);
    guard_ = false;
    // Undoing "ab" typed at 3 runs retain 3, delete 2, and puts retain 3, insert "ab" on the other
    // stack. This does not go through record, which would clear the redo stack.
    to.append(entry.invert(before));
    lastRecordAt_ = -1;
    QTextCursor c(document());
    c.setPosition(std::min(lastEditEnd(entry), document()->characterCount() - 1));
    setTextCursor(c);
    emit changed(entry, ChangeSource::user);
}

void NoteTextEdit::undoChange()
{
    applyHistory(undo_, redo_);
}

void NoteTextEdit::redoChange()
{
    applyHistory(redo_, undo_);
}

std::pair<int, int> NoteTextEdit::selectionRange() const
{
    const QTextCursor c = textCursor();
    // Start and end are ordered whichever way the selection was made, so the length is never
    // negative.
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void NoteTextEdit::setSelectionRange(int index, int length)
{
    const int last = document()->characterCount() - 1;
    QTextCursor c(document());
    // Values out of range are cut: with 6 characters, index 4 and length 10 select 4 to 5.
    c.setPosition(std::clamp(index, 0, last));
    c.setPosition(std::clamp(index + length, 0, last), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

bool NoteTextEdit::viewMatchesModel() const
{
    return modelLength_ == model_.length() && readDocument(document()) == model_;
}

void NoteTextEdit::showEvent(QShowEvent* event)
{
    // The theme's page and text colours, also in the dark.
    const Tg& colours = tg(this);
    QPalette p = palette();
    p.setColor(QPalette::Base, colours.paper);
    p.setColor(QPalette::Text, colours.textPrimary);
    setPalette(p);
    QTextEdit::showEvent(event);
}

std::optional<std::pair<int, QJsonObject>> NoteTextEdit::embedAt(const QPoint& viewportPoint) const
{
    const QPointF at = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // A fuzzy hit gives the nearest position even for a point beside the text, hence the box check
    // below.
    const int hit = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
    // A click on an object's right half reports the position after it.
    for (const int position : {hit, hit - 1}) {
        if (position < 0 || position >= document()->characterCount() - 1 ||
            document()->characterAt(position) != QChar::ObjectReplacementCharacter)
            continue;
        // The point must lie on the object itself, not on the text beside it.
        const QTextBlock block = document()->findBlock(position);
        const QTextLayout* layout = block.layout();
        const int rel = position - block.position();
        const QTextLine line = layout ? layout->lineForTextPosition(rel) : QTextLine();
        if (!line.isValid())
            continue;
        // The two edges are ordered below because in right-to-left text the second one lies to the
        // left.
        const qreal x1 = line.cursorToX(rel);
        const qreal x2 = line.cursorToX(rel + 1);
        // Line coordinates are relative to the block's layout; the translation brings them into
        // the document's, where the point is.
        const QRectF box = QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()).translated(layout->position());
        if (!box.contains(at))
            continue;
        QTextCursor c(document());
        // A cursor reports the format of the character before it, so it is placed just after the
        // object.
        c.setPosition(position + 1);
        const QJsonObject embed = embedOf(c.charFormat());
        if (!embed.isEmpty())
            return std::make_pair(position, embed);
    }
    return std::nullopt;
}

void NoteTextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt finishes the selection first, so that a drag ending on an embed is told apart from a
    // click.
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || textCursor().hasSelection())
        return;
    if (const auto embed = embedAt(event->position().toPoint()))
        emit embedClicked(embed->first, embed->second);
}

void NoteTextEdit::keyPressEvent(QKeyEvent* event)
{
    // Caught before Qt's handling, whose own undo is switched off.
    if (event->matches(QKeySequence::Undo)) {
        undoChange();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redoChange();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

} // namespace kesh::ui::notes

#include "moc_note_text_edit.cpp"
