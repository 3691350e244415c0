/*
 * Builds the shared parts of dialogs and two ready-made ones, confirm() and prompt(), as
 * coroutines. Each of the two fills a ModalDialog from the title, text and button helpers,
 * connects the buttons to close it with a value and then suspends on run(). What run() yields
 * becomes the result, and no value counts as a refusal. Styling goes through object names and
 * dynamic properties, so the helpers must polish a widget again when they change a property it may
 * already have been styled by.
 */
#include "src/ui/widgets/dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/ui/widgets/modal.h"

namespace kesh::ui {

QLabel* dialogTitle(const QString& title, QWidget* parent)
{
    auto* l = new QLabel(title, parent);
    l->setObjectName(QStringLiteral("dialogTitle"));
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}

QPushButton* dialogTextButton(const QString& label, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    b->setProperty("kind", kTextButton);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Style sheet rules that test a property are matched when a widget is polished, so setting the
// role alone might not show; unpolish and polish make the style match again.
void markDanger(QPushButton* action)
{
    action->setProperty("role", QStringLiteral("danger"));
    action->style()->unpolish(action);
    action->style()->polish(action);
}

// Pass null for ok to get a row with cancel alone; cancel itself must exist. The row has no parent
// until the caller adds it to a layout, which then owns it.
QHBoxLayout* dialogButtonRow(QPushButton* cancel, QPushButton* ok)
{
    // One look for every dialog: a quiet cancel beside the action.
    cancel->setProperty("role", QStringLiteral("cancel"));
    cancel->style()->unpolish(cancel);
    cancel->style()->polish(cancel);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    row->addWidget(cancel);
    if (ok)
        row->addWidget(ok);
    return row;
}

namespace {

// Keeps Enter in the field from closing the dialog.
class EnterSwallower : public QObject {
public:
    using QObject::QObject;
    // Returning true stops the event before the field sees it, so the field emits no returnPressed
    // and the key does not travel on to the dialog.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int k = static_cast<QKeyEvent*>(e)->key();
        return k == Qt::Key_Return || k == Qt::Key_Enter;
    }
};

} // namespace

// The title and options are taken by value: they live in the coroutine's frame, where references
// could dangle once it suspends.
QCoro::Task<bool> confirm(QWidget* context, QString title, ConfirmOptions options)
{
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("confirmDialog"));
    dlg->setMinimumWidth(360);
    dlg->body()->addWidget(dialogTitle(title, dlg->card()));
    if (options.body) {
        auto* body = new QLabel(*options.body, dlg->card());
        body->setObjectName(QStringLiteral("dialogBody"));
        body->setWordWrap(true);
        QFont f = body->font();
        f.setPixelSize(15);
        body->setFont(f);
        body->setStyleSheet(QStringLiteral("color: %1;").arg(tg(context).textSecondary.name()));
        dlg->body()->addWidget(body);
    }
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dlg->card());
    auto* ok = dialogTextButton(options.ok.value_or(t(QStringLiteral("common.confirm"))), QStringLiteral("okButton"),
                          dlg->card());
    if (options.danger)
        markDanger(ok);
    // Enter confirms here, unlike in prompt().
    ok->setDefault(true);
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->closeWith(false); });
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg] { dlg->closeWith(true); });
    const auto value = co_await dlg->run();
    // Cancel gives false and a dialog closed without a value gives none; both come out as false.
    co_return value && value->toBool();
}

// Returns the trimmed text, or nullopt when the dialog is cancelled. A blank field that is
// confirmed gives an empty string, so callers have to check for that separately.
QCoro::Task<std::optional<QString>> prompt(QWidget* context, QString title, int maxLength, PromptOptions options)
{
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("promptDialog"));
    dlg->setMinimumWidth(380);
    dlg->body()->addWidget(dialogTitle(title, dlg->card()));
    auto* field = new QLineEdit(options.initial, dlg->card());
    field->setObjectName(QStringLiteral("promptField"));
    field->setPlaceholderText(options.hint);
    // Also cuts an initial text that is too long, so it comes before the first count.
    field->setMaxLength(maxLength);
    // Owned by the field and destroyed with it.
    field->installEventFilter(new EnterSwallower(field));
    auto* counter = new QLabel(dlg->card());
    counter->setObjectName(QStringLiteral("promptCounter"));
    counter->setAlignment(Qt::AlignRight);
    QFont cf = counter->font();
    cf.setPixelSize(12);
    counter->setFont(cf);
    counter->setStyleSheet(QStringLiteral("color: %1;").arg(tg(context).textMuted.name()));
    // Counts UTF-16 units, the same measure the field's maximum uses: "abc" with a limit of 20
    // shows 3/20.
    auto count = [counter, field, maxLength] {
        counter->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(maxLength));
    };
    // The initial text was set before the connection below, so its count has to be shown by hand.
    count();
    QObject::connect(field, &QLineEdit::textChanged, counter, count);
    dlg->body()->addWidget(field);
    dlg->body()->addWidget(counter);
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dlg->card());
    auto* ok = dialogTextButton(t(QStringLiteral("common.confirm")), QStringLiteral("okButton"), dlg->card());
    // Keeps the dialog from choosing either button as its default for Enter; the text is submitted
    // by pressing OK on purpose.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->reject(); });
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, field] { dlg->closeWith(field->text().trimmed()); });
    field->setFocus();
    const auto value = co_await dlg->run();
    if (!value)
        co_return std::nullopt;
    co_return value->toString();
}

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QLabel(title, parent)
{
    setObjectName(QStringLiteral("sectionHeader"));
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setContentsMargins(16, 16, 16, 6);
    restyle();
}

void SectionHeader::changeEvent(QEvent* e)
{
    QLabel::changeEvent(e);
    // The accent is written into the style sheet as text, so it is read again once the label sits
    // under another parent.
    if (e->type() == QEvent::ParentChange)
        restyle();
}

void SectionHeader::restyle()
{
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(tg(this).accent.name()));
}

} // namespace kesh::ui

#include "moc_dialogs.cpp"
