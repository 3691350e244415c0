/*
 * Draws timeline rows, reports their sizes, turns mouse events into signals or row state, and
 * holds a text selection that can span rows. These jobs share the RowLayout that layoutFor()
 * builds or takes from cache_, so painting and hit testing agree on where things are. The cache
 * key holds the model's version, envRev_ and the row's state revision, so a changed row misses its
 * old entry and is laid out again. A press or release passes through hitAt() to activate(), which
 * emits a signal, updates states_ or hands the tap to the row's MessageKind.
 */
#include "src/ui/message/message_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "src/i18n/i18n.h"
#include "src/im/bots/bot_layout.h"
#include "src/ui/message/kinds/message_kind.h"
#include "src/ui/message/timeline_model.h"

namespace kesh::ui::message {

MessageDelegate::MessageDelegate(QObject* parent) : QAbstractItemDelegate(parent)
{
    env_.textCache = makeTextLayoutCache();
    hold_.setSingleShot(true);
    hold_.setInterval(post::kChipLongPressMs);
    connect(&hold_, &QTimer::timeout, this, [this] {
        // Set before the signal goes out, so that a release arriving while a slot still runs
        // already counts as the end of the long press. Row and hit were saved at the press.
        held_ = true;
        emit postTailActivated(holdRow_, holdHit_);
    });
}

void MessageDelegate::setEnv(LayoutEnv env)
{
    env_ = std::move(env);
    if (!env_.textCache)
        env_.textCache = makeTextLayoutCache();
    ++envRev_;
    cache_.clear();
    sizes_.clear();
}

void MessageDelegate::setBrightness(Brightness b)
{
    if (env_.brightness == b)
        return;
    env_.brightness = b;
    ++envRev_;
    cache_.clear();
    sizes_.clear();
}

// Playback and hover reach paintRow() through PaintState and are no part of the layout, so the
// caches stay. Neither setter asks for a repaint; the caller has to.
void MessageDelegate::setPlayingVoice(std::optional<QString> id) { playing_ = std::move(id); }

void MessageDelegate::setHovered(const QString& id) { hovered_ = id; }

MessageDelegate::Key MessageDelegate::keyOf(const QModelIndex& index, int width) const
{
    // Model version 2, envRev_ 1 and state revision 3 give 2 * 1000003 + 7919 + 3 = 2007928. A row
    // with no stored revision counts as 0.
    const QString id = index.data(TimelineModel::IdRole).toString();
    // Theme and view state are folded into the version part of the key.
    const quint64 version = index.data(TimelineModel::VersionRole).value<quint64>() * 1000003ULL + envRev_ * 7919ULL
                            + stateRevs_.value(id);
    return Key{id, version, width};
}

std::shared_ptr<const RowLayout> MessageDelegate::layoutFor(const QModelIndex& index, int width) const
{
    const Key key = keyOf(index, width);
    // cache_ owns a heap copy of the shared pointer and callers get their own, so a layout in use
    // survives when a later insert evicts it.
    if (auto* hit = cache_.object(key))
        return *hit;
    const auto* model = qobject_cast<const TimelineModel*>(index.model());
    const MessageRow* known = model ? model->rowAt(index.row()) : nullptr;
    const MessageRow row = known ? MessageRow() : index.data(TimelineModel::RowRole).value<MessageRow>();
    auto layout = std::make_shared<const RowLayout>(layoutRow(known ? *known : row, states_.value(key.id), width, env_));
    cache_.insert(key, new std::shared_ptr<const RowLayout>(layout));
    // Outdated keys are not removed one by one, so the table is emptied once it passes 50000
    // entries. A lost size is found again through layoutFor().
    if (sizes_.size() > 50000)
        sizes_.clear();
    sizes_.insert(key, layout->size);
    return layout;
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = option.rect.width() > 0 ? option.rect.width() : 400;
    // sizes_ can hold far more entries than the 1500 layouts of cache_, so rows scrolled far away
    // are measured without laying them out again.
    if (const auto it = sizes_.constFind(keyOf(index, width)); it != sizes_.cend())
        return *it;
    return layoutFor(index, width)->size;
}

void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto layout = layoutFor(index, option.rect.width());
    // The model's own row, not a copy of it, on every frame.
    const auto* model = qobject_cast<const TimelineModel*>(index.model());
    const MessageRow* known = model ? model->rowAt(index.row()) : nullptr;
    const MessageRow copy = known ? MessageRow() : index.data(TimelineModel::RowRole).value<MessageRow>();
    const MessageRow& row = known ? *known : copy;
    PaintState st;
    st.hovered = !hovered_.isEmpty() && hovered_ == row.id();
    st.playingVoice = playing_;
    if (hasSelection()) {
        st.selection = selectionIn(index, *layout);
        QColor c = Tg::of(env_.brightness).accent;
        c.setAlphaF(0.28f);
        st.selColor = c;
    }
    painter->save();
    painter->translate(option.rect.topLeft());
    paintRow(*painter, *layout, row, st, env_);
    painter->restore();
}

std::optional<Hit> MessageDelegate::hitAt(const QModelIndex& index, const QRect& rowRect, QPoint pos) const
{
    // The width has to be the one the row was painted at, or the zones would lie elsewhere than
    // the drawn pieces.
    const auto layout = layoutFor(index, rowRect.width());
    const MessageRow row = index.data(TimelineModel::RowRole).value<MessageRow>();
    return hitTest(*layout, row, QPointF(pos - rowRect.topLeft()));
}

std::optional<post::PostTailHit> MessageDelegate::tailHoldAt(const QModelIndex& index, const QRect& rowRect,
                                                             QPoint pos) const
{
    const auto layout = layoutFor(index, rowRect.width());
    const auto hit = hitTest(*layout, QPointF(pos - rowRect.topLeft()));
    if (!hit || hit->kind != ZoneKind::PostTail || !layout->tail)
        return std::nullopt;
    const MessageRow row = index.data(TimelineModel::RowRole).value<MessageRow>();
    if (!row.decor.postTail)
        return std::nullopt;
    // The tail has its own origin, so tailOrigin comes off as well: with the row at y 100 and the
    // tail at 60 inside it, a pos y of 175 becomes 15.
    const post::PostTailHit held =
        post::holdPostTail(row.decor.postTail->input, *layout->tail, QPointF(pos - rowRect.topLeft()) - layout->tailOrigin);
    if (held.kind == post::PostTailHit::Kind::None)
        return std::nullopt;
    return held;
}

QString MessageDelegate::chipsRowAt(const QModelIndex& index, const QRect& rowRect, QPoint pos) const
{
    const auto layout = layoutFor(index, rowRect.width());
    const auto* model = qobject_cast<const TimelineModel*>(index.model());
    const MessageRow* row = model ? model->rowAt(index.row()) : nullptr;
    if (!layout->tail || !row || !row->decor.postTail)
        return {};
    return post::latestChipsRowAt(row->decor.postTail->input, *layout->tail,
                                  QPointF(pos - rowRect.topLeft()) - layout->tailOrigin);
}

void MessageDelegate::setState(const QString& id, RowState state, const QModelIndex& index)
{
    states_.insert(id, std::move(state));
    // The new revision changes the row's key, so the next layoutFor() does not return the layout
    // made with the old state.
    stateRevs_[id] += 1;
    // An invalid index stores the state without telling the view. Otherwise the size is announced
    // too, as a revealed or opened part may change the row's height.
    if (index.isValid()) {
        emit sizeHintChanged(index);
        emit repaintRow(index);
    }
}

void MessageDelegate::setTextSelection(TextPoint anchor, TextPoint focus)
{
    selAnchor_ = std::move(anchor);
    selFocus_ = std::move(focus);
}

void MessageDelegate::clearSelection()
{
    selAnchor_ = {};
    selFocus_ = {};
}

std::optional<std::pair<std::pair<int, MessageDelegate::TextPoint>, std::pair<int, MessageDelegate::TextPoint>>>
MessageDelegate::ordered(const TimelineModel& model) const
{
    if (selAnchor_.key.isEmpty())
        return std::nullopt;
    // Points name rows by key, so rows inserted above do not shift the selection. When either row
    // is gone nothing is selected, though hasSelection() stays true.
    const int a = model.indexOf(selAnchor_.key), f = model.indexOf(selFocus_.key);
    if (a < 0 || f < 0)
        return std::nullopt;
    std::pair<int, TextPoint> first{a, selAnchor_}, second{f, selFocus_};
    const auto before = [](const std::pair<int, TextPoint>& x, const std::pair<int, TextPoint>& y) {
        // Row first, then text, then character: an anchor at (5, 0, 3) and a focus at (2, 1, 4)
        // swap, so a selection dragged upwards also reads from top to bottom.
        return std::tie(x.first, x.second.order, x.second.pos) < std::tie(y.first, y.second.order, y.second.pos);
    };
    if (before(second, first))
        std::swap(first, second);
    return std::pair{first, second};
}

QHash<int, std::pair<int, int>> MessageDelegate::selectionIn(const QModelIndex& index, const RowLayout& layout) const
{
    QHash<int, std::pair<int, int>> out;
    const auto* model = qobject_cast<const TimelineModel*>(index.model());
    const auto ends = model ? ordered(*model) : std::nullopt;
    if (!ends)
        return out;
    const auto& [start, end] = *ends;
    const int row = index.row();
    if (row < start.first || row > end.first)
        return out;
    for (int k = 0; k < layout.selectable.size(); ++k) {
        // k is the place among the selectable texts, ti the index in layout.texts that keys the
        // result. With a start at row 3, text 1, character 4 and an end at row 5, text 0,
        // character 2, row 3 gives text 1 from 4 on and any later texts, row 4 its full texts and
        // row 5 two characters. A start order of -1 takes in the row from its first text, an end
        // order of -1 takes nothing of it.
        const int ti = layout.selectable[k];
        int from = 0, to = int(layout.texts[ti].layout->text().size());
        if (row == start.first) {
            if (k < start.second.order)
                continue;
            if (k == start.second.order)
                from = start.second.pos;
        }
        if (row == end.first) {
            if (k > end.second.order)
                continue;
            if (k == end.second.order)
                to = end.second.pos;
        }
        if (to > from)
            out.insert(ti, {from, to});
    }
    return out;
}

QString MessageDelegate::selectedText(const TimelineModel& model, int width) const
{
    const auto ends = ordered(model);
    if (!ends)
        return {};
    QStringList rows;
    for (int r = ends->first.first; r <= ends->second.first; ++r) {
        const QModelIndex index = model.index(r);
        const auto layout = layoutFor(index, width);
        const auto ranges = selectionIn(index, *layout);
        QStringList parts;
        for (const int ti : layout->selectable) {
            const auto range = ranges.constFind(ti);
            if (range == ranges.cend())
                continue;
            QString text = layout->texts[ti].layout->text().mid(range->first, range->second - range->first);
            // Line breaks inside a laid out text are Unicode line separators; text that leaves the
            // view needs plain newlines.
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            parts.append(text);
        }
        if (!parts.isEmpty())
            rows.append(parts.join(QLatin1Char('\n')));
    }
    return rows.join(QLatin1Char('\n'));
}

MessageDelegate::TextPoint MessageDelegate::pointIn(const QString& key, const RowLayout& layout, QPointF at)
{
    if (const auto exact = textPositionAt(layout, at)) {
        // A text that is hit but not selectable has no order (-1) and falls through to the nearest
        // boundary.
        const int order = int(layout.selectable.indexOf(exact->first));
        if (order >= 0)
            return TextPoint{key, order, exact->second};
    }
    // The nearest boundary: the end of the last text that starts above the
    // point, or the start of the row.
    TextPoint point{key, -1, 0};
    // With texts 20 high at y 10 and 40, a point at y 35 lands after the last character of the
    // first, and one at y 5 keeps order -1. A point left of a text but at its height takes that
    // text's start.
    for (int k = 0; k < layout.selectable.size(); ++k) {
        const TextBox& box = layout.texts[layout.selectable[k]];
        if (box.pos.y() > at.y())
            break;
        point = TextPoint{key, k, int(box.layout->text().size())};
        const QRectF r(box.pos, box.size);
        if (at.y() <= r.bottom() && at.x() < r.left()) {
            point.pos = 0;
            break;
        }
    }
    return point;
}

void MessageDelegate::forget(const QString& id)
{
    states_.remove(id);
    stateRevs_.remove(id);
}

bool MessageDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        held_ = false;
        hold_.stop();
        if (const auto held = tailHoldAt(index, option.rect, me->position().toPoint())) {
            holdRow_ = index.data(TimelineModel::IdRole).toString();
            holdHit_ = *held;
            hold_.start();
        }
    } else {
        // A release before the interval ends stops the timer and counts as a tap. After it held_
        // is set, and the release is swallowed.
        hold_.stop();
        if (held_) {
            held_ = false;
            return true;
        }
    }
    const auto hit = hitAt(index, option.rect, me->position().toPoint());
    if (!hit)
        return false;
    // The hover button acts on press, everything else on release.
    const bool onPress = hit->kind == ZoneKind::HoverReact;
    // A press on a link gives true != false and is claimed without acting; its release gives false
    // != false and activates. For HoverReact it is the other way round. Bubble hits return false,
    // which leaves the event to the view.
    if ((event->type() == QEvent::MouseButtonPress) != onPress)
        return hit->kind != ZoneKind::Bubble;
    activate(*hit, layoutFor(index, option.rect.width())->kind, index, me->globalPosition().toPoint());
    return hit->kind != ZoneKind::Bubble;
}

void MessageDelegate::activate(const Hit& hit, const MessageKind* kind, const QModelIndex& index, QPoint globalPos)
{
    const MessageRow row = index.data(TimelineModel::RowRole).value<MessageRow>();
    const QString id = index.data(TimelineModel::IdRole).toString();
    // The content's own zones, and a tap on the bubble, are the kind's.
    const auto byKind = [&] {
        if (kind)
            kind->tap(KindTap{hit, row, id, index, *this});
    };
    switch (hit.kind) {
    case ZoneKind::Spoiler: {
        RowState s = states_.value(id);
        s.revealed = true;
        setState(id, s, index);
        return;
    }
    case ZoneKind::Link:
        // Only links marked botLink are put to bots::safeLink(). A refused one emits nothing, but
        // editorEvent() still reports the event as handled.
        if (hit.botLink && !bots::safeLink(hit.arg))
            return;
        emit linkActivated(hit.arg);
        return;
    case ZoneKind::Content: byKind(); return;
    case ZoneKind::Reaction: emit reactionActivated(id, hit.arg); return;
    case ZoneKind::HoverReact:
        // The zone is in the layouts of rows that are not hovered too, so a press counts only on
        // the row named by setHovered().
        if (hovered_ == id)
            emit reactRequested(id, globalPos);
        return;
    case ZoneKind::Bubble:
        if (row.message.status.value_or(0) == 3)
            emit failedTapped(id);
        else
            byKind();
        return;
    case ZoneKind::Toggle: emit pickToggled(id); return;
    case ZoneKind::Avatar: emit avatarActivated(id); return;
    case ZoneKind::SenderName: return; // answers only the secondary click
    case ZoneKind::Forward: emit forwardActivated(id); return;
    case ZoneKind::PostTail:
        // Opening a chain is row state, not a signal: layoutRow() hands state.tail to the tail's
        // layout, and setState() makes that layout be built anew.
        if (hit.tail.kind == post::PostTailHit::Kind::OpenChain) {
            // Every layer of that comment's chain from now on.
            RowState s = states_.value(id);
            s.tail.openChains.insert(hit.tail.commentID);
            setState(id, s, index);
            return;
        }
        emit postTailActivated(id, hit.tail);
        return;
    case ZoneKind::PillAction: emit serviceActionActivated(id); return;
    case ZoneKind::ServiceTap: emit serviceLineActivated(id); return;
    case ZoneKind::TrFix: emit translationFixRequested(id); return;
    case ZoneKind::TrRetry: emit translationRetryRequested(id); return;
    }
}

bool MessageDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    // The like chip is tested first because it lies inside the PostTail zone that the next check
    // looks at. Without a tip the base class gets the event.
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        QString tip;
        const auto hit = hitAt(index, option.rect, event->pos());
        if (tailHoldAt(index, option.rect, event->pos()))
            tip = t(QStringLiteral("channels.likeComment"));
        else if (hit && hit->kind == ZoneKind::PostTail && hit->tail.kind == post::PostTailHit::Kind::AddReaction)
            tip = t(QStringLiteral("channels.addReaction"));
        else if (hit && hit->kind == ZoneKind::HoverReact && hovered_ == index.data(TimelineModel::IdRole).toString())
            tip = t(QStringLiteral("channels.react"));
        else if (hit && hit->kind == ZoneKind::Content)
            tip = kindOf(index.data(TimelineModel::RowRole).value<MessageRow>()).toolTip(*hit);
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QAbstractItemDelegate::helpEvent(event, view, option, index);
}

void MessageDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    // QAbstractItemDelegate does nothing here by itself, so without this an index widget would
    // keep its old place.
    editor->setGeometry(option.rect);
}

} // namespace kesh::ui::message

#include "moc_message_delegate.cpp"
