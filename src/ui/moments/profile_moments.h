#pragma once

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QPushButton;

namespace kesh::ui::moments {

class SettingsWrites;

// The row of a user's latest pictures (or latest text) that opens the
// user's album; the whole row is one button.
class ProfileMomentsRow : public QWidget {
    Q_OBJECT
public:
    explicit ProfileMomentsRow(QWidget* parent = nullptr);
    void show(QStringList thumbs, QString latestText);
    const QStringList& thumbs() const { return thumbs_; }
    const QString& latestText() const { return latestText_; }
    QSize sizeHint() const override { return {320, 64}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QStringList thumbs_;
    QString latestText_;
};

// The moments block of a user's profile: the latest pictures opening the
// album and, on a friend's profile, the friend's tags and the two hide
// switches (each follows the store's settings, written one at a time).
class ProfileMoments : public QWidget {
    Q_OBJECT
public:
    ProfileMoments(QString userID, bool asFriend, QWidget* parent = nullptr);

    ProfileMomentsRow* row() const { return row_; }
    QPushButton* tagsRow() const { return tags_; }
    QCheckBox* hideFromSwitch() const { return hideFrom_; }
    QCheckBox* hideThemSwitch() const { return hideThem_; }
    // The hide list with the user out of it, and at its end when on.
    static QStringList toggled(QStringList list, const QString& user, bool on);

private:
    QCoro::Task<> load();
    void refresh();

    QString userID_;
    ProfileMomentsRow* row_;
    QPushButton* tags_ = nullptr;
    QCheckBox* hideFrom_ = nullptr;
    QCheckBox* hideThem_ = nullptr;
    SettingsWrites* writes_ = nullptr;
};

} // namespace kesh::ui::moments
