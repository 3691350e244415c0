#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QLineEdit;
class QPushButton;

namespace kesh::im {
class AppLock;
}

namespace kesh::ui {

class AuthScaffold;

// Sets, changes or turns off the application lock's passcode, or locks at once.
class AppLockPage : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Menu, Set, Change, Off };
    static constexpr int kMinLength = 4;

    explicit AppLockPage(im::AppLock& lock, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    bool busy() const { return busy_; }
    // The fields of the mode (none in the menu).
    QLineEdit* currentField() const { return current_; }
    QLineEdit* newField() const { return fresh_; }
    QLineEdit* againField() const { return again_; }

    QCoro::Task<> save();

private:
    void build();
    void setMode(Mode mode);
    void setBusy(bool on);

    im::AppLock& lock_;
    Mode mode_;
    bool busy_ = false;
    QWidget* content_ = nullptr;
    AuthScaffold* scaffold_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QLineEdit* current_ = nullptr;
    QLineEdit* fresh_ = nullptr;
    QLineEdit* again_ = nullptr;
};

} // namespace kesh::ui
