/*
 * Lets the user edit a table as a grid of text fields in a modal dialog, and wraps rows into the
 * JSON of a table embed. editNoteTable is a coroutine: it builds the dialog, suspends while it is
 * open, then converts the QVariant it closed with back into rows. The line edits in NoteTableCells
 * are the only store of the cell texts during editing, so they are read when Done is pressed. Each
 * tool button changes that grid first and then updates which deletions are allowed.
 */
#include "src/ui/notes/editor/note_table_dialog.h"

#include "src/i18n/i18n.h"
#include "src/im/notes/delta_text.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/modal.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {

constexpr int kTableDialogWidth = 560;
constexpr int kTableCellWidth = 120;

// The cells of the table editor: one field per cell, laid out row by row.
class NoteTableCells : public QWidget {
public:
    // The rows must be of equal length, because colCount looks only at the first one.
    // editNoteTable passes them through tableRows before they get here.
    NoteTableCells(const NoteTableRows& rows, QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this))
    {
        grid_->setSpacing(4);
        grid_->setContentsMargins(0, 0, 0, 0);
        for (const QStringList& row : rows) {
            cells_.append(QList<QLineEdit*>());
            for (const QString& text : row)
                addCell(text);
        }
    }

    int rowCount() const { return int(cells_.size()); }
    int colCount() const { return cells_.isEmpty() ? 0 : int(cells_.first().size()); }

    NoteTableRows value() const
    {
        NoteTableRows out;
        for (const QList<QLineEdit*>& row : cells_) {
            QStringList texts;
            for (const QLineEdit* cell : row)
                texts << cell->text();
            out << texts;
        }
        return out;
    }

    void addRow()
    {
        const int cols = colCount();
        // addCell writes to the last row, so the empty row has to be there before it is filled.
        cells_.append(QList<QLineEdit*>());
        for (int c = 0; c < cols; ++c)
            addCell({});
    }

    void addCol()
    {
        // Since addCell only extends the last row, the list is rebuilt row by row and each row
        // gets its new cell while it is last. With two rows of three, the first new cell lands at
        // row 0, column 3. The existing fields are reused, so their texts stay.
        const QList<QList<QLineEdit*>> rows = cells_;
        cells_.clear();
        for (const QList<QLineEdit*>& row : rows) {
            cells_.append(row);
            addCell({});
        }
    }

    void delRow()
    {
        // The last row stays, so an empty list can keep its separate meaning of removing the
        // table.
        if (rowCount() <= 1)
            return;
        for (QLineEdit* cell : cells_.takeLast())
            drop(cell);
    }

    void delCol()
    {
        if (colCount() <= 1)
            return;
        // Cells are taken from the end only, so the row and column in the names of the remaining
        // ones still hold.
        for (QList<QLineEdit*>& row : cells_)
            drop(row.takeLast());
    }

private:
    // Deletion waits for the event loop, so the field is hidden at once and loses its name.
    // Otherwise a cell added in the same place before then would share its name with the old one.
    static void drop(QLineEdit* cell)
    {
        cell->hide();
        cell->setObjectName(QString());
        cell->deleteLater();
    }

    // A cell at the end of the last row.
    void addCell(const QString& text)
    {
        // Both indexes are taken before the cell is appended: the row's current size is the new
        // cell's column.
        const int r = int(cells_.size()) - 1;
        const int c = int(cells_.last().size());
        auto* cell = new QLineEdit(text, this);
        cell->setObjectName(QStringLiteral("table-cell-%1-%2").arg(r).arg(c));
        cell->setFixedWidth(kTableCellWidth);
        grid_->addWidget(cell, r, c);
        cells_.last().append(cell);
    }

    QGridLayout* grid_;
    QList<QList<QLineEdit*>> cells_;
};

QPushButton* noteTableButton(const QString& glyph, const QString& key, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(glyph + QLatin1Char(' ') + t(key), parent);
    b->setObjectName(name);
    // An auto-default button in a dialog can be triggered by Enter pressed in a text field; with
    // this off, Enter in a cell does not add or delete anything.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// One row of "a" and "b" becomes {"table": {"rows": [["a", "b"]]}}. The rows are written as given,
// without being evened out.
QJsonObject noteTableEmbed(const NoteTableRows& rows)
{
    QJsonArray list;
    for (const QStringList& row : rows)
        list.append(QJsonArray::fromStringList(row));
    return {{QStringLiteral("table"), QJsonObject{{QStringLiteral("rows"), list}}}};
}

QCoro::Task<std::optional<NoteTableRows>> editNoteTable(QWidget* context, NoteTableRows rows)
{
    // Shown as a rectangle of at least one cell, as every reader sees it.
    rows = kesh::notes::tableRows(noteTableEmbed(rows).value(QLatin1String("table")));
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("noteTableDialog"));
    dlg->setFixedWidth(kTableDialogWidth);
    dlg->body()->addWidget(dialogTitle(t(QStringLiteral("notes.table.title")), dlg->card()));
    auto* cells = new NoteTableCells(rows, dlg->card());
    auto* tools = new QHBoxLayout;
    auto* addRow = noteTableButton(QStringLiteral("+"), QStringLiteral("notes.table.addRow"),
                                   QStringLiteral("table-add-row"), dlg->card());
    auto* addCol = noteTableButton(QStringLiteral("+"), QStringLiteral("notes.table.addCol"),
                                   QStringLiteral("table-add-col"), dlg->card());
    auto* delRow = noteTableButton(QStringLiteral("−"), QStringLiteral("notes.table.delRow"),
                                   QStringLiteral("table-del-row"), dlg->card());
    auto* delCol = noteTableButton(QStringLiteral("−"), QStringLiteral("notes.table.delCol"),
                                   QStringLiteral("table-del-col"), dlg->card());
    for (QPushButton* b : {addRow, addCol, delRow, delCol})
        tools->addWidget(b);
    tools->addStretch(1);
    dlg->body()->addLayout(tools);
    // Captures the pointers by value, because the click handlers that keep a copy outlive this
    // scope's locals. It also runs once now, so a table with one row or column starts with that
    // deletion disabled.
    const auto sync = [cells, delRow, delCol] {
        delRow->setEnabled(cells->rowCount() > 1);
        delCol->setEnabled(cells->colCount() > 1);
    };
    sync();
    QObject::connect(addRow, &QPushButton::clicked, dlg, [cells, sync] {
        cells->addRow();
        sync();
    });
    QObject::connect(addCol, &QPushButton::clicked, dlg, [cells, sync] {
        cells->addCol();
        sync();
    });
    QObject::connect(delRow, &QPushButton::clicked, dlg, [cells, sync] {
        cells->delRow();
        sync();
    });
    QObject::connect(delCol, &QPushButton::clicked, dlg, [cells, sync] {
        cells->delCol();
        sync();
    });
    auto* area = new QScrollArea(dlg->card());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(cells);
    // The area leaves the size of the grid alone, so a table wider or taller than the view
    // scrolls. In return, adjustSize must be called whenever cells come or go.
    area->setWidgetResizable(false);
    area->setMinimumHeight(160);
    // Outlined cells on the dialog's own surface.
    const Tg& colours = tg(context);
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                                       " QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 4px 6px; }"
                                       " QLineEdit:focus { border-color: %2; }")
                            .arg(colours.hairline.name(), colours.accent.name()));
    dlg->body()->addWidget(area, 1);

    auto* remove =
        dialogTextButton(t(QStringLiteral("notes.table.remove")), QStringLiteral("table-remove"), dlg->card());
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(tg(context).negative.name()));
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dlg->card());
    auto* done = dialogTextButton(t(QStringLiteral("common.done")), QStringLiteral("table-done"), dlg->card());
    for (QPushButton* b : {remove, cancel, done})
        b->setAutoDefault(false);
    auto* actions = dialogButtonRow(cancel, done);
    actions->insertWidget(0, remove);
    dlg->body()->addLayout(actions);
    // An empty list is still a result, unlike the rejection from Cancel, and that is how the
    // caller tells removing the table from leaving it as it was.
    QObject::connect(remove, &QPushButton::clicked, dlg, [dlg] { dlg->closeWith(QVariantList()); });
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->reject(); });
    QObject::connect(done, &QPushButton::clicked, dlg, [dlg, cells] {
        QVariantList value;
        // Each row is stored as one QVariant holding a QStringList, the shape that toStringList
        // reads back after the dialog closes.
        for (const QStringList& row : cells->value())
            value.append(row);
        dlg->closeWith(value);
    });
    const auto grow = [cells] { cells->adjustSize(); };
    // Queued, so the grid is resized from the event loop once the click's own handlers have added
    // or hidden their cells. With cells as the receiver, a pending call is dropped if the grid is
    // destroyed first.
    for (QPushButton* b : {addRow, addCol, delRow, delCol})
        QObject::connect(b, &QPushButton::clicked, cells, grow, Qt::QueuedConnection);
    cells->adjustSize();
    auto running = dlg->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // No value means the dialog was dismissed, so the caller gets nullopt rather than an empty
    // table.
    if (!result)
        co_return std::nullopt;
    NoteTableRows out;
    for (const QVariant& row : result->toList())
        out << row.toStringList();
    co_return out;
}

} // namespace kesh::ui::notes
