#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/user_records.h"
#include "src/api/users/user_records.h"
#include "src/ui/message/stranger_banner.h"

namespace kesh {
class ObservableSignal;
}
namespace kesh::im {
class Im;
}

namespace kesh::ui::message {

// What working out and changing a relation calls: the IM client's friendship
// manager, the business API's direct-message rule and the request prompt.
struct RelationCalls {
    std::function<QCoro::Task<>()> untilReady;
    std::function<QCoro::Task<QList<openim::FriendshipInfo>>(QStringList userIDs)> checkFriend;
    std::function<QCoro::Task<QList<openim::BlacklistInfo>>()> blacklist;
    std::function<QCoro::Task<QList<openim::FriendApplicationInfo>>()> sentApplications;
    std::function<QCoro::Task<QList<openim::FriendApplicationInfo>>()> receivedApplications;
    std::function<QCoro::Task<api::DmRule>(QString userID)> dmRule;
    std::function<QCoro::Task<>(QString userID)> accept;
    std::function<QCoro::Task<>(QString userID, QString message)> apply;
    // The request message (possibly empty), none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> askMessage;

    static RelationCalls ofIm(im::Im* im);
};

// Where the signed-in user stands towards userID; fails when the IM client
// calls fail. A failed rule fetch counts as both flags false.
QCoro::Task<PeerRelation> loadPeerRelation(QString userID, RelationCalls calls);

// Feeds a stranger banner: loads the relation at the start, on every change
// of the contacts and on every return to the foreground, and runs the
// banner's action. The latest load or direct setting wins.
class StrangerBannerDriver : public QObject {
    Q_OBJECT
public:
    using OnRelation = std::function<void(const PeerRelation&)>;
    StrangerBannerDriver(StrangerBanner* banner, QString peer, RelationCalls calls, OnRelation onRelation,
                         ObservableSignal* contactsTick = nullptr, QObject* parent = nullptr);

    QCoro::Task<> reload();
    QCoro::Task<> act();
    bool busy() const { return busy_; }
    // Off: the banner shows what the page decides, from the relations reported.
    void setShowsRelation(bool shows) { showsRelation_ = shows; }

private:
    bool shown() const;
    void apply(const PeerRelation& relation);
    QCoro::Task<> run(QCoro::Task<> action, QString successText, std::optional<PeerRelation> then);

    QPointer<StrangerBanner> banner_;
    QString peer_;
    RelationCalls calls_;
    OnRelation onRelation_;
    std::optional<PeerRelation> relation_;
    bool busy_ = false;
    bool showsRelation_ = true;
    quint64 generation_ = 0;
};

} // namespace kesh::ui::message
