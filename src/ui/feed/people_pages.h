#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace kesh::ui::feed {

// Adds to into a scroll area (hidden until rows arrive) over a column in the
// paper colour, 16 pixels in from the sides; returns the column's layout.
QVBoxLayout* paperColumn(QWidget* page, QVBoxLayout* into, int verticalMargin);

// The people the user follows on the square, each with a button to unfollow
// and follow again; unfollowed people stay listed until the page reopens.
class FollowingPage : public QWidget {
    Q_OBJECT
public:
    explicit FollowingPage(QWidget* parent = nullptr);
    const std::optional<QStringList>& users() const { return users_; }
    const QSet<QString>& unfollowed() const { return unfollowed_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> toggle(QString id);
    void rebuild();

    std::optional<QStringList> users_;
    QSet<QString> unfollowed_;
    QLabel* status_;
    QWidget* listHost_;
    QVBoxLayout* list_;
};

// The square notes the user saved, as a waterfall (no header: it sits in the
// saved-items page's tab).
class SavedNotesView : public QWidget {
    Q_OBJECT
public:
    explicit SavedNotesView(QWidget* parent = nullptr);
};

} // namespace kesh::ui::feed
