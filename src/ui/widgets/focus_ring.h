#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace kesh::ui {

class FocusRingMark;

// Draws a 2 px accent ring, rounded, around the widget that holds the keyboard
// focus, on every kind of control, while the user works with the keyboard: a
// key press shows it, a mouse press hides it (a click already shows where the
// focus went). A widget opts out with the property "focusRing" set to false
// (it marks its own focus).
class FocusRing : public QObject {
public:
    // The one ring of the application, installed on first call.
    static FocusRing& install();

    // The widget the ring is drawn around now, or nothing while it is hidden.
    QWidget* target() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusRing();
    void follow(QWidget* w);
    void place();
    void hide();

    bool keyboard_ = false;
    QPointer<QWidget> target_;
    QPointer<FocusRingMark> mark_;
};

} // namespace kesh::ui
