#pragma once

#include <QListWidget>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/ui/widgets/modal.h"

class QLabel;
class QVBoxLayout;

namespace kesh::ui::composer {

// One list of the customise dialog: rows reorder by dragging, within the list.
class ToolbarList : public QListWidget {
    Q_OBJECT
public:
    // onDrop: a row's tool dropped at an index of this list.
    ToolbarList(bool moreList, std::function<void(QString id, int index)> onDrop, QWidget* parent = nullptr);
    void setTools(const QStringList& ids);
    QStringList tools() const { return ids_; }

protected:
    void dropEvent(QDropEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;

private:
    bool moreList_;
    std::function<void(QString, int)> onDrop_;
    QStringList ids_;
};

// The customise dialog ("toolbar-customize"): the bar's tools and the more
// menu's, rebuilt from the current layout; every change is applied at once.
class ToolbarCustomizeDialog : public ModalDialog {
    Q_OBJECT
public:
    explicit ToolbarCustomizeDialog(QWidget* parent);
    ToolbarList* barList() const { return bar_; }
    ToolbarList* moreList() const { return more_; }

private:
    void rebuild();
    void apply(std::optional<struct ToolbarLayout> layout);

    ToolbarList* bar_;
    ToolbarList* more_;
    QLabel* barEmpty_;
    QLabel* moreEmpty_;
};

// Opens the customise dialog over a screen; completes when it closes.
QCoro::Task<> showToolbarCustomize(QWidget* screen);

} // namespace kesh::ui::composer
