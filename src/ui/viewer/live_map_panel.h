#pragma once

#include "src/api/live/live_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace kesh::ui::viewer {

// What the live map's panel shows, decided from the page's state.
struct LivePanelState {
    bool ended = false;
    std::optional<kesh::api::LiveShare> share;
    std::optional<kesh::api::LivePoint> peer;
    std::optional<kesh::api::LiveFix> mine;
    QString myID;
    QString peerName;
    bool busy = false;
    qint64 now = 0;
};

// The panel under the live map: over, waiting for an answer, or sharing with
// the peer's battery, distance and age, the view buttons and the operations.
class LiveMapPanel : public QWidget {
    Q_OBJECT
public:
    enum class Mode { over, waiting, sharing };
    static constexpr int kLowBattery = 14;

    struct Actions {
        std::function<void(const QString& op)> op;
        std::function<void()> viewMe, viewPeer, viewBoth, navigate;
    };

    explicit LiveMapPanel(Actions actions, QWidget* parent = nullptr);

    static Mode modeOf(const LivePanelState& s);
    // The sharing status line: paused peer, no position, or distance and age.
    static QString statusText(const LivePanelState& s);

    void showState(const LivePanelState& s);
    Mode mode() const { return mode_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void clear();
    QWidget* button(const QString& label, const QString& key, std::function<void()> action, bool enabled,
                    const QColor& colour, bool filled);

    Actions actions_;
    QVBoxLayout* box_;
    Mode mode_ = Mode::over;
};

} // namespace kesh::ui::viewer
