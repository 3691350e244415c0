#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kesh::ui::contacts {

// Profile pieces owned by screen areas not built yet, set by those areas when
// they land.
struct ProfileHooks {
    // The user's moments block (asFriend: shown as to a friend). Empty: no moments block.
    std::function<QWidget*(const QString& userID, bool asFriend, QWidget* parent)> profileMoments;
    // The pair flows. Empty: the pair rows tell that the flow is not built yet.
    std::function<void(QWidget* context, const QString& userID, const QString& name)> invitePair;
    std::function<void(QWidget* context, const QString& userID)> cancelPairInvite;
    std::function<void(QWidget* context, const QString& userID, bool accept)> answerPairInvite;
    // The pair page of a peer. Empty: the registry's "pairPage" entry.
    std::function<QWidget*(const QString& userID)> pairPage;
};

ProfileHooks& profileHooks();

} // namespace kesh::ui::contacts
