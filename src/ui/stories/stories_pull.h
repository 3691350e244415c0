#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractScrollArea;

namespace kesh::ui::stories {

// One scroll notification of the chat list, as the pull reads it. offset: the
// scroll position minus the smallest (negative when pulled past the top).
struct PullNote {
    enum class Kind { overscroll, update } kind = Kind::update;
    double delta = 0;     // negative: the content moves down
    double offset = 0;
    bool dragging = false; // the user is dragging (momentum is not)
};

// What the note does to the row above the chat list: open it (true), close it
// (false) or nothing.
std::optional<bool> pullChange(const PullNote& note, bool expanded, bool opensRow);

// Whether a pull at the list's top opens the row: the row is closed and a
// friend has stories.
bool storyPullOpensRow();

// Watches the chat list: scrolling further up at its top (the desktop's pull
// past the top, momentum scrolling aside) opens the row of stories; scrolling
// the list down by more than 8 px closes it again.
class StoriesPull : public QObject {
    Q_OBJECT
public:
    explicit StoriesPull(QAbstractScrollArea* list, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(const PullNote& note);

    QPointer<QAbstractScrollArea> list_;
    int last_ = 0;
};

} // namespace kesh::ui::stories
