#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "src/api/moments/moment_records.h"

class QPushButton;
class QVBoxLayout;

namespace kesh::ui::moments {

// Who may see a moment: on the square, all friends, only me, only chosen
// friends or all but chosen ones; the chosen come from friend tags and single
// friends, shared by the two restricted modes. Done (enabled while the choice
// is complete) gives the choice back; leaving otherwise gives nothing.
class VisibilityPage : public QWidget {
    Q_OBJECT
public:
    explicit VisibilityPage(kesh::api::MomentVisibility start, QWidget* parent = nullptr);

    kesh::api::MomentVisibility value() const;
    QPushButton* doneButton() const { return done_; }
    // Chooses a row as a click does: the square only when the user may post
    // there, and the first time after a warning.
    QCoro::Task<> pick(QString mode);
    void toggleTag(const QString& tagID);
    void setUsers(QStringList users);

private:
    void rebuild();
    QCoro::Task<> chooseFriends();

    QString mode_;
    QStringList tags_;
    QStringList users_;
    QPushButton* done_;
    QWidget* rows_;
    QVBoxLayout* rowsLay_;
};

} // namespace kesh::ui::moments
