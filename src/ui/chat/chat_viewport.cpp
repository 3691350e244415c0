/*
 * Works out which rows of the message list overlap its viewport and reports the difference from
 * the last pass. Scrolling, resizing, showing, hiding and model changes go through updateSoon(),
 * which folds them into one update() on a later turn of the event loop. update() replaces
 * visible_, lets syncPosts() adjust the seen-mark registrations, and then emits left() before
 * entered().
 */
#include "src/ui/chat/chat_viewport.h"

#include <QEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include "src/ui/message/timeline_view.h"
#include "src/ui/post/seen_marks.h"

namespace kesh::ui::chat {

ChatViewport::ChatViewport(message::TimelineView* list, QObject* parent) : QObject(parent), list_(list)
{
    if (!list_)
        return;
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateSoon(); });
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateSoon(); });
    area_ = list_->viewport();
    area_->installEventFilter(this);
    if (auto* model = list_->timeline()) {
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateSoon(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateSoon(); });
        connect(model, &QAbstractItemModel::rowsMoved, this, [this] { updateSoon(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { updateSoon(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { updateSoon(); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { updateSoon(); });
    }
    updateSoon();
}

ChatViewport::~ChatViewport() = default;

bool ChatViewport::eventFilter(QObject* watched, QEvent* event)
{
    // Hiding needs a pass as well: update() counts no rows for a list that is not visible, so
    // those shown before are reported as left.
    if (area_ && watched == area_.data()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateSoon();
    return false;
}

void ChatViewport::updateSoon()
{
    if (pending_)
        return;
    pending_ = true;
    // Once the view has placed its rows for this turn.
    QTimer::singleShot(0, this, [this] {
        // Cleared before update(), so that a change made by a slot of left() or entered() can
        // schedule another pass.
        pending_ = false;
        update();
    });
}

void ChatViewport::update()
{
    QStringList now;
    auto* model = list_ ? list_->timeline() : nullptr;
    if (model && list_->isVisible()) {
        const QRect area = list_->viewport()->rect();
        // Probes the middle of the top edge. Where no row lies there the scan starts at row 0, and
        // rows above the viewport fail the intersection test below.
        const QModelIndex top = list_->indexAt(QPoint(area.width() / 2, 0));
        for (int r = top.isValid() ? top.row() : 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r);
            const QRect rect = list_->visualRect(index);
            // QRect::bottom() is top + height - 1: in a viewport 600 pixels high it is 599, so a
            // row whose top is 600 ends the scan.
            if (rect.top() >= area.bottom() + 1)
                break;
            if (rect.isValid() && rect.intersects(area))
                now.append(index.data(message::TimelineModel::IdRole).toString());
        }
    }
    const QSet<QString> before(visible_.cbegin(), visible_.cend()), after(now.cbegin(), now.cend());
    QStringList in, out;
    for (const QString& key : std::as_const(now))
        if (!before.contains(key))
            in.append(key);
    for (const QString& key : std::as_const(visible_))
        if (!after.contains(key))
            out.append(key);
    // Stored before the signals go out, so a slot that calls visible() gets the new rows.
    visible_ = now;
    syncPosts(out);
    if (!out.isEmpty())
        emit left(out);
    if (!in.isEmpty())
        emit entered(in);
}

void ChatViewport::trackPosts(post::SeenMarks* marks, std::function<qint64(const message::MessageRow&)> seqOf)
{
    // Existing entries are bound to the old marks and seqOf; emptying the table makes syncPosts()
    // register the visible rows anew.
    posts_.clear();
    marks_ = marks;
    seqOf_ = std::move(seqOf);
    syncPosts({});
}

void ChatViewport::syncPosts(const QStringList& gone)
{
    for (const QString& key : gone)
        posts_.remove(key);
    auto* model = list_ ? list_->timeline() : nullptr;
    if (!marks_ || !seqOf_ || !model)
        return;
    for (const QString& key : std::as_const(visible_)) {
        const message::MessageRow* row = model->rowAt(model->indexOf(key));
        const qint64 seq = row ? seqOf_(*row) : 0;
        if (seq < 1) {
            posts_.remove(key);
            continue;
        }
        // An unchanged seq keeps its registration; a row whose seq went from 5 to 6 gets a new
        // one.
        if (posts_.contains(key) && posts_.value(key)->seq() == seq)
            continue;
        QPointer<message::TimelineView> list = list_;
        // The row's rectangle on screen, asked at every sweep.
        posts_.insert(key, std::make_shared<post::PostSeen>(*marks_, seq, [list, key]() -> std::optional<QRect> {
                          if (!list || !list->isVisible())
                              return std::nullopt;
                          // Clipped to the viewport: a row with top -40 and height 100 reports its
                          // lower 60 pixels.
                          const QRect r = list->rowRect(key).intersected(list->viewport()->rect());
                          if (r.isEmpty())
                              return std::nullopt;
                          return QRect(list->viewport()->mapToGlobal(r.topLeft()), r.size());
                      }));
    }
}

} // namespace kesh::ui::chat

#include "moc_chat_viewport.cpp"
