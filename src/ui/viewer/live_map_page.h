#pragma once

#include "src/api/live/live_records.h"
#include "src/ui/viewer/live_map_panel.h"
#include "src/theme/tg.h"
#include "src/ui/map/map_settings.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh::im {
class LiveShares;
class LiveReporter;
} // namespace kesh::im

namespace kesh::map {
class MapView;
struct GeoPoint;
} // namespace kesh::map

namespace kesh::ui::viewer {

// What the live map uses of the services; fromIm() takes them from the IM service.
struct LiveMapDeps {
    std::function<QCoro::Task<kesh::api::LiveShareDetail>(QString shareID)> liveShare;
    std::function<QCoro::Task<>(QString shareID, QString op)> liveOp;
    kesh::im::LiveShares* shares = nullptr;
    kesh::im::LiveReporter* reporter = nullptr;
    QString myID, myName, myFace;
    // Opens a link in an external application; false when nothing opened it.
    std::function<bool(const QUrl&)> openUrl;
    std::function<qint64()> now;
    kesh::map::MapSettings map = kesh::map::MapSettings::defaults();

    static LiveMapDeps fromIm();
};

// One live location share on a map: both people's last positions, the state
// of the share and what it allows now. Polls the share every 5 seconds until
// it is over; keeps the reporter's fast reading on while open.
class LiveMapPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 5000;
    static constexpr double kFitMargin = 80;
    static constexpr double kFitMaxZoom = 17;

    LiveMapPage(QString shareID, QString peerID, QString peerName, std::optional<QString> peerFace,
                QWidget* parent = nullptr);
    LiveMapPage(QString shareID, QString peerID, QString peerName, std::optional<QString> peerFace, LiveMapDeps deps,
                QWidget* parent = nullptr);
    ~LiveMapPage() override;

    kesh::map::MapView* map() const { return map_; }
    LiveMapPanel* panel() const { return panel_; }
    const QTimer& pollTimer() const { return poll_; }
    bool ended() const { return ended_; }
    bool busy() const { return busy_; }
    bool fitted() const { return fitted_; }
    std::optional<kesh::api::LiveShare> share() const;
    LivePanelState panelState() const;

    QCoro::Task<> load();
    // A share operation ("accept", "decline", "cancel", "pause", "resume", "stop").
    QCoro::Task<> op(QString word);
    void viewMe();
    void viewPeer();
    void viewBoth();
    void navigate();

    // The marker picture of a person: the avatar in a white ring with a soft
    // shadow; paused: greyed, faded and labelled.
    static QPixmap markerPicture(const QString& userID, const QString& name, const QImage& face, bool paused,
                                 QSize size, qreal dpr, Brightness brightness);

signals:
    // An answer to a share request was applied (or a 404 ended the share).
    void loaded();

private:
    void rebuild();
    void autoFit();
    void view(std::optional<kesh::map::GeoPoint> point);
    std::optional<kesh::map::GeoPoint> mine() const;
    std::optional<kesh::map::GeoPoint> theirs() const;

    QString shareID_, peerID_, peerName_;
    std::optional<QString> peerFace_;
    LiveMapDeps deps_;
    QPointer<kesh::im::LiveShares> shares_;
    QPointer<kesh::im::LiveReporter> reporter_;
    kesh::map::MapView* map_ = nullptr;
    LiveMapPanel* panel_ = nullptr;
    QTimer poll_;
    std::optional<kesh::api::LiveShareDetail> detail_;
    bool ended_ = false;
    bool ready_ = false;
    bool fitted_ = false;
    bool busy_ = false;
};

} // namespace kesh::ui::viewer
