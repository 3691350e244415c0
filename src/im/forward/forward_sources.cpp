/*
 * Binds the three lookups of ForwardNames to the session's managers and business API. Each lookup
 * is a coroutine that gets its manager through need and asks about one id; the two name lookups
 * accept only a record that carries this id and otherwise give none.
 */
#include "src/im/forward/forward_sources.h"

#include "openim/client/group_manager.h"
#include "openim/client/user_manager.h"
#include "src/api/users/users_client.h"

#include <stdexcept>

namespace kesh::forward {

namespace {

// The getter is called anew for each request, so no pointer is kept from one request to the next.
// The throw happens inside a coroutine and surfaces where its task is awaited.
template <typename T>
T& need(const std::function<T*()>& get)
{
    T* p = get ? get() : nullptr;
    if (!p)
        throw std::runtime_error("signed out");
    return *p;
}

QCoro::Task<std::optional<QString>> channelName(SourceAccess access, QString groupID)
{
    const QStringList ids{groupID};
    auto task = need(access.groups).getGroupsInfo(ids);
    const QList<openim::GroupInfo> found = co_await std::move(task);
    for (const openim::GroupInfo& g : found)
        if (g.groupID.value_or(QString()) == groupID)
            co_return g.groupName;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> userName(SourceAccess access, QString userID)
{
    const QStringList ids{userID};
    auto task = need(access.users).getUsersInfo(ids);
    const QList<openim::UserInfo> found = co_await std::move(task);
    for (const openim::UserInfo& u : found)
        if (u.userID.value_or(QString()) == userID)
            co_return u.nickname;
    co_return std::nullopt;
}

QCoro::Task<bool> nameShown(SourceAccess access, QString userID)
{
    auto task = need(access.biz).users().forwardNameShown(userID);
    co_return co_await std::move(task);
}

} // namespace

ForwardNames::Sources trustedSources(SourceAccess access)
{
    ForwardNames::Sources s;
    // The lambdas are not coroutines themselves: they pass on a copy of access, so a running
    // lookup does not depend on their captures.
    s.channelName = [access](QString id) { return channelName(access, std::move(id)); };
    s.userName = [access](QString id) { return userName(access, std::move(id)); };
    s.nameShown = [access](QString id) { return nameShown(access, std::move(id)); };
    return s;
}

} // namespace kesh::forward
