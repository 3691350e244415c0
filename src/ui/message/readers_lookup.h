#pragma once

#include <QHash>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

#include "openim/client/group_records.h"
#include "src/ui/message/readers_sheet.h"

namespace kesh::im {
class Im;
}

namespace kesh::ui::message {

// Display name and face by user identifier from a group's member records:
// members without an identifier are left out, a missing nickname is the
// identifier itself.
QHash<QString, std::pair<QString, QString>> readerNamesOf(const QList<openim::GroupMembersInfo>& members);

// The read list's member look-up: once ready, the group manager's member
// information of the asked identifiers.
using GroupMembersFn = std::function<QCoro::Task<QList<openim::GroupMembersInfo>>(QString groupID, QStringList userIDs)>;
ReadersSheet::MemberLookup readersMemberLookup(std::function<QCoro::Task<>()> untilReady, GroupMembersFn members);
ReadersSheet::MemberLookup readersMemberLookupOf(im::Im* im);
// The read list's loader over the business API of im.
ReadersSheet::Loader readersLoaderOf(im::Im* im);

} // namespace kesh::ui::message
