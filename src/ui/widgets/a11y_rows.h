#pragma once

#include <QString>

#include <functional>

class QAbstractItemView;
class QModelIndex;

namespace kesh::ui {

// What an assistive tool reads for one painted row of an item view.
struct A11yRow {
    QString name;        // what the row says, in words
    QString description; // more detail, read after the name
    int checked = -1;    // -1: no check mark; else whether it is on
    bool hidden = false; // a row that says nothing (a spacer): tools skip it
};
using A11yRowReader = std::function<A11yRow(const QAbstractItemView* view, const QModelIndex& index)>;

// Item views whose rows their delegate paints read as a list of named items:
// a view of the class className (Qt's class name, "kesh::ui::x::SomeView"), or
// one whose model is of that class, lists its rows with what reader says of
// each; their press action clicks the row as a pointer does. A row holding a
// widget of its own (QAbstractItemView::setIndexWidget) is that widget. listName names
// the list itself when the view has no accessible name of its own.
// Register before the view is first read by an assistive tool.
void exposePaintedRows(const char* className, A11yRowReader reader, std::function<QString()> listName = {});

} // namespace kesh::ui
