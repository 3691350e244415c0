#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace kesh::ui::message {

enum class PeerLink { none, sent, received, friend_, blocked };

struct PeerRelation {
    PeerLink link = PeerLink::none;
    bool hidden = false;
    bool friendsOnly = false;
    bool operator==(const PeerRelation&) const = default;
};

// The banner's text key and optional action key; none for no banner.
struct StrangerBar {
    QString textKey;
    std::optional<QString> actionKey;
    bool operator==(const StrangerBar&) const = default;
};
std::optional<StrangerBar> strangerBarOf(const PeerRelation& relation);

// The strip under a chat's title with a person who is no friend: where the
// two stand and the one action that fits. The chat page works the relation
// out and runs the action.
class StrangerBanner : public QWidget {
    Q_OBJECT
public:
    explicit StrangerBanner(QWidget* parent = nullptr);

    void setRelation(std::optional<PeerRelation> relation);
    void setBusy(bool busy);
    QString text() const;
    QPushButton* actionButton() const { return action_; }

signals:
    void actionRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<PeerRelation> relation_;
    QLabel* label_;
    QPushButton* action_;
};

} // namespace kesh::ui::message
