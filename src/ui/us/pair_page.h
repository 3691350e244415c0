#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/us/pair_flows.h"
#include "src/ui/us/pair_timeline.h"

namespace kesh::im {
class UsLock;
}

namespace kesh::ui::us {

// The pair page's view of the signed-in user and the peer.
struct PairPeople {
    std::function<QString()> me;
    std::function<QString()> myName;
    std::function<QString()> myFace;
    // The peer's (name, face); nothing when no name could be found.
    std::function<QCoro::Task<std::optional<std::pair<QString, QString>>>(QString userID)> peer;
    std::function<QDateTime()> now;
    PairTimelineLoader timeline;
    // The distance row for a peer (none: no row).
    std::function<QWidget*(QString userID)> distance;
    // The couple space is private (its lock on and locked or hidden).
    std::function<bool()> privateSpace;
    // The space's lock: once the page has shown the timeline, the lock
    // engaging closes it, wherever it was opened (none: it stays).
    im::UsLock* lock = nullptr;

    static PairPeople fromIm();
};

// The page of my pair with one peer: days together, the pending change, kind,
// start day, the public switch and the end of the pair. It leaves once the
// pair is gone.
class PairPage : public QWidget {
    Q_OBJECT
public:
    PairPage(QString userID, PairActions actions = PairActions::fromIm(), PairPeople people = PairPeople::fromIm(),
             QWidget* parent = nullptr);

    const QString& userID() const { return userID_; }
    bool busy() const { return busy_; }
    bool left() const { return left_; }
    // Opened from the couple space itself: the timeline shows even while the
    // space is private.
    void setOpenedInSpace(bool inSpace);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void leave();
    QString peerName() const;
    QCoro::Task<bool> run(std::function<QCoro::Task<>()> action, QString ok = {});
    QCoro::Task<> endPair();
    QCoro::Task<> changeKind();
    QCoro::Task<> changeSince();
    QCoro::Task<> propose(QString kind, QString since);
    QCoro::Task<> setPublic(bool on);
    QCoro::Task<> loadPeer();

    QString userID_;
    PairActions actions_;
    PairPeople people_;
    QString peerName_;
    QString peerFace_;
    bool busy_ = false;
    bool left_ = false;
    bool hadPair_ = false;
    bool inSpace_ = false;
    bool shownPrivate_ = false;
    QWidget* body_ = nullptr;
    QPointer<PairTimelineSection> timeline_;
    QPointer<QWidget> distance_;
    QString timelineKey_;
};

void installPairPage();

} // namespace kesh::ui::us
