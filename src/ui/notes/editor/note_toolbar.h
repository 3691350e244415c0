#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QToolButton;

namespace kesh::ui::notes {

class NoteTextEdit;

// The note body's formatting buttons: undo, redo, headers, inline formats,
// colours, lists, quote, code, link, image, table and divider. Every button
// acts on the editor's selection as an ordinary typed change.
class NoteToolbar : public QWidget {
    Q_OBJECT
public:
    // Buttons whose dialogs live elsewhere; a button without one is hidden.
    struct Hooks {
        std::function<void()> image;
        std::function<void()> table;
    };

    explicit NoteToolbar(NoteTextEdit* editor, Hooks hooks = {}, QWidget* parent = nullptr);

    // The button named "tb-" + name.
    QToolButton* button(const QString& name) const;
    // Shows each button's state for the editor's current selection.
    void refresh();

    // Text colours, then background colours, of the colour dialog.
    static const QStringList& textColours();
    static const QStringList& backgroundColours();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QToolButton* add(const QString& name, const QString& tip, std::function<void()> action);
    void toggle(const QString& key, const QJsonValue& value);
    QCoro::Task<> pickColour(QString key);
    QCoro::Task<> askLink();

    QPointer<NoteTextEdit> editor_;
    QList<QToolButton*> buttons_;
};

} // namespace kesh::ui::notes
