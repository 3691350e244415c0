#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "src/ui/groups/group_info_page.h"

namespace kesh::ui::groups {

// The peer of a one-to-one conversation ("si_" and the two users sorted),
// empty when the identifier is not one of me.
QString peerOf(const QString& conversationID, const QString& me);

// What a chat's information action opens: a group's information page (a
// channel's for a channel), or the peer's profile for a one-to-one chat.
// makeDeps is asked at every opening.
std::function<void(QWidget* chatPage, QString conversationID)> chatInfoOpener(std::function<GroupInfoDeps()> makeDeps);

} // namespace kesh::ui::groups
