#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace kesh::notes {
class NoteImageJobs;
}

namespace kesh::ui::notes {

// The bar under the editor that shows the pictures and videos being
// uploaded: a count, then one tile per job with its progress, a retry button
// when it failed, and a button that discards it.
class NoteImageStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 78;
    static constexpr int kTile = 62;

    explicit NoteImageStrip(kesh::notes::NoteImageJobs* jobs, QWidget* parent = nullptr);

    QLabel* summary() const { return summary_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<kesh::notes::NoteImageJobs> jobs_;
    QLabel* summary_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QHash<int, QWidget*> tiles_;
};

// What covers the editor while files are dragged over it.
class NoteDropHint : public QWidget {
public:
    explicit NoteDropHint(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kesh::ui::notes
