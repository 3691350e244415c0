#pragma once

#include "src/api/groups/group_records.h"

#include <QHash>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::api {
class BizApi;
}

namespace kesh::admins {

// Fetches a group's administrators.
using AdminsFetch = std::function<QCoro::Task<QList<api::GroupAdmin>>(QString groupID)>;
// The fetch of the signed-in session's business API.
AdminsFetch bizAdminsFetch(std::function<api::BizApi*()> biz);

// The administrators of groups, cached for the process.
class GroupAdmins : public QObject {
    Q_OBJECT
public:
    static GroupAdmins& I();
    explicit GroupAdmins(QObject* parent = nullptr);

    void setFetch(AdminsFetch fetch) { fetch_ = std::move(fetch); }

    // Loads and caches the group's list; a failure keeps the cached one. Gives
    // the cached list, [] when there is none.
    QCoro::Task<QList<api::GroupAdmin>> load(QString groupID);
    // None when the group was never loaded.
    std::optional<QList<api::GroupAdmin>> of(const QString& groupID) const;
    // 100 and above: all; below 60: none; else the listed rights, or the
    // default rights when the user is not listed.
    api::AdminRights rights(const QString& groupID, qint64 roleLevel, const QString& userID) const;
    QString title(const QString& groupID, const QString& userID) const;

Q_SIGNALS:
    void loaded(const QString& groupID);

private:
    AdminsFetch fetch_;
    QHash<QString, QList<api::GroupAdmin>> cache_;
};

} // namespace kesh::admins
