#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

#include "src/api/pairs/pair_history.h"
#include "src/ui/us/pair_timeline.h"

class QVBoxLayout;

namespace kesh::im {
class UsLock;
}

namespace kesh::ui::us {

// The pair history requests of the signed-in account.
struct PairHistorySource {
    std::function<QCoro::Task<api::PairHistory>()> history;
    PairTimelineLoader timeline;
    std::function<QCoro::Task<>(QString id, bool hidden)> hide;
    std::function<QCoro::Task<>(QString id)> remove;
    // The best known (name, face) of a user; nothing when none was found.
    std::function<QCoro::Task<std::optional<std::pair<QString, QString>>>(QString userID)> peer;

    static PairHistorySource fromIm();
};

// True when the history may be shown: the space is not private, or the PIN
// typed was right. Checks only: the space stays locked.
QCoro::Task<bool> passUsLock(QWidget* context, im::UsLock* lock);

// Opens the history behind the PIN; it closes when the lock engages.
QCoro::Task<> openPairHistory(QWidget* context, im::UsLock* lock, PairHistorySource source = PairHistorySource::fromIm());

// Every pair I have had: the active ones, the ended ones (hidden ones apart),
// their records, and the relation-ring card.
class PairHistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit PairHistoryPage(PairHistorySource source = PairHistorySource::fromIm(), QWidget* parent = nullptr);

    const std::optional<api::PairHistory>& history() const { return history_; }
    bool showHidden() const { return showHidden_; }
    QCoro::Task<> load();
    QCoro::Task<> hide(api::PairRecord record, bool hidden);
    QCoro::Task<> remove(api::PairRecord record);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    QWidget* activeRow(const api::PairRecord& record, QWidget* parent);
    QWidget* endedRow(const api::PairRecord& record, QWidget* parent);
    QCoro::Task<> menu(api::PairRecord record, QPoint at);
    // Runs an edit request: true when it succeeded and the page still shows
    // a history; a failure is toasted.
    QCoro::Task<bool> edit(std::function<QCoro::Task<>()> request);
    void openRecord(const api::PairRecord& record, const QString& name, const QString& face);

    PairHistorySource src_;
    std::optional<api::PairHistory> history_;
    bool failed_ = false;
    bool showHidden_ = false;
    QWidget* body_ = nullptr;
};

// One pair's record: its range, its timeline and its card.
class PairRecordPage : public QWidget {
    Q_OBJECT
public:
    PairRecordPage(api::PairRecord record, QString peerName, QString peerFace, PairTimelineLoader timeline = pairTimelineOfIm(),
                   QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Sets the settings page's history hook; without a lock, the signed-in
// account's at the time of the tap.
void installPairHistory(im::UsLock* lock = nullptr);

} // namespace kesh::ui::us
