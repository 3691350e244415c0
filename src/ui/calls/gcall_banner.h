#pragma once

#include <QWidget>

#include <optional>

#include "src/gcalls/gcall_records.h"

class QTimer;

namespace kesh::gcalls {
class GcallService;
}

namespace kesh::ui::calls {

// The bar over a group chat while a call runs in the group (not while this
// device is in it): how many are in it and a tap that joins; slate when my
// account holds the call on another device. Loads the group's call at once,
// on every change the service announces for the group and every 15 s.
class GcallBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 15000;

    GcallBanner(QString groupID, QString name, QString face, QWidget* parent = nullptr);
    GcallBanner(QString groupID, QString name, QString face, kesh::gcalls::GcallService& service,
                QWidget* parent = nullptr);

    void setGroup(const QString& name, const QString& face);
    // Hidden whatever the call while suppressed (the chat's search is open).
    void setSuppressed(bool suppressed);
    const std::optional<kesh::gcalls::GcallView>& call() const { return call_; }
    bool heldElsewhere() const;
    QString text() const;
    void load();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool mine() const;
    void redraw();
    void join();

    kesh::gcalls::GcallService& service_;
    QString groupID_;
    QString name_;
    QString face_;
    std::optional<kesh::gcalls::GcallView> call_;
    int loads_ = 0;
    bool suppressed_ = false;
    QTimer* poll_;
};

} // namespace kesh::ui::calls
