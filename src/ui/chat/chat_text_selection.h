#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace kesh::ui::message {
class TimelineView;
}

namespace kesh::ui::chat {

// The text selection of a chat's message list: dragged from a character of
// one row to a character of another over the rows' laid-out texts, copied
// with the copy key or by the message menu's "copySel".
class ChatTextSelection : public QObject {
    Q_OBJECT
public:
    explicit ChatTextSelection(message::TimelineView* list, QObject* parent = nullptr);

    // The selected plain text, empty when nothing is selected; gathered when
    // asked, so that a drag over many rows stays smooth.
    QString selectedText() const;
    bool hasSelection() const { return !selectedText().isEmpty(); }
    // Puts the selected text on the clipboard; nothing happens without one.
    void copySelection();
    // The copy key pressed in widget (or passed up to it) copies the list's
    // selection, unless widget is a text field with a selection of its own.
    void watchCopyKey(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<message::TimelineView> list_;
};

} // namespace kesh::ui::chat
