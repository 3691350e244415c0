/*
 * Hands keyboard focus back to the composer by two routes. A click in the list goes through
 * eventFilter() and a single-shot timer, whose handler checks for selected text and for an
 * editable focus before it calls onRefocus_. A picked chat or a reactivated application goes
 * through refocusSoon(), which waits just one turn of the event loop.
 */
#include "src/ui/composer/keep_typing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cmath>

#include "src/ui/composer/composer_keys.h"

namespace kesh::ui::composer {

KeepTyping::KeepTyping(QWidget* list, std::function<void()> onRefocus, std::function<bool()> hasSelection)
    : QObject(list), list_(list), onRefocus_(std::move(onRefocus)), hasSelection_(std::move(hasSelection))
{
    timer_.setSingleShot(true);
    timer_.setInterval(kRefocusMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!list_ || !list_->isVisible())
            return;
        // A click may have selected text by the time the timer fires; that selection cancels the
        // refocus.
        if (hasSelection_ && hasSelection_())
            return;
        if (focusInEditable())
            return;
        if (onRefocus_)
            onRefocus_();
    });
    // A scroll area gets its mouse events on the viewport, so a filter on the area itself would
    // miss the clicks.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(list))
        area->viewport()->installEventFilter(this);
    else
        list->installEventFilter(this);
    // Picking a chat passes false and so takes focus even from an editable field; activation
    // passes true and leaves such a field alone.
    chatPicked().listen(this, [this](const qint64&) { refocusSoon(false); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refocusSoon(true);
    });
}

bool KeepTyping::focusInEditable()
{
    QWidget* f = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(f))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(f))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(f))
        return !plain->isReadOnly();
    return false;
}

void KeepTyping::refocusSoon(bool unlessEditing)
{
    if (unlessEditing && focusInEditable())
        return;
    // Queued so that the event now being handled finishes first; with this as context, the call is
    // dropped if the object dies.
    QTimer::singleShot(0, this, [this] {
        if (list_ && list_->isVisible() && onRefocus_)
            onRefocus_();
    });
}

bool KeepTyping::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        // A second press cancels the pending refocus, so the wait counts from the last release.
        timer_.stop();
        // buttons() holds every pressed button, so a left press with the right one also down
        // clears press_.
        if (e->buttons() == Qt::LeftButton)
            press_ = e->globalPosition().toPoint();
        else
            press_.reset();
    } else if (event->type() == QEvent::MouseButtonRelease && press_) {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint d = e->globalPosition().toPoint() - *press_;
        press_.reset();
        // A move of (10, 14) is about 17.2 pixels and still a click; (13, 13) is about 18.4 and
        // counts as a drag.
        if (std::hypot(double(d.x()), double(d.y())) <= kDragSlop)
            timer_.start();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kesh::ui::composer

#include "moc_keep_typing.cpp"
