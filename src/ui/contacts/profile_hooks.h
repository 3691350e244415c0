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
    // Starts a "voice" or "video" call, giving an error text or the empty text.
    // Empty: no call rows.
    std::function<QString(const QString& userID, const QString& kind)> startCall;
    // The friend's ringtone: the row's subtitle and the page choosing it. Empty page: no ringtone row.
    std::function<QString(const QString& userID)> ringtoneLabel;
    std::function<QWidget*(const QString& userID)> ringtonePage;
    // The pair flows. Empty: the pair rows tell that the flow is not built yet.
    std::function<void(QWidget* context, const QString& userID, const QString& name)> invitePair;
    std::function<void(QWidget* context, const QString& userID)> cancelPairInvite;
    std::function<void(QWidget* context, const QString& userID, bool accept)> answerPairInvite;
    // The pair page of a peer. Empty: the registry's "pairPage" entry.
    std::function<QWidget*(const QString& userID)> pairPage;
};

ProfileHooks& profileHooks();

} // namespace kesh::ui::contacts
