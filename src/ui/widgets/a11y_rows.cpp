/*
 * Lets assistive tools read item views whose rows are only painted. Registration stores a reader
 * per class name, and the factory makes a list interface for a view whose class or model has an
 * entry. That list creates row interfaces on demand and keeps their ids by row number, replacing
 * any that no longer match. Each row asks the reader again whenever its text or state is queried,
 * so it reports current data, and its press action becomes a mouse click on the viewport.
 */
#include "src/ui/widgets/a11y_rows.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>

#include <map>

namespace kesh::ui {

namespace {

// The reader is called without a check, so it must be set; listName may be empty.
struct A11yRowsEntry {
    A11yRowReader reader;
    std::function<QString()> listName;
};

// Keyed by class name; map nodes stay put, so entries may be pointed to.
std::map<QByteArray, A11yRowsEntry>& a11yRowsRegistry()
{
    static std::map<QByteArray, A11yRowsEntry> registry;
    return registry;
}

// Climbs from the object's own class to its bases, so a subclass uses its base's entry unless it
// has a nearer one. Null when none is registered.
const A11yRowsEntry* a11yRowsFind(const QMetaObject* mo)
{
    const auto& registry = a11yRowsRegistry();
    for (; mo; mo = mo->superClass())
        if (auto it = registry.find(QByteArray(mo->className())); it != registry.end())
            return &it->second;
    return nullptr;
}

const A11yRowsEntry* a11yRowsEntryOf(const QAbstractItemView* view)
{
    if (!view)
        return nullptr;
    // An entry for the view's class wins over one for its model's class.
    if (const A11yRowsEntry* e = a11yRowsFind(view->metaObject()))
        return e;
    return view->model() ? a11yRowsFind(view->model()->metaObject()) : nullptr;
}

// One painted row: named by the reader registered for its view, placed where
// the view draws it, pressed by a click at its middle.
class A11yPaintedRow : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The persistent index follows its item when rows are inserted or moved, and turns invalid
    // when the item is removed or the model is reset.
    A11yPaintedRow(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    int row() const { return index_.isValid() ? index_.row() : -1; }
    bool isValid() const override { return view_ && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name && t != QAccessible::Description)
            return {};
        const A11yRowsEntry* e = a11yRowsEntryOf(view_);
        if (!e || !isValid())
            return {};
        const A11yRow read = e->reader(view_, index_);
        return t == QAccessible::Name ? read.name : read.description;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Clipped to the viewport: a row 40 high whose top is 10 above the edge reports a height
        // of 30, and one scrolled out of sight reports an empty rectangle.
        const QRect shown = view_->visualRect(index_) & view_->viewport()->rect();
        return shown.isEmpty() ? QRect() : QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.focusable = true;
        s.selectable = true;
        s.focused = view_->hasFocus() && view_->currentIndex() == index_;
        s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index_);
        // Kept unclipped here so that the two cases stay apart: a row with a rectangle outside the
        // viewport is offscreen, one with no rectangle at all is invisible.
        const QRect drawn = view_->visualRect(index_);
        s.offscreen = !drawn.intersects(view_->viewport()->rect());
        if (const A11yRowsEntry* e = a11yRowsEntryOf(view_)) {
            const A11yRow read = e->reader(view_, index_);
            s.checkable = read.checked >= 0;
            s.checked = read.checked > 0;
            s.invisible = read.hidden || drawn.isEmpty();
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the press action through this cast; without it the row would read as an item
        // that cannot be activated.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid() || !view_->isEnabled())
            return;
        // Scrolling comes before visualRect is read, because it moves the row and the click must
        // land where the row ends up.
        view_->scrollTo(index_);
        QWidget* viewport = view_->viewport();
        const QPointF at = QRectF(view_->visualRect(index_)).center();
        const QPointF global = viewport->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        if (!view_)
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
    }

private:
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The view as a list of its rows (its scroll bars and viewport left out).
class A11yPaintedList : public QAccessibleWidget {
public:
    explicit A11yPaintedList(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // The row interfaces are owned by Qt's accessibility cache and this list holds only their ids,
    // so it has to ask for their deletion.
    ~A11yPaintedList() override
    {
        for (QAccessible::Id id : std::as_const(rows_))
            QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            if (const A11yRowsEntry* e = a11yRowsEntryOf(view()); e && e->listName)
                s = e->listName();
        return s;
    }

    int childCount() const override
    {
        const QAbstractItemModel* m = view()->model();
        // Only rows directly under the view's root index count; deeper levels of a tree are not
        // listed.
        return m ? m->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int i) const override
    {
        const QAbstractItemModel* m = view()->model();
        if (!m || i < 0 || i >= childCount())
            return nullptr;
        const QModelIndex index = m->index(i, 0, view()->rootIndex());
        if (QWidget* own = view()->indexWidget(index))
            return QAccessible::queryAccessibleInterface(own);
        if (auto it = rows_.constFind(i); it != rows_.cend()) {
            // A kept interface is reused only while it still stands for row i. After an insertion
            // at the top, the one stored under 3 reports row 4 and is replaced.
            auto* made = static_cast<A11yPaintedRow*>(QAccessible::accessibleInterface(*it));
            if (made && made->isValid() && made->row() == i)
                return made;
            // Rows moved or the model was reset since: a fresh one.
            QAccessible::deleteAccessibleInterface(*it);
            rows_.erase(it);
        }
        auto* made = new A11yPaintedRow(view(), index);
        // Registering hands the interface to Qt's cache and yields the id under which it is found
        // again.
        rows_.insert(i, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        // Rows with their own widget are found by comparing widgets row by row. A painted row has
        // no object, so it falls through to the cast below.
        if (auto* own = qobject_cast<QWidget*>(child->object()); own && view()->viewport()->isAncestorOf(own)) {
            const QAbstractItemModel* m = view()->model();
            for (int i = 0, n = childCount(); m && i < n; ++i)
                if (view()->indexWidget(m->index(i, 0, view()->rootIndex())) == own)
                    return i;
            return -1;
        }
        const auto* row = dynamic_cast<const A11yPaintedRow*>(child);
        // The parent check rejects rows that belong to another view.
        return row && row->isValid() && row->parent() == this ? row->row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates, while indexAt expects viewport ones.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // Mutable because child() is const yet fills and prunes it; the key is the row number at
    // creation.
    mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* a11yPaintedRowsFactory(const QString&, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    // Views without an entry get null, which leaves them to Qt's own interfaces.
    return view && a11yRowsEntryOf(view) ? new A11yPaintedList(view) : nullptr;
}

} // namespace

void exposePaintedRows(const char* className, A11yRowReader reader, std::function<QString()> listName)
{
    static const bool installed = [] {
        QAccessible::installFactory(&a11yPaintedRowsFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Registering a class name again replaces its earlier reader and list name.
    a11yRowsRegistry()[QByteArray(className)] = {std::move(reader), std::move(listName)};
}

} // namespace kesh::ui
