#pragma once

#include "src/api/square/square_records.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace kesh::ui::square {

// The people the user hid from their square, each with a button to show them
// again; a row leaves once the server agrees.
class SquareBlocksPage : public QWidget {
    Q_OBJECT
public:
    explicit SquareBlocksPage(QWidget* parent = nullptr);
    const std::optional<QList<kesh::api::SquareBlock>>& blocks() const { return blocks_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> unblock(QString user);
    void rebuild();

    std::optional<QList<kesh::api::SquareBlock>> blocks_;
    QLabel* spinner_;
    QWidget* listHost_;
    QVBoxLayout* list_;
};

} // namespace kesh::ui::square
