#pragma once

#include <QStyledItemDelegate>

#include <QRectF>

#include <functional>

#include "src/ui/home/tile_facts.h"

namespace kesh::ui::home {

// Where the parts of a row's first line sit; painting and hit-testing share it.
enum class TileMark { none, kind, name, couple, live, streak, muted, delivery, time };
struct TileLine {
    TileMark mark;
    QRectF box;
};
QList<TileLine> tileFirstLine(const TileFacts& facts, const QRectF& row, const QFont& base);

// Paints one chat row: avatar, name and marks, time, summary and badges.
class ChatTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Inputs = std::function<TileInputs(const openim::ConversationInfo&)>;
    explicit ChatTileDelegate(Inputs inputs, QObject* parent = nullptr);

    static constexpr int kRowHeight = 76;
    static constexpr int kAvatar = 52;
    static constexpr int kSelectedMarkWidth = 3;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The mark of the first line under a point of the row (none: no mark).
    TileMark markAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;
    // The accessible label of a mark ("couple.heart", "live.sharingNow"), empty for none.
    static QString markLabel(TileMark mark);
    // What a screen reader hears of a row after its name: the marks of the
    // first line, the summary and the time.
    static QString spokenText(const TileFacts& facts);

protected:
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    Inputs inputs_;
};

} // namespace kesh::ui::home
