#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace kesh::ui {

class MeRow;

// The mascot of the sticker panel: a dialog with one option per mascot, the
// current one checked. Nothing when dismissed.
QCoro::Task<std::optional<QString>> askMascot(QWidget* context, QString current);

// The chat settings hub: folders, the message menu, the sticker mascot, the
// composer tool bar and the keyboard shortcuts.
class ChatSettingsPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QWidget*(const QString& name)> page;  // pages of other areas, by name
        std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString)> askMascot;  // none: askMascot
        std::function<QCoro::Task<>(QWidget*)> toolbar;  // none: the composer's customise dialog
    };

    explicit ChatSettingsPage(Deps deps = {}, QWidget* parent = nullptr);

    MeRow* row(const QString& name) const;
    QLabel* mascotValue() const { return mascotValue_; }
    QString mascot() const;

private:
    void rebuild();
    QCoro::Task<> pickMascot();

    Deps deps_;
    QWidget* body_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* mascotValue_ = nullptr;
};

} // namespace kesh::ui
