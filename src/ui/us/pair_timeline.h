#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/pairs/pair_history.h"

class QLabel;
class QVBoxLayout;

namespace kesh::ui::us {

// Loads the timeline of my pair with a peer.
using PairTimelineLoader = std::function<QCoro::Task<api::PairRecord>(QString peer)>;

// A section heading of the pair history.
QLabel* pairSectionTitle(const QString& text, QWidget* parent);
// A full-width stadium-shaped filled button, 48 high.
QPushButton* makeCardButton(const QString& text, const QString& key, QWidget* parent);
// An ended pair's kind: its name without emoji, in muted grey.
QLabel* greyKind(const QString& kind, QWidget* parent);
// An active pair's kind: emoji and name in the kind's tint.
QLabel* pairKindChip(const QString& kind, QWidget* parent);

// The milestones of a record on a line of dots: filled for major types,
// hollow for the others; the chat statistics under a last "today".
class PairTimelineList : public QWidget {
    Q_OBJECT
public:
    explicit PairTimelineList(const api::PairRecord& record, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QWidget*> rows_;
    QList<bool> major_;
};

// The timeline of an active pair with its card button; it loads the pair's
// timeline once and shows nothing while there are no milestones.
class PairTimelineSection : public QWidget {
    Q_OBJECT
public:
    PairTimelineSection(QString peer, QString peerName, QString peerFace, std::optional<api::PairRecord> record,
                        PairTimelineLoader loader, QWidget* parent = nullptr);

    const std::optional<api::PairRecord>& record() const { return record_; }
    bool loaded() const { return loaded_; }

private:
    void rebuild();
    QCoro::Task<> load(PairTimelineLoader loader);

    QString peer_;
    QString peerName_;
    QString peerFace_;
    std::optional<api::PairRecord> record_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    bool loaded_ = false;
};

// The timeline loader of the signed-in account.
PairTimelineLoader pairTimelineOfIm();

} // namespace kesh::ui::us
