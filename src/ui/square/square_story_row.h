#pragma once

#include "src/api/square/square_records.h"
#include "src/feed/story_row.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

namespace kesh::ui::square {

// The story rings above the friends' notes: the own cell (its ring with own
// stories, a plus badge; opens the own stories or starts one), then friends
// and followed people from the story store and public square people, each
// once. A public cell opens the viewer on the public people only, paging
// each person's square stories as the viewer reaches them.
class SquareStoryRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 70;
    static constexpr int kRowHeight = 96;

    explicit SquareStoryRow(QWidget* parent = nullptr);

    // Reloads the public people (limit 30); a failure keeps the previous ones.
    QCoro::Task<> loadPublic();
    // The entries after the own cell, in row order.
    const QList<kesh::feed::RowEntry<kesh::api::Story>>& entries() const { return entries_; }
    // The cell rectangle: -1 the own cell, 0.. an entry.
    QRect cellRect(int slot) const;
    std::optional<int> cellAt(QPoint pos) const;
    // Opens entry i in the story viewer.
    void open(int i);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void refresh();

    QList<kesh::api::SquareItem> public_;
    QList<kesh::feed::RowEntry<kesh::api::Story>> entries_;
    QLabel* empty_;
    int scroll_ = 0;
    std::optional<int> pressed_;
};

} // namespace kesh::ui::square
