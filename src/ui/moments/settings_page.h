#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/moments/moment_records.h"

class QCheckBox;
class QPushButton;

namespace kesh::ui::moments {

// Writes the moments settings one at a time, each change applied to the
// store's copy as it is when that write starts, so a quick second change
// never undoes the first. A refusal (the store's own included) is shown.
class SettingsWrites : public QObject {
    Q_OBJECT
public:
    using Change = std::function<kesh::api::MomentSettings(kesh::api::MomentSettings)>;
    explicit SettingsWrites(QWidget* context);
    void queue(Change change);
    bool busy() const { return running_; }

private:
    QCoro::Task<> drain();
    QWidget* context_;
    QList<Change> waiting_;
    bool running_ = false;
};

// Who does not see the user's moments, whose moments the user does not see,
// how far back others may look and whether strangers see ten posts.
class MomentsSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit MomentsSettingsPage(QWidget* parent = nullptr);

    SettingsWrites* writes() const { return writes_; }
    QCheckBox* strangerSwitch() const { return stranger_; }
    // The text of a row of people: "Not set", or the count with up to five names.
    static QString people(const QStringList& ids, const std::function<QString(const QString&)>& nameOf);

private:
    void rebuild();
    QCoro::Task<> pickHidden(bool hideFrom);
    QCoro::Task<> chooseRange();

    SettingsWrites* writes_;
    QPushButton* hideFrom_;
    QPushButton* hideThem_;
    QPushButton* range_;
    QCheckBox* stranger_;
};

} // namespace kesh::ui::moments
