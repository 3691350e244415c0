#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/group_records.h"

class QScrollArea;

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

struct ApplicationsDeps {
    // Every application addressed to me.
    std::function<QCoro::Task<QList<openim::GroupApplicationInfo>>()> list;
    std::function<QCoro::Task<>(QString groupID, QString userID, bool accept)> answer;

    static ApplicationsDeps fromIm(im::Im* im);
};

// The requests to join one group; an administrator accepts or refuses each.
class GroupApplicationsPage : public QWidget {
    Q_OBJECT
public:
    GroupApplicationsPage(QString groupID, ApplicationsDeps deps, QWidget* parent = nullptr);

private:
    QCoro::Task<> load();
    QCoro::Task<> answer(QString userID, bool accept);
    void rebuild();

    QString groupID_;
    ApplicationsDeps deps_;
    QList<openim::GroupApplicationInfo> applications_;
    bool loaded_ = false;
    QWidget* body_ = nullptr;
};

} // namespace kesh::ui::groups
