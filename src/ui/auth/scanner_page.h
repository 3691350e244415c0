#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "src/ui/auth/scanner_page_camera.h"

class QLabel;
class QPushButton;

namespace kesh::ui {

// What the scanner page uses besides its widgets; empty members take the
// defaults (system camera, file dialog, no router, a plain confirmation page).
struct ScanPageDeps {
    std::function<std::unique_ptr<ScanCamera>()> camera;
    // One picture chosen by the user; empty when cancelled.
    std::function<QCoro::Task<QString>(QWidget* context)> pickPicture;
    // The link router: true when text was one of the application's links.
    std::function<QCoro::Task<bool>(QWidget* context, QString text)> openLink;
    // The confirmation page of a QR sign-in code.
    std::function<QWidget*(QString id)> confirmPage;
};

// Draws the newest camera frame scaled to cover, black until there is one.
class ScanCameraView : public QWidget {
    Q_OBJECT
public:
    explicit ScanCameraView(QWidget* parent = nullptr);
    void setFrame(const QVideoFrame& frame);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QVideoFrame frame_;
};

// Reads QR codes with the camera or from a picked picture: a sign-in code
// opens its confirmation in place of this page, other links go to the router,
// anything else is refused on the page and scanning goes on.
class ScanPage : public QWidget {
    Q_OBJECT
public:
    explicit ScanPage(ScanPageDeps deps = {}, QWidget* parent = nullptr);
    ~ScanPage() override;

    ScanCamera* camera() const { return camera_.get(); }
    bool handled() const { return handled_; }
    // The line under the aiming frame.
    QString hint() const;

    // Runs the picture path.
    QCoro::Task<> pickPicture();
    // Deals with one scanned text; further texts are ignored meanwhile.
    QCoro::Task<> handle(QString text);

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void takeFrame(const QVideoFrame& frame);
    QCoro::Task<> readFrame(QImage image);
    void cameraStateChanged(ScanCamera::State state);
    void placeChildren();

    ScanPageDeps deps_;
    std::unique_ptr<ScanCamera> camera_;
    bool handled_ = false;
    bool reading_ = false;
    bool started_ = false;
    QString message_;
    ScanCameraView* view_ = nullptr;
    QLabel* denied_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* aim_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace kesh::ui
