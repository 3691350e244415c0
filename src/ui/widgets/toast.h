#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace kesh::ui {

class OverlayLayer;

// How long a toast with this text stays: 2 s plus 40 ms per UTF-16 code unit,
// counting at most 75 units.
int toastDurationMs(const QString& text);

// The bubble of the one toast on screen; clicks pass through it.
class ToastBubble : public QWidget {
    Q_OBJECT
public:
    explicit ToastBubble(const QString& text, QWidget* parent = nullptr);
    QString text() const;
    // The one-shot removal timer.
    QTimer* timer() const { return timer_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLabel* label_;
    QTimer* timer_;
};

// Shows text on the top overlay of the window holding context; nothing when
// there is none.
void toast(QWidget* context, const QString& text);
// Shows text on the given overlay, replacing the toast shown anywhere at once.
void toastOn(OverlayLayer* overlay, const QString& text);
// The toast now shown, if any.
ToastBubble* currentToast();

} // namespace kesh::ui
