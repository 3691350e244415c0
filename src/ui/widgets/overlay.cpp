/*
 * Covers a window with a child widget that holds floating entries and takes mouse input just where
 * an entry wants it. insert stores the placement on the entry itself, relayout turns it into a
 * position, and follow then rebuilds the input mask from the resulting geometry. An event filter
 * on the window keeps the layer's size and stacking up to date.
 */
#include "src/ui/widgets/overlay.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>
#include <QVariant>

namespace kesh::ui {

namespace {
constexpr const char* kAlign = "keshOverlayAlign";
constexpr const char* kMargin = "keshOverlayMargin";
} // namespace

OverlayLayer* OverlayLayer::of(QWidget* context)
{
    if (!context)
        return nullptr;
    QWidget* win = context->window();
    if (auto* self = qobject_cast<OverlayLayer*>(context))
        return self;
    // Direct children are searched because the constructor parents the layer to the window; this
    // keeps one layer per window.
    for (QObject* c : win->children())
        if (auto* layer = qobject_cast<OverlayLayer*>(c))
            return layer;
    return new OverlayLayer(win);
}

OverlayLayer::OverlayLayer(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("overlayLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // No layout manages the layer, so it learns of a new window size through this filter.
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
}

void OverlayLayer::insert(QWidget* entry, Qt::Alignment alignment, int margin)
{
    // Reparenting hides a widget, hence the show below.
    entry->setParent(this);
    entry->setProperty(kAlign, int(alignment));
    entry->setProperty(kMargin, margin);
    entry->show();
    entry->raise();
    follow();
    relayout();
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            relayout();
        } else if (event->type() == QEvent::ChildAdded) {
            // Stay above pages added later.
            QTimer::singleShot(0, this, [this] { raise(); });
        }
    }
    return false;
}

void OverlayLayer::childEvent(QChildEvent* e)
{
    QWidget::childEvent(e);
    // Without this the mask would keep the rectangle of the entry that left and go on catching
    // clicks there.
    if (e->type() == QEvent::ChildRemoved)
        QTimer::singleShot(0, this, [this] { follow(); });
}

void OverlayLayer::follow()
{
    raise();
    // Only entries that take input make the layer catch clicks, and only over them.
    QRegion region;
    for (QObject* c : children()) {
        auto* w = qobject_cast<QWidget*>(c);
        if (w && !w->testAttribute(Qt::WA_TransparentForMouseEvents))
            region += w->geometry();
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
}

void OverlayLayer::relayout()
{
    for (QObject* c : children()) {
        auto* w = qobject_cast<QWidget*>(c);
        if (!w || !w->property(kAlign).isValid())
            continue;
        const auto align = Qt::Alignment(w->property(kAlign).toInt());
        const int margin = w->property(kMargin).toInt();
        const QSize s = w->sizeHint().boundedTo(size());
        w->resize(s);
        // In a layer of 400 by 600, an entry of 200 by 40 aligned to the bottom with margin 16
        // lands at x 100, y 544. Centred entries ignore the margin.
        const int x = (width() - s.width()) / 2;
        int y = (height() - s.height()) / 2;
        if (align & Qt::AlignTop)
            y = margin;
        else if (align & Qt::AlignBottom)
            y = height() - s.height() - margin;
        w->move(x, y);
    }
    // Must come after the moves, as the mask is built from the entries' geometry.
    follow();
}

} // namespace kesh::ui

#include "moc_overlay.cpp"
