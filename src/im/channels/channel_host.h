#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/group_records.h"
#include "src/api/channels/channel_records.h"

namespace openim {
class GroupManager;
}
namespace kesh::api {
class BizApi;
}

namespace kesh::channels {

// What the channel book needs of the IM service: readiness, the own user, the
// IM SDK's group calls, the channel settings call, the preference store, the
// group-change stream and a pause.
class ChannelHost {
public:
    virtual ~ChannelHost() = default;

    virtual QCoro::Task<> untilReady() = 0;
    virtual QString myUserID() const = 0;
    virtual QCoro::Task<QList<openim::GroupInfo>> joinedGroupListPage(qint64 offset, qint64 count) = 0;
    virtual QCoro::Task<QList<openim::GroupInfo>> groupsInfo(QStringList groupIDs) = 0;
    virtual QCoro::Task<QList<openim::GroupMembersInfo>> groupMembersInfo(QString groupID, QStringList userIDs) = 0;
    virtual QCoro::Task<api::ChannelInfo> channelInfo(QString groupID) = 0;
    virtual QString loadSetting(const QString& key) const = 0;
    virtual void saveSetting(const QString& key, const QString& value) = 0;
    // Calls fn with every group id published on the group-change stream while context lives.
    virtual void listenGroupChanges(QObject* context, std::function<void(const QString& groupID)> fn) = 0;
    virtual QCoro::Task<> pause(int ms) = 0;
};

// A host over the OpenIM client's group manager and a BizApi; the rest is given
// as functions (the IM service passes its own).
class ClientChannelHost : public ChannelHost {
public:
    struct Parts {
        openim::GroupManager* groups = nullptr;
        api::BizApi* biz = nullptr;
        std::function<QString()> me;
        std::function<QCoro::Task<>()> untilReady; // none: ready at once
        std::function<QString(const QString&)> load;
        std::function<void(const QString&, const QString&)> save;
        std::function<void(QObject*, std::function<void(const QString&)>)> listen; // none: no stream
    };
    explicit ClientChannelHost(Parts parts) : p_(std::move(parts)) {}

    QCoro::Task<> untilReady() override;
    QString myUserID() const override { return p_.me ? p_.me() : QString(); }
    QCoro::Task<QList<openim::GroupInfo>> joinedGroupListPage(qint64 offset, qint64 count) override;
    QCoro::Task<QList<openim::GroupInfo>> groupsInfo(QStringList groupIDs) override;
    QCoro::Task<QList<openim::GroupMembersInfo>> groupMembersInfo(QString groupID, QStringList userIDs) override;
    QCoro::Task<api::ChannelInfo> channelInfo(QString groupID) override;
    QString loadSetting(const QString& key) const override { return p_.load ? p_.load(key) : QString(); }
    void saveSetting(const QString& key, const QString& value) override
    {
        if (p_.save)
            p_.save(key, value);
    }
    void listenGroupChanges(QObject* context, std::function<void(const QString&)> fn) override
    {
        if (p_.listen)
            p_.listen(context, std::move(fn));
    }
    QCoro::Task<> pause(int ms) override;

private:
    Parts p_;
};

} // namespace kesh::channels
