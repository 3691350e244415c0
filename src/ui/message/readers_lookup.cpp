/*
 * Adapts the signed-in service to the plain callbacks the readers sheet works with: one loads the
 * read list, the other looks up group members by identifier. The service is held weakly and
 * checked at each use, so a callback that outlives it throws instead of using a dead object. The
 * member lookup waits for the service first and then reduces the records to names and faces.
 */
#include "src/ui/message/readers_lookup.h"

#include <QPointer>

#include <stdexcept>

#include "openim/client/group_manager.h"
#include "openim/client/im_manager.h"
#include "src/api/messages/messages_client.h"
#include "src/im/im.h"

namespace kesh::ui::message {

QHash<QString, std::pair<QString, QString>> readerNamesOf(const QList<openim::GroupMembersInfo>& members)
{
    QHash<QString, std::pair<QString, QString>> out;
    for (const openim::GroupMembersInfo& m : members) {
        const QString id = m.userID.value_or(QString());
        if (id.isEmpty())
            continue;
        const QString nick = m.nickname.value_or(QString());
        // A member with identifier u1 and no nickname is stored as u1 with the name u1. If an
        // identifier occurs twice, the later record replaces the earlier one.
        out.insert(id, {nick.isEmpty() ? id : nick, m.faceURL.value_or(QString())});
    }
    return out;
}

namespace {

QCoro::Task<QHash<QString, std::pair<QString, QString>>> lookUpReaders(std::function<QCoro::Task<>()> untilReady,
                                                                      GroupMembersFn members, QString groupID,
                                                                      QStringList userIDs)
{
    // An empty untilReady means there is nothing to wait for.
    if (untilReady) {
        auto waiting = untilReady();
        co_await std::move(waiting);
    }
    auto asking = members(groupID, userIDs);
    const QList<openim::GroupMembersInfo> found = co_await std::move(asking);
    co_return readerNamesOf(found);
}

QCoro::Task<> readersReady(QPointer<im::Im> service)
{
    if (!service)
        throw std::runtime_error("signed out");
    auto waiting = service->untilReady();
    co_await std::move(waiting);
}

} // namespace

ReadersSheet::MemberLookup readersMemberLookup(std::function<QCoro::Task<>()> untilReady, GroupMembersFn members)
{
    // The functions are copied into the coroutine's parameters, so a running lookup survives the
    // destruction of this closure.
    return [untilReady, members](QString groupID, QStringList userIDs) {
        return lookUpReaders(untilReady, members, std::move(groupID), std::move(userIDs));
    };
}

ReadersSheet::MemberLookup readersMemberLookupOf(im::Im* im)
{
    QPointer<im::Im> service(im);
    return readersMemberLookup([service] { return readersReady(service); },
                               [service](QString groupID, QStringList userIDs) {
                                   // Checked again although readersReady has checked already: the
                                   // service can go away during that wait.
                                   if (!service)
                                       throw std::runtime_error("signed out");
                                   return service->sdk().groupManager().getGroupMembersInfo(groupID, userIDs);
                               });
}

ReadersSheet::Loader readersLoaderOf(im::Im* im)
{
    QPointer<im::Im> service(im);
    return [service](QString conversationID, qint64 seq) {
        // Throws from the call itself, before there is a task to await, so callers must keep the
        // call inside their try block, as ReadersSheet::fetch does.
        if (!service)
            throw std::runtime_error("signed out");
        return service->biz().messages().readers(std::move(conversationID), seq);
    };
}

} // namespace kesh::ui::message
