/*
 * Shows the public link of a note and lets those who may manage it change its settings. rebuild
 * draws all rows anew from state_ and busy_, so the controls hold no state of their own. Each
 * control leads through put or regenerate to run, which lets one request through at a time and
 * takes the server's answer as the new state. After a failure the rows are drawn from the old
 * state again. The expiry sheet and the password dialog are awaited first, and a request follows
 * only if they were not dismissed.
 */
#include "src/ui/notes/access/note_publink.h"

#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/notes/note_access.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/notes/library/note_sheets.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesh::ui::notes {

using api::PublinkExpiry;

namespace {

// One choice of the expiry sheet: name is the word the sheet answers with and the end of the
// entry's key, label the translation key of its text.
struct PublinkExpiryRow {
    PublinkExpiry choice;
    const char* name;
    const char* label;
};
// The sheet lists the choices in this order.
constexpr PublinkExpiryRow kPublinkExpiries[] = {{PublinkExpiry::Never, "never", "notePublink.never"},
                                                 {PublinkExpiry::Day1, "day1", "notePublink.day1"},
                                                 {PublinkExpiry::Day7, "day7", "notePublink.day7"},
                                                 {PublinkExpiry::Day30, "day30", "notePublink.day30"}};

// Writes the colour as #AARRGGBB, so that its alpha survives in a style sheet.
QString publinkColor(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

// A row: a line icon, the title (and hint), a trailing text; a button when it acts.
QPushButton* publinkRow(const QString& icon, const QString& title, const QString& trailing, const QString& key, QWidget* parent)
{
    QString text = title;
    // A push button has a single text, so title and trailing part are joined into one string.
    if (!trailing.isEmpty())
        text += QStringLiteral("   ·   ") + trailing;
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setProperty("kind", kTextButton);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 16px; font-size: 15px; color: %1;").arg(publinkColor(tg(parent).textPrimary)));
    setNoteRowIcon(b, icon, tg(parent).textSecondary);
    return b;
}

// A line of text after a line icon; the label carries key.
QWidget* publinkLine(const QString& icon, const QString& text, const QString& key, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(10);
    auto* mark = new QLabel(row);
    mark->setPixmap(linePixmap(icon, tg(parent).textSecondary, 20, parent->devicePixelRatioF()));
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* label = new QLabel(text, row);
    label->setObjectName(key);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    return row;
}

} // namespace

// No state is known yet, so rebuild only puts a hidden body in place; load then asks the server.
NotePublinkSection::NotePublinkSection(QString noteID, NoteAccessDeps deps, QWidget* parent)
    : QWidget(parent), noteID_(std::move(noteID)), d_(std::move(deps))
{
    setObjectName(QStringLiteral("publink-section"));
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(0);
    rebuild();
    load();
}

QCoro::Task<> NotePublinkSection::load()
{
    QPointer<NotePublinkSection> self(this);
    try {
        api::NotesClient notes = d_.notes.biz.notes();
        auto loading = notes.notePublink(noteID_);
        api::NotePublink state = co_await std::move(loading);
        // The section may be gone by the time the answer comes.
        if (self)
            showState(std::move(state));
    } catch (const std::exception&) {
        // The section stays empty.
    }
}

// The signal comes after the rebuild, so listeners find rows that match the new state.
void NotePublinkSection::showState(api::NotePublink state)
{
    state_ = std::move(state);
    rebuild();
    emit stateChanged();
}

void NotePublinkSection::rebuild()
{
    // The old rows leave at once (a control of theirs may be the one asking)
    // and go when control returns to the loop.
    if (QWidget* old = body_) {
        old->hide();
        // Old and new rows carry the same object names; once detached, the old ones are no longer
        // found among the section's children or kept in its layout.
        old->setParent(nullptr);
        old->deleteLater();
    }
    body_ = new QWidget(this);
    col_->addWidget(body_);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const Tg& c = tg(this);
    // Nothing is shown until a state is known, nor to someone who cannot manage the link while it
    // is off. If it is on, that person gets past this point and sees the address row.
    if (!state_ || (!state_->shareOff && !state_->canManage && !state_->on)) {
        body_->hide();
        return;
    }
    const api::NotePublink& s = *state_;
    // Goes before the other cases: with sharing off, even someone who can manage the link sees
    // only this line.
    if (s.shareOff) {
        col->addWidget(publinkLine(QStringLiteral("link"),
                                   t(QStringLiteral("notePublink.title")) + QLatin1Char('\n') + t(QStringLiteral("noteShare.shareOff")),
                                   QStringLiteral("publink-share-off"), body_));
        return;
    }
    auto* header = new QLabel(t(QStringLiteral("notePublink.title")), body_);
    header->setContentsMargins(16, 12, 16, 4);
    header->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(publinkColor(c.textMuted)));
    col->addWidget(header);

    // Used both for those who can only see the link and for those who manage it. It adds nothing
    // while the link is off or has no address.
    auto addressRow = [&] {
        if (!s.on || s.url.isEmpty())
            return;
        auto* row = new QWidget(body_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 6, 16, 6);
        auto* mark = new QLabel(row);
        mark->setPixmap(linePixmap(QStringLiteral("link"), c.textSecondary, 20, devicePixelRatioF()));
        line->addWidget(mark);
        auto* url = new QLabel(row);
        url->setObjectName(QStringLiteral("publink-url"));
        url->setWordWrap(true);
        url->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Cut to the width of two lines of 300 px each; the copy button still hands over the whole
        // address.
        url->setText(QFontMetrics(url->font()).elidedText(s.url, Qt::ElideRight, 2 * 300));
        line->addWidget(url, 1);
        auto* copy = new QToolButton(row);
        copy->setObjectName(QStringLiteral("publink-copy"));
        copy->setIcon(lineIcon(QStringLiteral("copy"), c.textSecondary, 18));
        copy->setToolTip(t(QStringLiteral("noteShare.copyLink")));
        copy->setAutoRaise(true);
        // The address is captured by value, because s refers to state_, which a later answer
        // replaces.
        connect(copy, &QToolButton::clicked, this, [this, address = s.url] {
            if (d_.copy)
                d_.copy(address);
            toast(this, t(QStringLiteral("common.copied")));
        });
        line->addWidget(copy);
        col->addWidget(row);
    };

    if (!s.canManage) {
        addressRow();
        return;
    }
    auto* onRow = new QWidget(body_);
    auto* onCol = new QVBoxLayout(onRow);
    onCol->setContentsMargins(16, 8, 16, 8);
    auto* on = new QCheckBox(t(QStringLiteral("notePublink.title")), onRow);
    on->setIcon(lineIcon(QStringLiteral("globe"), c.textSecondary, 20));
    on->setObjectName(QStringLiteral("publink-on"));
    on->setChecked(s.on);
    on->setEnabled(!busy_);
    // clicked is not emitted by setChecked, so drawing the box from the state sends nothing. The
    // box flips on the click, but run rebuilds it from the old state, disabled, until the answer
    // is in.
    connect(on, &QCheckBox::clicked, this, [this](bool checked) {
        // Switching on asks for a link that never expires; switching off passes no expiry.
        put(checked, checked ? std::optional<PublinkExpiry>(PublinkExpiry::Never) : std::nullopt, std::nullopt);
    });
    onCol->addWidget(on);
    auto* hint = new QLabel(t(QStringLiteral("notePublink.hint")), onRow);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(publinkColor(c.textMuted)));
    onCol->addWidget(hint);
    col->addWidget(onRow);
    // The settings below exist only while the link is on, which is why their handlers can pass
    // true for on.
    if (!s.on)
        return;
    addressRow();
    auto* expiry = publinkRow(QStringLiteral("clock"), t(QStringLiteral("notePublink.expiry")),
                              kesh::notes::publinkExpiryText(s.expiresAt), QStringLiteral("publink-expiry"), body_);
    connect(expiry, &QPushButton::clicked, this, [this] { chooseExpiry(); });
    auto* password = publinkRow(QStringLiteral("key"), t(QStringLiteral("notePublink.password")),
                                t(s.hasPassword ? QStringLiteral("notePublink.passwordOn") : QStringLiteral("notePublink.passwordOff")),
                                QStringLiteral("publink-password"), body_);
    connect(password, &QPushButton::clicked, this, [this] { askPassword(); });
    auto* author = new QCheckBox(t(QStringLiteral("notePublink.showAuthor")), body_);
    author->setIcon(lineIcon(QStringLiteral("person"), c.textSecondary, 20));
    author->setObjectName(QStringLiteral("publink-author"));
    author->setChecked(s.showAuthor);
    author->setContentsMargins(16, 8, 16, 8);
    author->setStyleSheet(QStringLiteral("padding: 8px 16px;"));
    connect(author, &QCheckBox::clicked, this, [this](bool checked) { put(true, std::nullopt, std::nullopt, checked); });
    QWidget* views = publinkLine(QStringLiteral("eye"),
                                 t(QStringLiteral("notePublink.views")) + QStringLiteral("   ·   ") + QString::number(s.views),
                                 QStringLiteral("publink-views"), body_);
    auto* again = publinkRow(QStringLiteral("refresh"), t(QStringLiteral("notePublink.regenerateLink")), {}, QStringLiteral("publink-regenerate"),
                             body_);
    // The colour added at the end overrides the one publinkRow has set, as the later of two equal
    // declarations wins. The icon has to be set again to match.
    again->setStyleSheet(again->styleSheet() + QStringLiteral(" color: %1;").arg(publinkColor(c.negative)));
    setNoteRowIcon(again, QStringLiteral("refresh"), c.negative);
    connect(again, &QPushButton::clicked, this, [this] { regenerate(); });
    // The views line is missing here because it is no control; the second list includes it to fix
    // the order of the rows.
    for (QWidget* w : std::initializer_list<QWidget*>{expiry, password, author, again})
        w->setEnabled(!busy_);
    for (QWidget* w : std::initializer_list<QWidget*>{expiry, password, author, views, again})
        col->addWidget(w);
}

// Sends one request and shows its outcome. busy_ is set before the first wait, so a second call in
// the meantime returns without sending. A failure shows a toast and leaves state_ as it was;
// stateChanged is emitted in both cases. request is taken by value, which keeps it and its
// captures alive in the coroutine while it waits.
QCoro::Task<> NotePublinkSection::run(std::function<QCoro::Task<api::NotePublink>(api::NotesClient& notes)> request, QString success)
{
    if (busy_)
        co_return;
    QPointer<NotePublinkSection> self(this);
    busy_ = true;
    // Draws the controls disabled for the time of the request.
    rebuild();
    // Lives as long as the request.
    api::NotesClient notes = d_.notes.biz.notes();
    try {
        auto running = request(notes);
        api::NotePublink state = co_await std::move(running);
        if (!self)
            co_return;
        state_ = std::move(state);
        if (!success.isEmpty())
            toast(this, success);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        toast(this, errText(e));
    }
    // Has to be cleared before the rebuild, or the controls would stay disabled.
    busy_ = false;
    rebuild();
    emit stateChanged();
}

// Sends the settings of the link through run. Expiry and password go out as given, with no value
// where the caller does not touch them, while the author switch always gets a value. Choosing
// seven days while the author is shown sends on, Day7, no password and author true.
void NotePublinkSection::put(bool on, std::optional<PublinkExpiry> expiry, std::optional<QString> password,
                             std::optional<bool> showAuthor)
{
    if (busy_ || !state_)
        return;
    // A caller that does not change the author switch sends its current value along.
    const bool author = showAuthor.value_or(state_->showAuthor);
    // The lambda owns copies of its values, since it runs inside the coroutine. The task is not
    // awaited here; run carries on by itself and reports through toasts and stateChanged.
    run([id = noteID_, on, expiry, password, author](api::NotesClient& notes) {
        return notes.putNotePublink(id, expiry, on, password, author);
    });
}

// Asks for a new expiry and sends it. busy_ is checked here so that no sheet opens during a
// request, and once more in put, because a request may have started while the sheet was open.
QCoro::Task<> NotePublinkSection::chooseExpiry()
{
    if (busy_)
        co_return;
    QPointer<NotePublinkSection> self(this);
    QList<NoteSheetEntry> entries;
    for (const PublinkExpiryRow& e : kPublinkExpiries)
        entries.append({QLatin1String(e.name), {}, t(QLatin1String(e.label)), QStringLiteral("publink-expiry-") + QLatin1String(e.name)});
    auto choosing = noteSheet(this, t(QStringLiteral("notePublink.expiry")), entries, QStringLiteral("publinkExpiry"));
    const std::optional<QString> word = co_await std::move(choosing);
    // A dismissed sheet gives no word, and nothing is sent.
    if (!self || !word)
        co_return;
    // Turns the word back into its choice: "day7" finds the third row and sends
    // PublinkExpiry::Day7.
    for (const PublinkExpiryRow& e : kPublinkExpiries)
        if (*word == QLatin1String(e.name))
            put(true, e.choice, std::nullopt);
}

// Asks for a password and sends what the dialog gives back. A dialog that was dismissed gives no
// value and changes nothing.
QCoro::Task<> NotePublinkSection::askPassword()
{
    if (busy_ || !state_)
        co_return;
    QPointer<NotePublinkSection> self(this);
    // The dialog offers to remove a password only when one is set.
    auto asking = askPublinkPassword(this, state_->hasPassword);
    const std::optional<QString> password = co_await std::move(asking);
    if (self && password)
        put(true, std::nullopt, *password);
}

// Replaces the link after a confirmation. This is the one request that passes a success text, so
// it alone confirms with a toast.
QCoro::Task<> NotePublinkSection::regenerate()
{
    if (busy_)
        co_return;
    QPointer<NotePublinkSection> self(this);
    auto asking = confirm(this, t(QStringLiteral("notePublink.regenerateTitle")),
                          {t(QStringLiteral("notePublink.regenerateBody")), true, t(QStringLiteral("notePublink.regenerate"))});
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    // run checks busy_ again, which covers a request that started while the question was open.
    auto running = run(
        [id = noteID_](api::NotesClient& notes) { return notes.regenerateNotePublink(id); },
        t(QStringLiteral("notePublink.regenerated")));
    co_await std::move(running);
}

// Shows the password dialog and waits for it. Save and remove both close it with a value, whereas
// cancel closes it without one; the caller can thus tell a change from a dismissal.
QCoro::Task<std::optional<QString>> askPublinkPassword(QWidget* context, bool hasPassword)
{
    auto* dialog = new ModalDialog(context);
    dialog->setObjectName(QStringLiteral("publinkPassword"));
    dialog->body()->addWidget(dialogTitle(t(QStringLiteral("notePublink.passwordTitle")), dialog->card()));
    auto* field = new QLineEdit(dialog->card());
    field->setObjectName(QStringLiteral("publink-pw-field"));
    field->setPlaceholderText(t(QStringLiteral("notePublink.passwordHint")));
    field->setMaxLength(8);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // The field takes digits only, eight at most. It cannot refuse a text for being too short
    // while it is typed, so the full check waits for the save button.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), field));
    dialog->body()->addWidget(field);
    auto* error = new QLabel(dialog->card());
    error->setObjectName(QStringLiteral("publink-pw-error"));
    error->setStyleSheet(QStringLiteral("color: %1;").arg(tg(context).negative.name(QColor::HexArgb)));
    error->hide();
    dialog->body()->addWidget(error);
    if (hasPassword) {
        QPushButton* remove = dialogTextButton(t(QStringLiteral("notePublink.passwordRemove")), QStringLiteral("publink-pw-remove"), dialog->card());
        remove->setStyleSheet(QStringLiteral("color: %1;").arg(tg(context).negative.name(QColor::HexArgb)));
        // Skips the check of the save button and closes with a value, so the caller sends it like
        // a new password.
        QObject::connect(remove, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(QString(QLatin1String(""))); });
        dialog->body()->addWidget(remove);
    }
    QPushButton* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("publink-pw-cancel"), dialog->card());
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
    QPushButton* save = dialogTextButton(t(QStringLiteral("common.save")), QStringLiteral("publink-pw-save"), dialog->card());
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, field, error] {
        const QString text = field->text().trimmed();
        // A refused password keeps the dialog open with the error shown, so it can be corrected.
        if (!kesh::notes::validPublinkPassword(text)) {
            error->setText(t(QStringLiteral("notePublink.passwordBad")));
            error->show();
            return;
        }
        dialog->closeWith(text);
    });
    dialog->body()->addLayout(dialogButtonRow(cancel, save));
    field->setFocus();
    auto running = dialog->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // Passes a dismissal on as no value instead of turning it into a text.
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

// Gives the section a page of its own, with a header above and a hint below. The note ID and the
// dependencies move on to the section, which does the loading; the page keeps neither. Header and
// hint stay in view even while the section has nothing to show.
NotePublinkPage::NotePublinkPage(QString noteID, NoteAccessDeps deps, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("notePublinkPage"));
    setProperty("pageName", QStringLiteral("notePublink"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("notePublink.title")), this));
    section_ = new NotePublinkSection(std::move(noteID), std::move(deps), this);
    col->addWidget(section_);
    auto* hint = new QLabel(t(QStringLiteral("notePublink.editorHint")), this);
    hint->setWordWrap(true);
    hint->setContentsMargins(16, 8, 16, 8);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(this).textMuted.name(QColor::HexArgb)));
    col->addWidget(hint);
    // Takes up the spare height, so the content stays at the top.
    col->addStretch(1);
}

} // namespace kesh::ui::notes

#include "moc_note_publink.cpp"
