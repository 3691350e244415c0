#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

#include "src/ui/auth/area_code_picker.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace kesh::ui {

class PageHeader;

// A check of the page's own that failed before any request (a blank account):
// its text is shown as it is.
class AuthStateError : public std::runtime_error {
public:
    explicit AuthStateError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// Sends a one-time code; gives where it went (may be empty).
using SendCodeAction = std::function<QCoro::Task<QString>()>;

// The frame of the sign-in and account pages: an optional title bar with a
// back button, then the body centred in a vertical scroller, at most 420 wide.
class AuthScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;
    explicit AuthScaffold(const QString& title = {}, QWidget* parent = nullptr);
    // The column the page fills.
    QVBoxLayout* body() const { return body_; }
    // Puts an action at the end of the title bar (only with a title).
    void setBarAction(QWidget* action);

protected:
    // The first time the page shows, its first field takes the keyboard focus.
    void showEvent(QShowEvent* e) override;

private:
    bool focusedOnce_ = false;
    QVBoxLayout* body_ = nullptr;
    PageHeader* header_ = nullptr;
    QPointer<QWidget> barAction_;
};

// Icon, title and subtitle of a sign-in page.
class AuthHeader : public QWidget {
    Q_OBJECT
public:
    AuthHeader(const QString& title, const QString& subtitle, bool showIcon, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);

private:
    QLabel* title_;
    QLabel* subtitle_;
};

// The full-width action button; busy shows a ring instead of the label.
class PrimaryButton : public QPushButton {
    Q_OBJECT
public:
    PrimaryButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void refresh();
    QString label_;
    std::function<void()> action_;
    bool busy_ = false;
    int angle_ = 0;
    QTimer* spin_ = nullptr;
};

// Asks for a one-time code through its owner's action, then counts down a minute.
class CodeButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;
    CodeButton(SendCodeAction send, bool startCounting, QWidget* parent = nullptr);

    int secondsLeft() const { return seconds_; }
    bool sending() const { return sending_; }
    // The running countdown timer, none while idle.
    QTimer* timer() const { return timer_; }
    // One second of the countdown (the timer's tick).
    void tick();
    QCoro::Task<> click();

private:
    void countdown();
    void refresh();
    SendCodeAction send_;
    int seconds_ = 0;
    bool sending_ = false;
    QTimer* timer_ = nullptr;
};

// A one-time code field with its code button at the end.
class CodeField : public QWidget {
    Q_OBJECT
public:
    CodeField(SendCodeAction send, bool startCounting, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    CodeButton* button() const { return button_; }

private:
    QLineEdit* edit_;
    CodeButton* button_;
};

// A labelled line edit of the sign-in pages; masked fields show "•".
QLineEdit* authField(const QString& label, const QString& hint, bool masked, QWidget* parent = nullptr);
// A masked field with an eye button that shows the text in clear.
QWidget* withEye(QLineEdit* field);
// A text button of the sign-in pages.
QPushButton* authTextButton(const QString& label, const QString& name, QWidget* parent = nullptr);

} // namespace kesh::ui
