/*
 * Fetches the administrators of groups through a replaceable function, caches the lists by group
 * ID and answers questions about rights and titles from that cache. load is the one method that
 * fetches; of, rights and title are synchronous and see only what an earlier load stored. setFetch
 * has to come before load, which otherwise just returns the cached list.
 */
#include "src/im/admins/group_admins.h"

#include "src/api/groups/groups_client.h"

#include <QLoggingCategory>
#include <QPointer>

namespace kesh::admins {
namespace {

Q_LOGGING_CATEGORY(lcAdmins, "kesh.admins")

QCoro::Task<QList<api::GroupAdmin>> fetchFrom(std::function<api::BizApi*()> biz, QString groupID)
{
    // The API is looked up on each fetch and not when the function is built, so a fetch uses the
    // session current at that time. The exception for a missing one ends in load's catch block.
    api::BizApi* b = biz ? biz() : nullptr;
    if (!b)
        throw std::runtime_error("signed out");
    auto task = b->groups().getGroupAdmins(groupID);
    co_return co_await std::move(task);
}

} // namespace

AdminsFetch bizAdminsFetch(std::function<api::BizApi*()> biz)
{
    return [biz = std::move(biz)](QString groupID) { return fetchFrom(biz, std::move(groupID)); };
}

GroupAdmins& GroupAdmins::I()
{
    // The instance is never deleted, so its destructor does not run at process exit.
    static GroupAdmins* instance = new GroupAdmins();
    return *instance;
}

GroupAdmins::GroupAdmins(QObject* parent) : QObject(parent) {}

QCoro::Task<QList<api::GroupAdmin>> GroupAdmins::load(QString groupID)
{
    // The object may be destroyed while the fetch is awaited, or by a slot of loaded, so members
    // are reached through this guard afterwards.
    QPointer<GroupAdmins> self(this);
    if (fetch_) {
        try {
            auto task = fetch_(groupID);
            const QList<api::GroupAdmin> admins = co_await std::move(task);
            if (self) {
                // The cache is filled before the signal, so a slot that calls of or rights already
                // gets the new list.
                self->cache_.insert(groupID, admins);
                Q_EMIT self->loaded(groupID);
            }
        } catch (const std::exception& e) {
            qCInfo(lcAdmins) << "loading administrators failed:" << e.what();
        }
    }
    if (!self)
        co_return QList<api::GroupAdmin>{};
    co_return self->cache_.value(groupID);
}

std::optional<QList<api::GroupAdmin>> GroupAdmins::of(const QString& groupID) const
{
    const auto it = cache_.constFind(groupID);
    if (it == cache_.constEnd())
        return std::nullopt;
    return *it;
}

// The role level decides first: 100 gives full rights and 59 none, whatever the cache holds. A
// level of 60 to 99 takes the listed rights; the defaults serve both an unlisted user and a group
// not loaded yet.
api::AdminRights GroupAdmins::rights(const QString& groupID, qint64 roleLevel, const QString& userID) const
{
    if (roleLevel >= 100)
        return api::AdminRights::all();
    if (roleLevel < 60)
        return api::AdminRights::none();
    const auto it = cache_.constFind(groupID);
    if (it != cache_.constEnd()) {
        for (const api::GroupAdmin& a : *it) {
            if (a.userID == userID)
                return a.rights;
        }
    }
    return api::AdminRights::defaults();
}

// An empty title can mean that the group was not loaded, that the user is not listed or that the
// listed title is empty.
QString GroupAdmins::title(const QString& groupID, const QString& userID) const
{
    const auto it = cache_.constFind(groupID);
    if (it == cache_.constEnd())
        return {};
    for (const api::GroupAdmin& a : *it) {
        if (a.userID == userID)
            return a.title;
    }
    return {};
}

} // namespace kesh::admins

#include "moc_group_admins.cpp"
