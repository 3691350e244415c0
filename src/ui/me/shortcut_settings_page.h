#pragma once

#include <QLabel>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/desktop/shortcuts.h"
#include "src/ui/widgets/modal.h"

class QVBoxLayout;

namespace kesh::ui {

// Why combo cannot be bound to action: the label of the action that holds it,
// the text of the reserved chat jumps (Mod with 1 to 9), or nothing when it is
// free. The action's own binding is free.
std::optional<QString> bindingConflict(const Bindings& bindings, ShortcutAction action, const QString& combo);
// Whether a combination may serve as the global hot key: with a modifier, or
// a function key F1 to F12 alone.
bool hotKeyAllowed(const QString& combo);

// A key combination in a small rounded box with a thin border.
class KeyCap : public QLabel {
    Q_OBJECT
public:
    explicit KeyCap(const QString& text, bool muted = false, QWidget* parent = nullptr);
    void setMuted(bool muted);
    // The recorder's large cap.
    void setLarge();

protected:
    void changeEvent(QEvent* e) override;

private:
    void restyle();
    bool muted_;
    bool large_ = false;
    bool restyling_ = false;
};

// The dialog that records one key combination. It takes the keyboard while
// open and consumes every key (Escape and Enter included), so no other
// shortcut fires; the last combination pressed is the result of Save.
class ShortcutRecorder : public ModalDialog {
    Q_OBJECT
public:
    ShortcutRecorder(const QString& what, QWidget* parent);

    QString recorded() const { return recorded_; }
    KeyCap* cap() const { return cap_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    QString recorded_;
    KeyCap* cap_;
    QPushButton* save_;
    QPushButton* cancel_;
};

// Opens the recorder for what; while global, the hot key is paused for the
// time it is open. Nothing when cancelled or closed.
QCoro::Task<std::optional<QString>> recordCombination(QWidget* context, QString what, bool global);

// The keyboard shortcuts of the chats area: the six rebindable actions, the
// fixed shortcuts and the global screenshot hot key. Follows DesktopKeys.
class ShortcutSettingsPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        // none: recordCombination
        std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString what, bool global)> record;
    };

    explicit ShortcutSettingsPage(Deps deps = {}, QWidget* parent = nullptr);

    // The row of an action ("action-search" …), "hotKey", "reset" and the fixed rows.
    QWidget* row(const QString& name) const;

private:
    void rebuild();
    QWidget* addRow(const QString& name, const QString& title, const QString& cap, std::function<void()> tap);
    QCoro::Task<> rebind(ShortcutAction action, QString label);
    QCoro::Task<> rebindHotKey();
    QCoro::Task<> reset();

    Deps deps_;
    QWidget* body_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace kesh::ui
