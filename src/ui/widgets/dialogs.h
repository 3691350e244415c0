#pragma once

#include <QLabel>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QHBoxLayout;
class QPushButton;

namespace kesh::ui {

// What the toolkit's dialogs are made of, for dialogs of their own on
// ModalDialog: the title ("dialogTitle"), a text button, and the row of the
// cancel and the action button at its end.
QLabel* dialogTitle(const QString& title, QWidget* parent);
QPushButton* dialogTextButton(const QString& label, const QString& name, QWidget* parent);
// The cancel button takes the quiet look of every dialog's cancel; ok may be
// none (a dialog whose actions stand above the row).
QHBoxLayout* dialogButtonRow(QPushButton* cancel, QPushButton* ok);
// Marks a dialog's action as destructive: filled in the error colour, so it
// is told apart from cancel and from the accent whatever their hues.
void markDanger(QPushButton* action);

struct ConfirmOptions {
    std::optional<QString> body;
    bool danger = false;
    std::optional<QString> ok;
};

// A yes-or-no dialog; true only when the confirm button closed it.
QCoro::Task<bool> confirm(QWidget* context, QString title, ConfirmOptions options = {});

struct PromptOptions {
    QString hint;
    QString initial;
};

// A one-field dialog: the trimmed text when confirmed (possibly empty),
// nothing when cancelled or closed another way.
QCoro::Task<std::optional<QString>> prompt(QWidget* context, QString title, int maxLength, PromptOptions options = {});

// The title line of a settings section.
class SectionHeader : public QLabel {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* e) override;

private:
    void restyle();
};

} // namespace kesh::ui
