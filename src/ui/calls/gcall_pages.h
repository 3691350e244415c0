#pragma once

#include <QHash>
#include <QWidget>

#include "src/ui/calls/floating_box.h"

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QToolButton;

namespace kesh::gcalls {
class GcallService;
}
namespace kesh::rtc {
class VideoRenderer;
}
namespace kesh::ui {
class Avatar;
}

namespace kesh::ui::calls {

class CallButtons;
class GcallTile;
class VideoView;

// The renderer of a stream key once it shows its stream; none before.
using GcallRendererOf = std::function<rtc::VideoRenderer*(const QString& key)>;

// The ringing page of a group call: the group, who calls, who else is asked,
// decline and accept.
class GcallIncoming : public QWidget {
    Q_OBJECT
public:
    explicit GcallIncoming(kesh::gcalls::GcallService& service, QWidget* parent = nullptr);
    void refresh();
    std::function<void(QString)> onError;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    kesh::gcalls::GcallService& service_;
    QWidget* top_;
    Avatar* avatar_;
    QLabel* name_;
    QLabel* invite_;
    QLabel* count_;
    QWidget* faces_;
    QStringList shownFaces_;
    CallButtons* buttons_;
};

// The in-call page: the title bar with the status, the grid of people (or a
// shared screen on the stage beside a column of them) and the controls.
class GcallScreen : public QWidget {
    Q_OBJECT
public:
    GcallScreen(kesh::gcalls::GcallService& service, GcallRendererOf rendererOf, QWidget* parent = nullptr);
    void refresh(qint64 nowMs);
    void tick(qint64 nowMs);
    std::function<void(QString)> onError;

    GcallTile* tile(const QString& uid) const { return tiles_.value(uid); }
    QList<GcallTile*> tiles() const { return tiles_.values(); }
    bool showsStage() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void syncTiles();
    void place();
    void placeStageLabel();
    void logFrameRates();

    kesh::gcalls::GcallService& service_;
    GcallRendererOf rendererOf_;
    QToolButton* minimize_;
    QLabel* title_;
    QLabel* status_;
    QLabel* badge_;
    VideoView* stage_;
    QLabel* stageLabel_;
    QScrollArea* scroll_;
    QWidget* grid_;
    QHash<QString, GcallTile*> tiles_;
    QStringList order_;
    CallButtons* controls_;
    QHash<QString, qint64> framesBefore_;  // frames shown by tile at the last rate logged
    qint64 framesAt_ = 0;                  // when, on the monotonic clock
    std::shared_ptr<QHash<QString, qint64>> decodedBefore_ = std::make_shared<QHash<QString, qint64>>();
};

// The small box of a minimised call: drags within the window, a tap opens the call.
class GcallMini : public FloatingBox {
    Q_OBJECT
public:
    explicit GcallMini(kesh::gcalls::GcallService& service, QWidget* parent = nullptr);
    void refresh(qint64 nowMs);
    QString line() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    kesh::gcalls::GcallService& service_;
    QLabel* line_;
};

} // namespace kesh::ui::calls
