/*
 * Builds sheets of choices and styles the buttons used as their rows. noteSheet makes a button for
 * each entry, and a click closes the dialog with that entry's word, which becomes the coroutine's
 * result. pickNoteFolder first loads the folders, then runs noteSheet with the folder ids as
 * words. The row helpers build on each other: setNoteRowCheck records the state and leaves the
 * drawing to setNoteRowTrailing, which keeps one label per button for reuse.
 */
#include "src/ui/notes/library/note_sheets.h"

#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kesh::ui::notes {

QCoro::Task<std::optional<QString>> noteSheet(QWidget* context, QString title, QList<NoteSheetEntry> entries,
                                              QString sheetName)
{
    auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(sheetName);
    if (!title.isEmpty())
        sheet->body()->addWidget(dialogTitle(title, sheet->card()));
    // Long folder lists scroll inside the sheet (at most 70 % of the window).
    auto* area = new QScrollArea(sheet->card());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(area);
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const Tg& c = tg(context);
    for (const NoteSheetEntry& e : entries) {
        // A known line icon is drawn as the button's icon; any other non-empty text is put in
        // front of the label with two spaces.
        const bool drawn = hasLineIcon(e.icon);
        auto* b = new QPushButton(e.icon.isEmpty() || drawn ? e.label : e.icon + QStringLiteral("  ") + e.label, list);
        const QColor ink = e.danger ? c.negative : c.textPrimary;
        if (drawn)
            setNoteRowIcon(b, e.icon, ink);
        if (e.checked)
            setNoteRowCheck(b, true, c.accent);
        b->setObjectName(e.name);
        b->setProperty("kind", kTextButton);
        b->setCursor(Qt::PointingHandCursor);
        b->setEnabled(e.enabled);
        QString style = QStringLiteral("text-align: left; padding: 10px 8px; font-size: 16px;");
        if (e.danger)
            style += QStringLiteral(" color: %1;").arg(c.negative.name(QColor::HexArgb));
        b->setStyleSheet(style);
        // The word is captured by value, so the handler does not depend on the loop's entry.
        QObject::connect(b, &QPushButton::clicked, sheet, [sheet, word = e.word] { sheet->closeWith(word); });
        col->addWidget(b);
        // Depends only on the text: an enabled entry with a subtitle shows it too.
        if (!e.subtitle.isEmpty()) {
            auto* sub = new QLabel(e.subtitle, list);
            sub->setObjectName(e.subtitleName);
            sub->setStyleSheet(QStringLiteral("color: %1; padding: 0 8px 8px 34px;").arg(c.textMuted.name(QColor::HexArgb)));
            col->addWidget(sub);
        }
    }
    col->addStretch(1);
    area->setWidget(list);
    // In a window 800 px high this gives 560 - 80 = 480; without a window it is 400. The floor of
    // 120 below matters in small windows: a height of 250 would give 95.
    const int most = context && context->window() ? context->window()->height() * 7 / 10 - 80 : 400;
    area->setMaximumHeight(std::max(120, most));
    // Short lists get their full height and do not scroll: with a limit of 480, content of 200
    // gives a minimum of 200 and content of 900 gives 480. It has to follow the loop, since the
    // size hint depends on the rows.
    area->setMinimumHeight(std::min(list->sizeHint().height(), std::max(120, most)));
    sheet->body()->addWidget(area);
    auto running = sheet->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // A dismissed sheet gives nothing, which callers must keep apart from a chosen entry whose
    // word is empty.
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

void setNoteRowIcon(QPushButton* button, const QString& icon, const QColor& color, int side)
{
    // An unknown name clears the icon, so a reused button does not keep its previous one.
    if (!hasLineIcon(icon)) {
        button->setIcon(QIcon());
        return;
    }
    button->setIcon(lineIcon(icon, color, side));
    button->setIconSize(QSize(side, side));
}

void setNoteRowTrailing(QPushButton* button, const QString& icon, const QColor& color)
{
    // The label is found again by its object name, so repeated calls update one mark instead of
    // adding more.
    auto* mark = button->findChild<QLabel*>(QStringLiteral("row-trailing"), Qt::FindDirectChildrenOnly);
    if (!mark && icon.isEmpty())
        return;
    if (!mark) {
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 12, 0);
        row->addStretch(1);
        mark = new QLabel(button);
        mark->setObjectName(QStringLiteral("row-trailing"));
        // Lets clicks on the mark reach the button underneath.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(mark);
    }
    if (!icon.isEmpty())
        mark->setPixmap(linePixmap(icon, color, 18, button->devicePixelRatioF()));
    mark->setVisible(!icon.isEmpty());
}

void setNoteRowCheck(QPushButton* button, bool selected, const QColor& color)
{
    button->setProperty("selected", selected);
    setNoteRowTrailing(button, selected ? QStringLiteral("check") : QString(), color);
}

QCoro::Task<std::optional<QString>> pickNoteFolder(QWidget* context, QString current)
{
    return pickNoteFolder(context, std::move(current), im::Im::I().biz());
}

QCoro::Task<std::optional<QString>> pickNoteFolder(QWidget* context, QString current, api::BizApi biz)
{
    // The context can be destroyed while the folders load, so it is checked again before the toast
    // and before the sheet.
    QPointer<QWidget> ctx(context);
    QList<api::NoteFolder> folders;
    try {
        api::NotesClient notes = biz.notes();
        auto loading = notes.noteFolders();
        folders = co_await std::move(loading);
    } catch (const std::exception& e) {
        if (ctx)
            toast(ctx, errText(e));
        co_return std::nullopt;
    }
    if (!ctx)
        co_return std::nullopt;
    QList<NoteSheetEntry> entries;
    NoteSheetEntry unfiled{QString(), QStringLiteral("book"), t(QStringLiteral("notes.unfiled")),
                           QStringLiteral("folder-pick-unfiled")};
    // An empty current id means unfiled, so exactly this row is checked then; otherwise the folder
    // whose id equals current is.
    unfiled.checked = current.isEmpty();
    entries << unfiled;
    for (const api::NoteFolder& f : folders) {
        NoteSheetEntry e{f.id, QStringLiteral("folder"), f.name, QStringLiteral("folder-pick-") + f.id};
        e.checked = f.id == current;
        entries << e;
    }
    auto choosing = noteSheet(ctx, t(QStringLiteral("noteShare.moveToGroup")), entries, QStringLiteral("folderPicker"));
    // The unfiled row gives the empty id.
    co_return co_await std::move(choosing);
}

} // namespace kesh::ui::notes
