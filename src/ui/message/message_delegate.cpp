#include "src/ui/message/message_delegate.h"

#include <QMouseEvent>
#include <QPainter>

#include "src/im/bots/bot_layout.h"
#include "src/ui/message/timeline_model.h"

namespace kesh::ui::message {

MessageDelegate::MessageDelegate(QObject* parent) : QAbstractItemDelegate(parent) {}

void MessageDelegate::setEnv(LayoutEnv env)
{
    env_ = std::move(env);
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

void MessageDelegate::setPlayingVoice(std::optional<QString> id) { playing_ = std::move(id); }

void MessageDelegate::setHovered(const QString& id) { hovered_ = id; }

MessageDelegate::Key MessageDelegate::keyOf(const QModelIndex& index, int width) const
{
    const QString id = index.data(TimelineModel::IdRole).toString();
    // Theme and view state are folded into the version part of the key.
    const quint64 version = index.data(TimelineModel::VersionRole).value<quint64>() * 1000003ULL + envRev_ * 7919ULL
                            + stateRevs_.value(id);
    return Key{id, version, width};
}

std::shared_ptr<const RowLayout> MessageDelegate::layoutFor(const QModelIndex& index, int width) const
{
    const Key key = keyOf(index, width);
    if (auto* hit = cache_.object(key))
        return *hit;
    const MessageRow row = index.data(TimelineModel::RowRole).value<MessageRow>();
    auto layout = std::make_shared<const RowLayout>(layoutRow(row, states_.value(key.id), width, env_));
    cache_.insert(key, new std::shared_ptr<const RowLayout>(layout));
    if (sizes_.size() > 50000)
        sizes_.clear();
    sizes_.insert(key, layout->size);
    return layout;
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = option.rect.width() > 0 ? option.rect.width() : 400;
    if (const auto it = sizes_.constFind(keyOf(index, width)); it != sizes_.cend())
        return *it;
    return layoutFor(index, width)->size;
}

void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto layout = layoutFor(index, option.rect.width());
    const MessageRow row = index.data(TimelineModel::RowRole).value<MessageRow>();
    PaintState st;
    st.hovered = !hovered_.isEmpty() && hovered_ == row.id();
    st.playingVoice = playing_;
    if (!selId_.isEmpty() && selId_ == row.id()) {
        st.selText = selText_;
        st.selStart = std::min(selAnchor_, selPos_);
        st.selEnd = std::max(selAnchor_, selPos_);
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
    const auto layout = layoutFor(index, rowRect.width());
    return hitTest(*layout, QPointF(pos - rowRect.topLeft()));
}

void MessageDelegate::setState(const QString& id, RowState state, const QModelIndex& index)
{
    states_.insert(id, std::move(state));
    stateRevs_[id] += 1;
    if (index.isValid()) {
        emit sizeHintChanged(index);
        emit repaintRow(index);
    }
}

void MessageDelegate::setSelection(const QString& id, int text, int anchor, int position)
{
    selId_ = id;
    selText_ = text;
    selAnchor_ = anchor;
    selPos_ = position;
}

void MessageDelegate::clearSelection()
{
    selId_.clear();
    selText_ = -1;
}

QString MessageDelegate::selectedText(const QModelIndex& index, int width) const
{
    if (selId_.isEmpty() || index.data(TimelineModel::IdRole).toString() != selId_)
        return {};
    const auto layout = layoutFor(index, width);
    if (selText_ < 0 || selText_ >= layout->texts.size())
        return {};
    QString text = layout->texts[selText_].layout->text();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    const int a = std::min(selAnchor_, selPos_), b = std::max(selAnchor_, selPos_);
    return text.mid(a, b - a);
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
    const auto hit = hitAt(index, option.rect, me->position().toPoint());
    if (!hit)
        return false;
    // The hover button acts on press, everything else on release.
    const bool onPress = hit->kind == ZoneKind::HoverReact;
    if ((event->type() == QEvent::MouseButtonPress) != onPress)
        return hit->kind != ZoneKind::Bubble;
    activate(*hit, index, me->globalPosition().toPoint());
    return hit->kind != ZoneKind::Bubble;
}

void MessageDelegate::activate(const Hit& hit, const QModelIndex& index, QPoint globalPos)
{
    const MessageRow row = index.data(TimelineModel::RowRole).value<MessageRow>();
    const QString id = index.data(TimelineModel::IdRole).toString();
    switch (hit.kind) {
    case ZoneKind::Spoiler: {
        RowState s = states_.value(id);
        s.revealed = true;
        setState(id, s, index);
        return;
    }
    case ZoneKind::Link:
        if (hit.botLink && !bots::safeLink(hit.arg))
            return;
        emit linkActivated(hit.arg);
        return;
    case ZoneKind::ExpandQuote: {
        RowState s = states_.value(id);
        if (!s.expanded.remove(hit.offset))
            s.expanded.insert(hit.offset);
        setState(id, s, index);
        return;
    }
    case ZoneKind::BotButton: {
        if (!row.bot)
            return;
        const QStringList rc = hit.arg.split(QLatin1Char(':'));
        const int r = rc.value(0).toInt(), c = rc.value(1).toInt();
        if (r >= row.bot->keyboard.size() || c >= row.bot->keyboard[r].size())
            return;
        const bots::BotButton& b = row.bot->keyboard[r][c];
        if (b.isUrl()) {
            if (bots::safeLink(b.url))
                emit linkActivated(b.url);
            return;
        }
        if (states_.value(id).pending.contains(hit.arg))
            return;
        emit botButtonPressed(id, r, c);
        return;
    }
    case ZoneKind::Quote: emit quoteActivated(hit.arg); return;
    case ZoneKind::BotQuote:
        if (!hit.arg.isEmpty())
            emit quoteActivated(hit.arg);
        return;
    case ZoneKind::Media: emit mediaActivated(id); return;
    case ZoneKind::Voice: emit voiceActivated(id); return;
    case ZoneKind::File:
        if (!states_.value(id).download)
            emit fileActivated(id);
        return;
    case ZoneKind::Card: emit cardActivated(hit.arg); return;
    case ZoneKind::Location: emit locationActivated(id); return;
    case ZoneKind::Article: emit articleActivated(hit.arg); return;
    case ZoneKind::Reaction: emit reactionActivated(id, hit.arg); return;
    case ZoneKind::HoverReact:
        if (hovered_ == id)
            emit reactRequested(id, globalPos);
        return;
    case ZoneKind::CodeCopy: return; // copied by a secondary click
    case ZoneKind::Bubble: return;
    }
}

} // namespace kesh::ui::message
