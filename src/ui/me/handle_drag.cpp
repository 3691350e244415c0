/*
 * Lets rows be reordered by dragging a handle. An event filter on each watched handle turns press,
 * move and release into a start row and a target gap, and a thin line on the host marks that gap
 * meanwhile; the callback given at construction receives both on release.
 */
#include "src/ui/me/handle_drag.h"

#include <QMouseEvent>
#include <QWidget>

#include "src/theme/tg.h"

namespace kesh::ui {

HandleDrag::HandleDrag(QWidget* host, const QString& lineName, Rows rows, Dropped dropped)
    : QObject(host), host_(host), line_(new QWidget(host)), rows_(std::move(rows)), dropped_(std::move(dropped))
{
    line_->setObjectName(lineName);
    line_->setAttribute(Qt::WA_StyledBackground);
    line_->hide();
    restyle();
}

void HandleDrag::watch(QWidget* handle)
{
    handle->setCursor(Qt::OpenHandCursor);
    handle->installEventFilter(this);
}

void HandleDrag::restyle() { line_->setStyleSheet(QStringLiteral("background: %1;").arg(tg(host_).accent.name())); }

int HandleDrag::gapAt(int y, const QList<QWidget*>& rows) const
{
    // Counts the rows whose centre lies above y, so the result runs from 0 to the row count. With
    // centres at 20, 60 and 100, y = 70 gives gap 2.
    int position = 0;
    for (QWidget* w : rows)
        if (w->geometry().center().y() < y)
            ++position;
    return position;
}

bool HandleDrag::eventFilter(QObject* watched, QEvent* e)
{
    const auto type = e->type();
    auto* handle = qobject_cast<QWidget*>(watched);
    if (!handle || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return QObject::eventFilter(watched, e);
    auto* me = static_cast<QMouseEvent*>(e);
    const QList<QWidget*> rows = rows_();
    if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
        // The handle must be a direct child of its row; otherwise this is -1 and no drag begins.
        from_ = int(rows.indexOf(handle->parentWidget()));
        handle->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    if (from_ < 0 || rows.isEmpty())
        return QObject::eventFilter(watched, e);
    const int position = gapAt(handle->mapTo(host_, me->position().toPoint()).y(), rows);
    if (type == QEvent::MouseMove) {
        const int lineY = position < rows.size() ? rows[position]->geometry().top() : rows.last()->geometry().bottom();
        line_->setGeometry(8, lineY - 1, host_->width() - 16, 2);
        line_->raise();
        line_->show();
        return true;
    }
    const int from = from_;
    // Cleared before the callback runs, which may rebuild the rows. The gap still counts the
    // dragged row.
    from_ = -1;
    line_->hide();
    handle->setCursor(Qt::OpenHandCursor);
    dropped_(from, position);
    return true;
}

} // namespace kesh::ui

#include "moc_handle_drag.cpp"
