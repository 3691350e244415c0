#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <vector>

#include "src/ui/auth/auth_deps.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kesh::ui {

// A text drawn as a QR code (libqrencode), modules painted as vectors so the
// code stays sharp at any size and pixel ratio; no quiet zone of its own.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }
    // Width of the code in modules (0 when there is no code).
    int modules() const { return width_; }
    bool dark(int x, int y) const { return cells_[size_t(y) * size_t(width_) + size_t(x)] != 0; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    int width_ = 0;
    std::vector<unsigned char> cells_;
    qreal opacity_ = 1.0;
};

// The sign-in page's QR panel: asks for a one-time code, shows its link and
// polls it every two seconds until another signed-in device confirms it.
class QrLogin : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, pending, scanned, expired };
    static constexpr int kPollMs = 2000;
    static constexpr int kSide = 200;

    explicit QrLogin(AuthDeps::QrDone done, QWidget* parent = nullptr);

    State state() const { return state_; }
    QString link() const { return link_; }
    QrCodeView* code() const { return code_; }
    // The one poll timer (single shot); none before the first code.
    QTimer* pollTimer() const { return timer_; }

    // Asks for a new code (also the refresh).
    QCoro::Task<> create();
    // One poll; the timer runs it.
    QCoro::Task<> poll();

private:
    void schedule();
    void setState(State s);
    void refresh();
    bool onTop() const;

    AuthDeps::QrDone done_;
    State state_ = State::loading;
    QString link_;
    QString token_;
    QString nickname_;
    QTimer* timer_ = nullptr;
    QrCodeView* code_ = nullptr;
    QPushButton* expired_ = nullptr;
    QLabel* tip_ = nullptr;
};

// "components.qrLogin.scanned" with the nickname, or the stand-in for none.
QString qrScannedTip(const QString& nickname);

} // namespace kesh::ui
