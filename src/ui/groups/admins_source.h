#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "openim/client/group_records.h"
#include "src/api/groups/group_records.h"

namespace kesh::im {
class Im;
}
namespace kesh::admins {
class GroupAdmins;
}

namespace kesh::ui::groups {

// Where the member list, the member sheet and the administrator pages read
// members and administrators and change rights: a group's IM members and the
// business API's administrator records. Holds no state of its own.
class AdminsSource {
public:
    AdminsSource(im::Im* im, admins::GroupAdmins* admins) : im_(im), admins_(admins) {}
    virtual ~AdminsSource() = default;

    static constexpr qint64 kPage = 100;

    // A channel's subscribers are never muted.
    virtual bool channel() const { return false; }
    // Fetches and caches the administrators; [] on failure.
    virtual QCoro::Task<QList<api::GroupAdmin>> admins(QString groupID);
    // One page of at most kPage members from offset; with a query, those whose
    // nickname matches it.
    virtual QCoro::Task<QList<openim::GroupMembersInfo>> members(QString groupID, QString query, qint64 offset);
    virtual QCoro::Task<QList<openim::GroupMembersInfo>> info(QString groupID, QStringList userIDs);
    // Makes userID an administrator or changes its rights and title; without
    // rights only the title is sent.
    virtual QCoro::Task<> put(QString groupID, QString userID, std::optional<api::AdminRights> rights, QString title);
    virtual QCoro::Task<> remove(QString groupID, QString userID);
    // The signed-in user.
    virtual QString me() const;

    admins::GroupAdmins* groupAdmins() const { return admins_; }
    im::Im* im() const { return im_; }

protected:
    im::Im* im_;
    admins::GroupAdmins* admins_;
};

// A channel's subscribers, from the business API, shaped as IM member records.
class ChannelMembersSource : public AdminsSource {
public:
    using AdminsSource::AdminsSource;
    bool channel() const override { return true; }
    QCoro::Task<QList<openim::GroupMembersInfo>> members(QString groupID, QString query, qint64 offset) override;
    QCoro::Task<QList<openim::GroupMembersInfo>> info(QString groupID, QStringList userIDs) override;
};

using SourcePtr = std::shared_ptr<AdminsSource>;

} // namespace kesh::ui::groups
