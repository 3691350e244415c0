#pragma once

#include <QStyledItemDelegate>

#include <functional>

#include "src/ui/home/tile_facts.h"

namespace kesh::ui::home {

// Paints one chat row: avatar, name and marks, time, summary and badges.
class ChatTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Inputs = std::function<TileInputs(const openim::ConversationInfo&)>;
    explicit ChatTileDelegate(Inputs inputs, QObject* parent = nullptr);

    static constexpr int kRowHeight = 76;
    static constexpr int kAvatar = 52;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Inputs inputs_;
};

} // namespace kesh::ui::home
