#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/groups/group_records.h"

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

// The invite token in pasted text: the run after "/join/" anywhere in it, or
// the whole text when it is one run; a run is 8 or more of A-Z a-z 0-9 _ -.
std::optional<QString> inviteToken(const QString& text);

struct JoinDeps {
    std::function<QCoro::Task<api::InviteInfo>(QString token)> getInvite;
    std::function<QCoro::Task<QJsonObject>(QString token)> join;
    std::function<QCoro::Task<>(QWidget* context, QString groupID)> openChat;

    static JoinDeps fromIm(im::Im* im);
};

// Shows what the token's group is, then joins it or applies to it.
QCoro::Task<> joinByToken(QWidget* context, QString token, JoinDeps deps);
// Asks for a pasted link or token, then joins by it.
QCoro::Task<> joinByLinkPrompt(QWidget* context, JoinDeps deps);

} // namespace kesh::ui::groups
