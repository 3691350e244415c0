/*
 * Lets the user type or pick one tag in a modal dialog and hands it back through a coroutine. The
 * dialog opens with no suggestions while a separate coroutine fetches the user's tags into a
 * shared list, then redraws the chips if the dialog still exists. Typing redraws them through the
 * same lambda, which filters the list with noteTagSuggestions. A chip, Enter or the done button
 * closes the dialog with a value, and that value becomes the result once the run ends.
 */
#include "src/ui/notes/editor/note_tag_dialog.h"

#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/im/notes/note_rules.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/modal.h"
#include "src/util/caught.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {

constexpr int kTagDialogWidth = 400;
constexpr int kTagSuggestionsShown = 20;
constexpr int kTagChipsPerRow = 4;

// Enter in the tag field confirms instead of closing the dialog.
class NoteTagEnter : public QObject {
public:
    NoteTagEnter(std::function<void()> onEnter, QObject* parent) : QObject(parent), onEnter_(std::move(onEnter)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k != Qt::Key_Return && k != Qt::Key_Enter)
            return false;
        onEnter_();
        // The key is swallowed even when the callback did nothing, for example on an empty field,
        // so Enter never travels on from the field.
        return true;
    }

private:
    std::function<void()> onEnter_;
};

} // namespace

QStringList noteTagSuggestions(const QStringList& known, const QStringList& current, const QString& typed)
{
    static const QRegularExpression leadingHashes(QStringLiteral("^[#＃]+"));
    // Trimming comes first so that the anchored pattern sees the hashes: " ##Work" becomes
    // "##Work" and then "work".
    const QString q = typed.trimmed().remove(leadingHashes).toLower();
    QSet<QString> taken;
    for (const QString& tag : current)
        taken.insert(tag.toLower());
    QStringList out;
    for (const QString& tag : known) {
        const QString lower = tag.toLower();
        // An empty query filters nothing by text, so an untouched field offers every known tag the
        // note does not have yet.
        if (taken.contains(lower) || (!q.isEmpty() && !lower.contains(q)))
            continue;
        out << tag;
        if (out.size() == kTagSuggestionsShown)
            break;
    }
    return out;
}

// The tags are taken by value because the coroutine outlives the caller's statement; a reference
// could dangle after the first suspension.
QCoro::Task<std::optional<QString>> askNoteTag(QWidget* context, api::BizApi api, QStringList current)
{
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("noteTagDialog"));
    dlg->setFixedWidth(kTagDialogWidth);
    dlg->body()->addWidget(dialogTitle(t(QStringLiteral("noteShare.tagDialogTitle")), dlg->card()));
    auto* fieldRow = new QHBoxLayout;
    auto* hash = new QLabel(QStringLiteral("#"), dlg->card());
    auto* field = new QLineEdit(dlg->card());
    field->setObjectName(QStringLiteral("note-tag-input"));
    field->setPlaceholderText(t(QStringLiteral("noteShare.tagPh")));
    field->setMaxLength(20);
    fieldRow->addWidget(hash);
    fieldRow->addWidget(field, 1);
    dlg->body()->addLayout(fieldRow);
    auto* chipsHost = new QWidget(dlg->card());
    auto* chips = new QGridLayout(chipsHost);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    dlg->body()->addWidget(chipsHost);
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dlg->card());
    auto* ok = dialogTextButton(t(QStringLiteral("common.done")), QStringLiteral("note-tag-ok"), dlg->card());
    // Off on both buttons and on every chip, so that none of them becomes the dialog's default
    // button and takes Enter from the field.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));

    // Shared between the chip lambda, which reads it, and the loader, which fills it later.
    auto known = std::make_shared<QStringList>();
    const auto suggest = [dlg, field, chipsHost, chips, known, current] {
        // A taken layout item belongs to the caller and is deleted here; its widget is a separate
        // object and needs its own deletion.
        while (QLayoutItem* item = chips->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // Deferred deletion leaves the old chip alive until the event loop runs, so it is
                // hidden and unnamed now; otherwise it could show, or be found by name, beside its
                // replacement.
                w->hide();
                w->setObjectName(QString());
                w->deleteLater();
            }
            delete item;
        }
        const QStringList shown = noteTagSuggestions(*known, current, field->text());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QString tag = shown[i];
            auto* chip = new QPushButton(QStringLiteral("#") + tag, chipsHost);
            chip->setObjectName(QStringLiteral("note-tag-suggest-") + tag);
            chip->setAutoDefault(false);
            chip->setFlat(true);
            chip->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; padding: 2px 8px; }").arg(tg(dlg).accent.name()));
            QObject::connect(chip, &QPushButton::clicked, dlg, [dlg, tag] { dlg->closeWith(tag); });
            // Fills row by row: the sixth chip (i = 5) lands in row 1, column 1.
            chips->addWidget(chip, int(i / kTagChipsPerRow), int(i % kTagChipsPerRow));
        }
        chipsHost->setVisible(!shown.isEmpty());
    };
    const auto confirmTyped = [dlg, field] {
        // Text that cleans to nothing leaves the dialog open.
        const QStringList cleaned = kesh::notes::cleanNoteTags({field->text()});
        if (!cleaned.isEmpty())
            dlg->closeWith(cleaned.first());
    };
    QObject::connect(field, &QLineEdit::textChanged, dlg, suggest);
    field->installEventFilter(new NoteTagEnter(confirmTyped, field));
    QObject::connect(ok, &QPushButton::clicked, dlg, confirmTyped);
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->reject(); });
    // The list is still empty here, so this first call just hides the chip area.
    suggest();
    field->setFocus();

    // The user's tags arrive while the dialog is open; a failure leaves none.
    [](QPointer<ModalDialog> dialog, api::BizApi biz, std::shared_ptr<QStringList> into,
       std::function<void()> show) -> QCoro::Task<> {
        QList<api::NoteTagCount> tags;
        try {
            api::NotesClient notes = biz.notes();
            auto loading = notes.noteTags();
            tags = co_await std::move(loading);
        } catch (...) {
            // A failed load is only logged; typing a tag works without suggestions.
            logCaught(lcUiCaught(), "the note tags");
            co_return;
        }
        // The user may have closed the dialog during the wait, and the chip lambda holds raw
        // pointers into it, so it must not run then.
        if (!dialog)
            co_return;
        for (const api::NoteTagCount& tc : tags)
            into->append(tc.tag);
        // Filters by the text in the field now, including what was typed during the load.
        show();
    }(dlg, std::move(api), known, suggest);

    auto running = dlg->run();
    const std::optional<QVariant> result = co_await std::move(running);
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

} // namespace kesh::ui::notes
