/*
 * Lets the user draw shapes, strokes, text and mosaic on a picture and gives back the resulting
 * bytes, or nothing on cancel. editImage() opens the page and waits on run(), which ends when
 * finish() completes closedWith_. The canvas passes mouse positions to the page, which turns them
 * into picture coordinates and collects finished marks in marks_; refresh() then brings the
 * widgets in line. Decoding and export run on worker threads, and the page's coroutines check
 * after each wait that the page still exists and has not closed.
 */
#include "src/ui/viewer/image_editor.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/hscroll_strip.h"
#include "src/ui/widgets/modal.h"

namespace kesh::ui::viewer {

namespace {

const QColor kPageColor(0x11, 0x11, 0x13);
const QColor kBarColor(0x1C, 0x1C, 0x1F);

// The decoded picture and its pixelated copy, from which mosaic strokes are painted. Both are null
// when decoding fails.
struct Pictures {
    QImage picture;
    QImage small;
};

// Runs on a worker thread and takes its own handle on the bytes, so it does not depend on the page
// staying alive. The pixelated copy is made before the picture is moved out.
Pictures decodeAll(QByteArray bytes)
{
    std::optional<QImage> picture = decodePicture(bytes);
    if (!picture)
        return {};
    QImage small = pixelate(*picture, mosaicBlock(picture->size()));
    return {std::move(*picture), std::move(small)};
}

// Takes everything by value so that the worker holds its own handles while the page goes on
// changing or is destroyed. Qt's implicit sharing keeps these copies cheap.
std::optional<QByteArray> exportAll(QImage picture, QImage small, QList<Mark> marks, ImageEncoder encode)
{
    return exportPicture(picture, small, marks, encode);
}

// The tools in tool-bar order with their names and tooltips.
struct ToolEntry {
    EditTool tool;
    const char* name;
    QString tip() const;
};

// refresh() pairs toolButtons_[i] with entry i of this table, and buildToolbar() adds the buttons
// in the same order. A button added to toolButtons_ from elsewhere would break that pairing.
constexpr ToolEntry kToolEntries[] = {{EditTool::Rect, "rect"}, {EditTool::Ellipse, "ellipse"}, {EditTool::Arrow, "arrow"},
                                      {EditTool::Pen, "pen"},   {EditTool::Text, "text"},       {EditTool::Mosaic, "mosaic"}};

QString ToolEntry::tip() const
{
    switch (tool) {
    case EditTool::Rect:
        return t(QStringLiteral("app.chat.imageEditor.rect"));
    case EditTool::Ellipse:
        return t(QStringLiteral("app.chat.imageEditor.ellipse"));
    case EditTool::Arrow:
        return t(QStringLiteral("app.chat.imageEditor.arrow"));
    case EditTool::Pen:
        return t(QStringLiteral("app.chat.imageEditor.pen"));
    case EditTool::Text:
        return t(QStringLiteral("app.chat.imageEditor.text"));
    case EditTool::Mosaic:
        return t(QStringLiteral("app.chat.imageEditor.mosaic"));
    }
    return {};
}

// The tool bar's icons, drawn in one colour on a 24-pixel square.
QPixmap toolPixmap(const QString& name, QColor color, qreal dpr)
{
    // The pixmap has more pixels on dense screens, yet drawing stays in 24-unit coordinates: a
    // ratio of 2 gives 48 by 48 pixels, and the shapes below need no change.
    QPixmap pm(QSize(24, 24) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("rect")) {
        p.drawRoundedRect(QRectF(4, 5, 16, 14), 2, 2);
    } else if (name == QLatin1String("ellipse")) {
        p.drawEllipse(QRectF(3.5, 5, 17, 14));
    } else if (name == QLatin1String("arrow")) {
        paintArrow(p, QPointF(4, 20), QPointF(20, 4), color, 2);
    } else if (name == QLatin1String("pen")) {
        QPainterPath path;
        path.moveTo(4, 17);
        path.cubicTo(8, 6, 11, 6, 12, 12);
        path.cubicTo(13, 18, 17, 18, 20, 7);
        p.drawPath(path);
    } else if (name == QLatin1String("text")) {
        p.drawLine(QPointF(5, 5), QPointF(19, 5));
        p.drawLine(QPointF(12, 5), QPointF(12, 20));
        p.drawLine(QPointF(9, 20), QPointF(15, 20));
    } else if (name == QLatin1String("mosaic")) {
        p.setPen(Qt::NoPen);
        // Nine cells of 5 units at a pitch of 5.5 start at 4, 9.5 and 15 and so end at 20. Cells
        // with an odd r + c are fainter, which gives the chequered look.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                QColor cell = color;
                cell.setAlphaF((r + c) % 2 ? 0.45 : 1.0);
                p.setBrush(cell);
                p.drawRect(QRectF(4 + c * 5.5, 4 + r * 5.5, 5, 5));
            }
    } else if (name == QLatin1String("undo")) {
        QPainterPath path;
        path.moveTo(6, 10);
        path.lineTo(15, 10);
        path.cubicTo(22, 10, 22, 20, 15, 20);
        path.lineTo(9, 20);
        p.drawPath(path);
        p.drawLine(QPointF(6, 10), QPointF(10, 6));
        p.drawLine(QPointF(6, 10), QPointF(10, 14));
    }
    return pm;
}

QIcon toolIcon(const QString& name, QColor normal, QColor checked, QColor disabled, qreal dpr)
{
    QIcon icon;
    icon.addPixmap(toolPixmap(name, normal, dpr), QIcon::Normal, QIcon::Off);
    icon.addPixmap(toolPixmap(name, checked, dpr), QIcon::Normal, QIcon::On);
    icon.addPixmap(toolPixmap(name, disabled, dpr), QIcon::Disabled, QIcon::Off);
    return icon;
}

QToolButton* iconButton(const QString& name, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("editor-") + name);
    b->setToolTip(tip);
    // Without focus on the buttons, key presses stay with the page, whose keyPressEvent() handles
    // Escape, Return and undo.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(44, 40);
    // The chosen tool in the theme's accent (the editor is always dark).
    const QColor accent = Tg::of(Brightness::Dark).accent;
    QColor tint = accent;
    tint.setAlphaF(0.22f);
    b->setIcon(toolIcon(name, Qt::white, accent, QColor(255, 255, 255, 70), parent ? parent->devicePixelRatioF() : 1.0));
    // HexArgb writes the alpha into the colour string; the plain name would lose it and paint a
    // solid accent behind the chosen tool.
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; background: transparent; }"
                                    "QToolButton:hover { background: rgba(255,255,255,0.10); }"
                                    "QToolButton:checked { background: %1; }")
                         .arg(tint.name(QColor::HexArgb)));
    return b;
}

} // namespace

// The display painter: the picture scaled by the display scale, centred, with
// the finished marks and the one in progress.
class EditorCanvas : public QWidget {
public:
    explicit EditorCanvas(ImageEditorPage* page) : QWidget(page), page_(page)
    {
        setObjectName(QStringLiteral("editor-canvas"));
        // With tracking off, move events arrive only while a mouse button is held.
        setMouseTracking(false);
        setFocusPolicy(Qt::NoFocus);
        // A step of 12 degrees every 40 ms makes 30 steps, or 1.2 seconds, for a full turn.
        spin_.setInterval(40);
        QObject::connect(&spin_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 12) % 360;
            update();
        });
    }

    // The timer runs only while the canvas is visible and has no picture. The first call comes
    // from the page's constructor, when the canvas is still hidden, so it is showEvent() that
    // really starts the arc.
    void sync()
    {
        if (page_->loaded())
            spin_.stop();
        else if (!spin_.isActive() && isVisible())
            spin_.start();
        setCursor(page_->tool() == EditTool::Text ? Qt::IBeamCursor : Qt::CrossCursor);
        update();
    }

protected:
    void showEvent(QShowEvent*) override { sync(); }
    void hideEvent(QHideEvent*) override { spin_.stop(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kPageColor);
        if (!page_->loaded()) {
            // The loading indicator: a turning arc in the middle.
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF r(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36);
            p.setPen(QPen(QColor(255, 255, 255, 40), 4));
            p.drawEllipse(r);
            p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
            // makes the 100-degree arc turn clockwise.
            p.drawArc(r, -angle_ * 16, 100 * 16);
            return;
        }
        const QRectF target = page_->pictureRect();
        const double s = page_->scale();
        // The picture at display size is made once per size, not on every gesture step.
        const qreal dpr = devicePixelRatioF();
        // The cached pixmap is in device pixels: a 400 by 300 target at ratio 2 is scaled to 800
        // by 600. A new size or another picture's cacheKey() makes it stale.
        const QSize pixels = (target.size() * dpr).toSize();
        if (shown_.size() != pixels || shownFrom_ != picture().cacheKey()) {
            shown_ = QPixmap::fromImage(picture().scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            shown_.setDevicePixelRatio(dpr);
            shownFrom_ = picture().cacheKey();
        }
        p.drawPixmap(target.topLeft(), shown_);
        // From here on the painter works in picture coordinates, the ones marks are stored in.
        // Marks therefore keep their place on the picture when the window is resized.
        p.translate(target.topLeft());
        p.scale(s, s);
        // The unfinished mark is added to a local copy of the list, so it is painted on top
        // without becoming something undo() could remove.
        QList<Mark> marks = page_->marks();
        if (page_->markInProgress())
            marks.append(*page_->markInProgress());
        paintMarks(p, picture().size(), small(), marks);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !page_->loaded())
            return;
        if (page_->tool() == EditTool::Text)
            page_->addText(e->position());
        else
            page_->startAt(e->position());
    }
    // No button check is needed here, since moveTo() does nothing unless a mark is in progress.
    void mouseMoveEvent(QMouseEvent* e) override { page_->moveTo(e->position()); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            page_->end();
    }

private:
    friend class ImageEditorPage;
    const QImage& picture() const;
    const QImage& small() const;

    ImageEditorPage* page_;
    QTimer spin_;
    int angle_ = 0;
    QPixmap shown_;
    qint64 shownFrom_ = 0;
};

// The six palette colours as round swatches; the chosen one larger.
class ColorRow : public QWidget {
public:
    explicit ColorRow(ImageEditorPage* page, QWidget* parent) : QWidget(parent), page_(page)
    {
        setObjectName(QStringLiteral("editor-colors"));
        setFixedHeight(40);
        setMinimumWidth(int(editorPalette().size()) * kPitch);
    }

    // The row of swatches is centred in the widget. With six colours it is 240 wide, so in a width
    // of 400 it starts at 80 and the first centre is at 100.
    QPointF centreOf(int index) const
    {
        const double total = editorPalette().size() * kPitch;
        return QPointF((width() - total) / 2 + kPitch * (index + 0.5), height() / 2.0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<QRgb>& palette = editorPalette();
        for (int i = 0; i < palette.size(); ++i) {
            const bool chosen = palette[i] == page_->color();
            // Each swatch is a white disc with a smaller coloured one on it. The chosen one shows
            // 18 of colour inside 24, the others 15 inside 18.
            const double d = chosen ? 24 : 18;
            const double rim = chosen ? 3 : 1.5;
            const QPointF c = centreOf(i);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(c, d / 2, d / 2);
            p.setBrush(QColor::fromRgba(palette[i]));
            p.drawEllipse(c, d / 2 - rim, d / 2 - rim);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        const QList<QRgb>& palette = editorPalette();
        // The hit radius is half the pitch, 20, so a click just outside the drawn disc still
        // counts. The circles of neighbours only touch; at that exact point both match and the
        // later colour stays.
        for (int i = 0; i < palette.size(); ++i)
            if (QLineF(centreOf(i), e->position()).length() <= kPitch / 2.0)
                page_->setColor(palette[i]);
    }

private:
    static constexpr int kPitch = 40;
    ImageEditorPage* page_;
};

ImageEditorPage::ImageEditorPage(QWidget* parent, QByteArray bytes, ImageEncoder encode)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), bytes_(std::move(bytes)), encode_(std::move(encode))
{
    setObjectName(QStringLiteral("image-editor"));
    setWindowModality(Qt::WindowModal);
    setBrightness(this, Brightness::Dark);
    applyTheme(this, buildTheme(Brightness::Dark));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageColor);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    canvas_ = new EditorCanvas(this);
    lay->addWidget(canvas_, 1);
    lay->addWidget(buildToolbar());
    resize(parent ? parent->window()->size() : QSize(900, 680));
    // refresh() uses the canvas, the colour row and the undo and done buttons, so it has to follow
    // buildToolbar(). load() comes last because it ends in another refresh().
    refresh();
    load();
}

// If a parent destroys the page without finish(), this still ends the wait in run() with no
// result. After finish() it is a second completion, and the first result has to stand.
ImageEditorPage::~ImageEditorPage() { closedWith_.complete(std::nullopt); }

// The canvas reads the page's images by reference and keeps no images of its own, only the scaled
// pixmap.
const QImage& EditorCanvas::picture() const { return page_->picture_; }
const QImage& EditorCanvas::small() const { return page_->small_; }

// Sets colors_, toolButtons_, undo_ and done_, which refresh() relies on. The tool buttons share
// an exclusive group; undo stays out of it because it is an action, not a state.
QWidget* ImageEditorPage::buildToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editor-toolbar"));
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, kBarColor);
    bar->setPalette(pal);
    auto* v = new QVBoxLayout(bar);
    v->setContentsMargins(12, 8, 12, 12);
    v->setSpacing(6);
    colors_ = new ColorRow(this, bar);
    v->addWidget(colors_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QList<QWidget*> items;
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    for (const ToolEntry& entry : kToolEntries) {
        const EditTool tool = entry.tool;
        auto* b = iconButton(QString::fromLatin1(entry.name), entry.tip(), bar);
        b->setCheckable(true);
        group->addButton(b);
        connect(b, &QToolButton::clicked, this, [this, tool] { setTool(tool); });
        toolButtons_.append(b);
        items.append(b);
    }
    auto* undo = iconButton(QStringLiteral("undo"), t(QStringLiteral("app.chat.imageEditor.undo")), bar);
    connect(undo, &QToolButton::clicked, this, [this] { this->undo(); });
    undo_ = undo;
    items.append(undo);
    auto* strip = new HScrollStrip(items, 4, QMargins(0, 0, 0, 0), bar);
    strip->setObjectName(QStringLiteral("editor-tools"));
    row->addWidget(strip, 1);

    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), bar);
    cancel->setObjectName(QStringLiteral("editor-cancel"));
    cancel->setProperty("kind", kTextButton);
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: white; padding: 8px 14px; }"));
    connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    row->addWidget(cancel);
    done_ = new QPushButton(t(QStringLiteral("common.done")), bar);
    done_->setObjectName(QStringLiteral("editor-done"));
    done_->setProperty("kind", kFilledButton);
    done_->setFocusPolicy(Qt::NoFocus);
    done_->setAutoDefault(false);
    done_->setMinimumWidth(76);
    connect(done_, &QPushButton::clicked, this, [this] { done(); });
    row->addWidget(done_);
    v->addLayout(row);
    return bar;
}

// This is not a coroutine itself: it shows the page at once and returns the task that ends when
// closedWith_ is completed.
QCoro::Task<std::optional<QByteArray>> ImageEditorPage::run()
{
    auto result = closedWith_;
    show();
    raise();
    activateWindow();
    setFocus();
    return result.wait();
}

void ImageEditorPage::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The whole application window, also when opened from a dialog over it.
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    // Climbs from window to parent window: opened from a dialog over the main window, it starts at
    // the dialog and ends at the main window.
    while (host && host->parentWidget())
        host = host->parentWidget()->window();
    // The filter moves along when the host changes, so the page follows just one window at a time.
    if (host && host != host_) {
        if (host_)
            host_->removeEventFilter(this);
        host_ = host;
        host->installEventFilter(this);
    }
    if (host)
        setGeometry(host->geometry());
    setFocus();
}

bool ImageEditorPage::eventFilter(QObject* watched, QEvent* e)
{
    // The page follows its window as it moves and resizes; the canvas re-fits.
    if (watched == host_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move) && !closed_)
        setGeometry(host_->geometry());
    return QDialog::eventFilter(watched, e);
}

QCoro::Task<> ImageEditorPage::load()
{
    QPointer<ImageEditorPage> self(this);
    // The worker gets its own handle on the bytes, since the page may be gone before decoding
    // ends.
    QFuture<Pictures> decoding = QtConcurrent::run(&decodeAll, bytes_);
    Pictures pictures = co_await decoding;
    // A closed page drops the pictures here; undecodable bytes leave it loading.
    if (!self || closed_)
        co_return;
    if (pictures.picture.isNull() || pictures.small.isNull()) {
        decodeFailed_ = true;
        co_return;
    }
    picture_ = std::move(pictures.picture);
    small_ = std::move(pictures.small);
    refresh();
}

// Fits the picture with 16 pixels of margin on each side and enlarges it at most twice. On an 832
// by 632 canvas a 1600 by 1200 picture gets 0.5, while a 100 by 100 one would fit at 6 but stops
// at 2.
double ImageEditorPage::scale() const
{
    if (picture_.isNull())
        return 1.0;
    const double s = std::min({(canvas_->width() - 32.0) / picture_.width(),
                               (canvas_->height() - 32.0) / picture_.height(), 2.0});
    // A canvas no more than 32 pixels wide or high gives zero or less. The substitute shrinks the
    // longer side to one pixel and keeps the factor positive, as toPicture() divides by it.
    return s > 0 ? s : 1.0 / std::max(picture_.width(), picture_.height());
}

QRectF ImageEditorPage::pictureRect() const
{
    const double s = scale();
    const QSizeF size(picture_.width() * s, picture_.height() * s);
    return QRectF(QPointF((canvas_->width() - size.width()) / 2, (canvas_->height() - size.height()) / 2), size);
}

QWidget* ImageEditorPage::canvas() const { return canvas_; }

// For the 1600 by 1200 picture at 0.5 on an 832 by 632 canvas, the top left is (16, 16), so canvas
// point (116, 66) becomes (200, 100). Points outside the picture are not clamped.
QPointF ImageEditorPage::toPicture(QPointF pos) const { return (pos - pictureRect().topLeft()) / scale(); }

void ImageEditorPage::setTool(EditTool tool)
{
    tool_ = tool;
    refresh();
}

// Marks store their own colour, so those already drawn keep theirs.
void ImageEditorPage::setColor(QRgb color)
{
    color_ = color;
    refresh();
}

// Has to be called after a change to the tool, colour, marks, busy_ or images, as the widgets do
// not watch these themselves.
void ImageEditorPage::refresh()
{
    // setChecked() does not emit clicked, so this does not lead back into setTool().
    for (int i = 0; i < toolButtons_.size(); ++i)
        toolButtons_[i]->setChecked(kToolEntries[i].tool == tool_);
    // Mosaic has no use for a colour. Hiding the row can give the canvas more height and so change
    // the scale, which the marks survive because they are in picture coordinates.
    colors_->setVisible(tool_ != EditTool::Mosaic);
    colors_->update();
    undo_->setEnabled(!marks_.isEmpty());
    done_->setEnabled(!busy_);
    canvas_->sync();
}

void ImageEditorPage::startAt(QPointF pos)
{
    if (!loaded() || tool_ == EditTool::Text)
        return;
    const QPointF p = toPicture(pos);
    const double s = scale();
    // Widths are divided by the scale so that they look the same on screen for any picture: at
    // 0.5, a 3-pixel line is stored as 6 picture pixels and a 22-pixel mosaic stroke as 44.
    if (tool_ == EditTool::Pen || tool_ == EditTool::Mosaic)
        current_ = PathMark{tool_, color_, (tool_ == EditTool::Mosaic ? 22.0 : 3.0) / s, {p}};
    else
        current_ = ShapeMark{tool_, color_, 3.0 / s, p, p};
    canvas_->update();
}

void ImageEditorPage::moveTo(QPointF pos)
{
    if (!current_)
        return;
    const QPointF p = toPicture(pos);
    // A stroke gains a point with each move, whereas a shape keeps its start and only replaces its
    // end.
    if (auto* stroke = std::get_if<PathMark>(&*current_)) {
        PathMark next = *stroke;
        next.points.append(p);
        current_ = std::move(next);
    } else if (auto* shape = std::get_if<ShapeMark>(&*current_)) {
        ShapeMark next = *shape;
        next.to = p;
        current_ = std::move(next);
    }
    canvas_->update();
}

void ImageEditorPage::end()
{
    if (!current_)
        return;
    // The mark is copied before current_ is emptied, since the reset destroys the original.
    const Mark mark = *current_;
    current_.reset();
    if (const auto* shape = std::get_if<ShapeMark>(&mark)) {
        const QPointF d = shape->to - shape->from;
        // A shape counts only if it was dragged more than 4 screen pixels, whatever the scale. At
        // 0.5, a drag of 6 picture pixels is 3 on screen and is dropped; 10 gives 5 and is kept.
        // Strokes have no such limit, so a single click with the pen or mosaic leaves a mark.
        if (std::hypot(d.x(), d.y()) * scale() > 4)
            marks_.append(mark);
    } else {
        marks_.append(mark);
    }
    // Needed for a dropped shape too, because the repaint removes its preview.
    refresh();
}

void ImageEditorPage::undo()
{
    if (marks_.isEmpty())
        return;
    marks_.removeLast();
    refresh();
}

QCoro::Task<> ImageEditorPage::addText(QPointF pos)
{
    if (!loaded())
        co_return;
    QPointer<ImageEditorPage> self(this);
    // Position and size are fixed before the dialog opens; the window may be resized during the
    // wait, which would change the scale.
    const QPointF at = toPicture(pos);
    const double size = 22.0 / scale();
    auto* dlg = new ModalDialog(this);
    dlg->setObjectName(QStringLiteral("editor-text-dialog"));
    dlg->setMinimumWidth(360);
    dlg->body()->addWidget(dialogTitle(t(QStringLiteral("app.chat.imageEditor.addText")), dlg->card()));
    auto* field = new QLineEdit(dlg->card());
    field->setObjectName(QStringLiteral("editor-text-field"));
    field->setPlaceholderText(t(QStringLiteral("app.chat.imageEditor.textHint")));
    dlg->body()->addWidget(field);
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("editor-text-cancel"), dlg->card());
    // Return can press an auto-default button in a QDialog, so both buttons have this off and
    // Return is left to the field's returnPressed.
    cancel->setAutoDefault(false);
    auto* confirm =
        dialogTextButton(t(QStringLiteral("common.confirm")), QStringLiteral("editor-text-confirm"), dlg->card());
    confirm->setAutoDefault(false);
    dlg->body()->addLayout(dialogButtonRow(cancel, confirm));
    connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->reject(); });
    connect(confirm, &QPushButton::clicked, dlg, [dlg, field] { dlg->closeWith(field->text()); });
    connect(field, &QLineEdit::returnPressed, dlg, [dlg, field] { dlg->closeWith(field->text()); });
    field->setFocus();
    auto running = dlg->run();
    const std::optional<QVariant> value = co_await std::move(running);
    // No value means the dialog was cancelled. Text that is blank after trimming adds no mark
    // either.
    if (!self || closed_ || !value)
        co_return;
    const QString text = value->toString().trimmed();
    if (text.isEmpty())
        co_return;
    marks_.append(TextMark{at, text, color_, size});
    refresh();
    // Brings the keyboard back to the page, so that its shortcuts work again after the dialog.
    setFocus();
}

// Return reaches this directly, past the disabled button, so busy_ is what prevents a second
// export.
void ImageEditorPage::done()
{
    if (!loaded() || busy_)
        return;
    // An untouched picture is handed back as the original bytes, without encoding it again.
    if (marks_.isEmpty()) {
        finish(bytes_);
        return;
    }
    busy_ = true;
    refresh();
    exportMarks();
}

QCoro::Task<> ImageEditorPage::exportMarks()
{
    QPointer<ImageEditorPage> self(this);
    // The worker gets the marks as they are now; any drawn or undone while it runs do not change
    // the result.
    QFuture<std::optional<QByteArray>> encoding = QtConcurrent::run(&exportAll, picture_, small_, marks_, encode_);
    std::optional<QByteArray> png = co_await encoding;
    if (!self || closed_)
        co_return;
    // A result that could not be encoded leaves the page open with Done off.
    if (!png) {
        exportFailed_ = true;
        co_return;
    }
    finish(std::move(*png));
}

// Cancel, Escape, closing the window and a successful Done all end here, and the first call
// decides the result. closed_ is set before the completion, so coroutines still waiting find it
// set when they resume.
void ImageEditorPage::finish(std::optional<QByteArray> result)
{
    if (closed_)
        return;
    closed_ = true;
    current_.reset();
    // Frees the pixel memory now instead of at the deferred deletion.
    picture_ = QImage();
    small_ = QImage();
    closedWith_.complete(std::move(result));
    hide();
    // Deletion is deferred because the call may come from one of the page's own event handlers or
    // button signals, which still have to return.
    deleteLater();
}

void ImageEditorPage::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    // Escape is taken here because QDialog's own handling calls reject() and not finish().
    if (key == Qt::Key_Escape) {
        finish(std::nullopt);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        done();
    } else if (key == Qt::Key_Z && (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        undo();
    } else {
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
}

// Closing from the window system counts as cancel. If finish() has already run, the call changes
// nothing.
void ImageEditorPage::closeEvent(QCloseEvent* e)
{
    finish(std::nullopt);
    e->accept();
}

QCoro::Task<std::optional<QByteArray>> editImage(QWidget* context, QByteArray bytes)
{
    return editImage(context, std::move(bytes), encodePng);
}

// The page deletes itself through finish(), so it is neither deleted nor touched here after the
// wait. Without a context it opens as a window with no parent.
QCoro::Task<std::optional<QByteArray>> editImage(QWidget* context, QByteArray bytes, ImageEncoder encode)
{
    auto* page = new ImageEditorPage(context ? context->window() : nullptr, std::move(bytes), std::move(encode));
    auto running = page->run();
    std::optional<QByteArray> result = co_await std::move(running);
    co_return result;
}

} // namespace kesh::ui::viewer

#include "moc_image_editor.cpp"
