#pragma once

#include "src/api/notes/note_records.h"
#include "src/im/notes/live_event.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace kesh::ui::notes {

class NoteTextEdit;

// The colour of a user on every screen and client, from the user id alone.
QColor noteUserColor(const QString& userId);

// The rectangles covering [from, to) of the editor's text, in the editor
// viewport's coordinates: one per line touched, the middle lines as one block.
QList<QRectF> noteRangeRects(const NoteTextEdit* editor, int from, int to);

// Other people's carets, selections and name labels, and the comment ranges,
// drawn over the editor's text. It lies over the editor's viewport and lets
// every pointer event through.
class NoteOverlay : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<QList<kesh::notes::LiveUser>()> users;
        std::function<QList<api::NoteSel>()> highlights;
        std::function<QString(const QString&)> nameOf;
    };
    static constexpr QRgb kHighlight = 0x40FFC107;

    NoteOverlay(NoteTextEdit* editor, Inputs inputs);

    // Where a user's caret is drawn (viewport coordinates); empty when it cannot be placed.
    QRectF caretRect(const kesh::notes::LiveUser& user) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<NoteTextEdit> editor_;
    Inputs in_;
};

// A row of up to three overlapping avatars of the people present, ringed in
// their colours, with a label after them and every name in the tooltip.
class PresenceAvatars : public QWidget {
    Q_OBJECT
public:
    explicit PresenceAvatars(QWidget* parent = nullptr);
    void setPeople(const QStringList& ids, std::function<QString(const QString&)> nameOf,
                   std::function<QString(const QString&)> faceOf, const QString& label);
    const QStringList& people() const { return ids_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList ids_;
    QStringList names_;
    QStringList faces_;
    QString label_;
};

} // namespace kesh::ui::notes
