/*
 * Paints other people's carets, selections and name labels and the highlighted ranges over the
 * note text, and a compact row of avatars for the people present. NoteOverlay stores no people or
 * ranges: each paint asks the Inputs callbacks again and turns document offsets into viewport
 * rectangles, so a scroll, an edit or a caret move only has to trigger update(). PresenceAvatars
 * instead paints from the lists last given to setPeople. Both take their colours from
 * noteUserColor, which gives a person the same one in each.
 */
#include "src/ui/notes/editor/note_overlay.h"

#include "src/theme/tg.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/widgets/avatar.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextCursor>

#include <array>

namespace kesh::ui::notes {

namespace {

constexpr qreal kNoteLabelMaxWidth = 120;
constexpr int kPresenceShown = 3;

// Measures with a cursor of its own, so the user's caret and selection stay put. The offset must
// already be inside the document, which noteClampOffset sees to.
QRectF noteCaretAt(const NoteTextEdit* editor, int offset)
{
    QTextCursor c(editor->document());
    c.setPosition(offset);
    return QRectF(editor->cursorRect(c));
}

// Offsets come from outside and may run past the local text. The last one allowed is just before
// the final character: a model of length 6 allows 0 to 5, and an empty one only 0.
int noteClampOffset(const NoteTextEdit* editor, int offset)
{
    const int last = std::max(0, int(editor->model().length()) - 1);
    return std::clamp(offset, 0, last);
}

} // namespace

// The hash runs over the id's UTF-16 units and wraps at 32 bits. For "a" it is (5381 * 33) ^ 97 =
// 177604, and 177604 % 8 picks entry 4. Changing the seed, the multiplier, or the order or size of
// the palette gives people other colours.
QColor noteUserColor(const QString& userId)
{
    static const std::array<QRgb, 8> palette{0xe5484d, 0x0b8a6c, 0x3e63dd, 0xd6409f, 0xc26a00, 0x8e4ec6, 0x0e7fa6, 0x5b7a1f};
    quint32 h = 5381;
    for (const QChar u : userId)
        h = (h * 33u) ^ u.unicode();
    return QColor::fromRgb(palette[h % 8]);
}

QList<QRectF> noteRangeRects(const NoteTextEdit* editor, int from, int to)
{
    from = noteClampOffset(editor, from);
    to = noteClampOffset(editor, to);
    if (from >= to)
        return {};
    const QRectF a = noteCaretAt(editor, from);
    const QRectF b = noteCaretAt(editor, to);
    // Compares caret tops rather than paragraphs, so a wrapped paragraph counts as several lines.
    // Tops less than 2 pixels apart are taken as the same line.
    if (std::abs(a.top() - b.top()) < 2)
        return {QRectF(QPointF(a.left(), a.top()), QPointF(b.left(), a.bottom()))};
    const qreal inset = editor->document()->documentMargin();
    const qreal left = inset;
    const qreal right = editor->viewport()->width() - inset;
    QList<QRectF> rects{QRectF(QPointF(a.left(), a.top()), QPointF(right, a.bottom()))};
    // The middle block exists only when there is room between the first and last lines. If the
    // first line ends at 30 and the last starts at 70, it fills 30 to 70; for adjacent lines just
    // two rectangles come back.
    if (b.top() > a.bottom())
        rects.append(QRectF(QPointF(left, a.bottom()), QPointF(right, b.top())));
    rects.append(QRectF(QPointF(left, b.top()), QPointF(b.left(), b.bottom())));
    return rects;
}

// Being a child of the viewport, the overlay shares the coordinates that cursorRect returns, so
// nothing needs mapping. No layout manages it, which is why it watches the viewport for resizes.
NoteOverlay::NoteOverlay(NoteTextEdit* editor, Inputs inputs) : QWidget(editor->viewport()), editor_(editor), in_(std::move(inputs))
{
    setObjectName(QStringLiteral("note-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(editor->viewport()->rect());
    editor->viewport()->installEventFilter(this);
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    connect(editor, &NoteTextEdit::changed, this, [this] { update(); });
    connect(editor, &QTextEdit::cursorPositionChanged, this, [this] { update(); });
    raise();
    show();
}

bool NoteOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (editor_ && watched == editor_->viewport() && event->type() == QEvent::Resize)
        setGeometry(editor_->viewport()->rect());
    // The event is passed on, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QRectF NoteOverlay::caretRect(const kesh::notes::LiveUser& user) const
{
    if (!editor_ || !user.sel)
        return {};
    // The caret is placed at the end of the selection: index 4 with length 3 puts it at 7, clamped
    // to the local text.
    const int at = noteClampOffset(editor_, int(user.sel->index + user.sel->length));
    const QRectF caret = noteCaretAt(editor_, at);
    if (caret.height() <= 0)
        return {};
    return QRectF(caret.left() - 1, caret.top(), 2, caret.height());
}

void NoteOverlay::paintEvent(QPaintEvent*)
{
    if (!editor_ || width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    p.setClipRect(rect());
    p.setRenderHint(QPainter::Antialiasing);
    const QList<api::NoteSel> highlights = in_.highlights ? in_.highlights() : QList<api::NoteSel>();
    // Only ranges reaching into the visible text are measured.
    const int firstShown = editor_->cursorForPosition(QPoint(0, 0)).position();
    const int lastShown = editor_->cursorForPosition(QPoint(width(), height())).position();
    for (const api::NoteSel& h : highlights) {
        // Ranges that just touch the visible text are kept. The test uses raw offsets;
        // noteRangeRects clamps them afterwards.
        if (h.index > lastShown || h.index + h.length < firstShown)
            continue;
        for (const QRectF& r : noteRangeRects(editor_, int(h.index), int(h.index + h.length)))
            p.fillRect(r, QColor::fromRgba(kHighlight));
    }
    QFont labelFont = font();
    labelFont.setPointSizeF(11);
    labelFont.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(labelFont);
    const QList<kesh::notes::LiveUser> users = in_.users ? in_.users() : QList<kesh::notes::LiveUser>();
    for (const kesh::notes::LiveUser& user : users) {
        if (!user.sel)
            continue;
        const QColor colour = noteUserColor(user.user);
        if (user.sel->length > 0) {
            QColor shade = colour;
            shade.setAlphaF(0.18f);
            for (const QRectF& r : noteRangeRects(editor_, int(user.sel->index), int(user.sel->index + user.sel->length)))
                p.fillRect(r, shade);
        }
        const QRectF caret = caretRect(user);
        if (caret.isEmpty())
            continue;
        p.fillRect(caret, colour);
        const QString name = in_.nameOf ? in_.nameOf(user.user) : user.user;
        const QString text = metrics.elidedText(name, Qt::ElideRight, kNoteLabelMaxWidth);
        // Leaves 4 pixels on each side of the text, matching the offset used when it is drawn.
        const QSizeF box(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
        const QRectF label(QPointF(caret.left(), caret.top() - box.height()), box);
        QPainterPath path;
        path.addRoundedRect(label, 3, 3);
        // Squares off the bottom left corner, where the label meets the caret. simplified() merges
        // the two shapes; with the path's default odd-even fill their overlap would otherwise stay
        // unpainted.
        path.addRect(QRectF(label.left(), label.bottom() - 3, 3, 3));
        p.fillPath(path.simplified(), colour);
        p.setPen(Qt::white);
        p.setFont(labelFont);
        p.drawText(label.adjusted(4, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
}

PresenceAvatars::PresenceAvatars(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("note-presence"));
    hide();
    // Pictures can arrive after the row was painted, so it repaints when one of its own faces
    // becomes ready.
    connect(&AvatarPictures::I(), &AvatarPictures::ready, this, [this](const QString& face) {
        if (faces_.contains(face))
            update();
    });
}

void PresenceAvatars::setPeople(const QStringList& ids, std::function<QString(const QString&)> nameOf,
                                std::function<QString(const QString&)> faceOf, const QString& label)
{
    // The three lists run in parallel and paintEvent reads them by the same index, so they must be
    // refilled together. Without nameOf the id stands in for the name; without faceOf the face is
    // empty and no picture is requested.
    ids_ = ids;
    names_.clear();
    faces_.clear();
    for (const QString& id : ids) {
        names_.append(nameOf ? nameOf(id) : id);
        faces_.append(faceOf ? faceOf(id) : QString());
    }
    label_ = label;
    setToolTip(names_.join(QStringLiteral("、")));
    setVisible(!ids_.isEmpty());
    updateGeometry();
    update();
}

QSize PresenceAvatars::sizeHint() const
{
    QFont f = font();
    f.setPointSizeF(12);
    const int shown = int(std::min<qsizetype>(ids_.size(), kPresenceShown));
    // Avatars are 28 wide but start 20 apart, so n of them take 20 * n + 8, followed by a gap of
    // 6. With three people the label starts at 74, the same sum paintEvent uses.
    return {20 * shown + 8 + 6 + QFontMetrics(f).horizontalAdvance(label_), 28};
}

void PresenceAvatars::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int shown = int(std::min<qsizetype>(ids_.size(), kPresenceShown));
    const qreal top = (height() - 28) / 2.0;
    // Drawn from right to left, so each avatar overlaps the one after it and the first person ends
    // up on top.
    for (int i = shown - 1; i >= 0; --i) {
        const QRectF ring(20 * i, top, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(noteUserColor(ids_[i]));
        p.drawEllipse(ring);
        // The size is asked for in device pixels: 24 becomes 48 at a ratio of 2. The avatar is
        // inset by 2 on each side, leaving the user's colour visible as a ring.
        const QPixmap picture = faces_[i].isEmpty() ? QPixmap() : AvatarPictures::I().picture(faces_[i], int(24 * devicePixelRatioF()));
        paintAvatar(p, ring.adjusted(2, 2, -2, -2), ids_[i], names_[i], picture.toImage(), brightnessOf(this));
    }
    QFont f = font();
    f.setPointSizeF(12);
    p.setFont(f);
    p.setPen(tg(this).textSecondary);
    p.drawText(QRectF(20 * shown + 8 + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

} // namespace kesh::ui::notes

#include "moc_note_overlay.cpp"
