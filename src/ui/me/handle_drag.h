#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace kesh::ui {

// Reorders a column of rows by their drag handles: a press on a watched handle
// picks its row, a move shows an accent line in the gap the row would land in,
// and the release reports the row's position and that gap (counted before the
// row is taken out).
class HandleDrag : public QObject {
    Q_OBJECT
public:
    using Rows = std::function<QList<QWidget*>()>;
    using Dropped = std::function<void(int from, int to)>;

    // host holds the rows; lineName names the drop line.
    HandleDrag(QWidget* host, const QString& lineName, Rows rows, Dropped dropped);

    // A handle inside one of the rows (its parent widget is the row).
    void watch(QWidget* handle);
    // The line's colour follows the theme; call when the rows are rebuilt.
    void restyle();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int gapAt(int y, const QList<QWidget*>& rows) const;

    QWidget* host_;
    QWidget* line_;
    Rows rows_;
    Dropped dropped_;
    int from_ = -1;
};

} // namespace kesh::ui
