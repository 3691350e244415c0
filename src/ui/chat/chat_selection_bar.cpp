/*
 * Draws the row of actions for picked messages and asks the user how a deletion should be done.
 * The bar keeps no selection of its own: its owner pushes the number in through setCount, and
 * clicks leave as signals. Theme colours are set at construction and again when the palette or
 * style changes. The dialog stores the chosen option before it accepts, and askDeleteChoice turns
 * the closing of the dialog into a value a coroutine can await.
 */
#include "src/ui/chat/chat_selection_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/widgets/dialogs.h"
#include "src/util/one_shot.h"

namespace kesh::ui::chat {

ChatSelectionBar::ChatSelectionBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatSelectionBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    cancel_ = new QPushButton(t(QStringLiteral("common.cancel")), this);
    cancel_->setFlat(true);
    count_ = new QLabel(this);
    count_->setAlignment(Qt::AlignCenter);
    forward_ = new QPushButton(t(QStringLiteral("chat.pickBar.forward")), this);
    forward_->setFlat(true);
    delete_ = new QPushButton(t(QStringLiteral("common.delete")), this);
    delete_->setFlat(true);
    note_ = new QPushButton(t(QStringLiteral("noteShare.addToNote")), this);
    note_->setObjectName(QStringLiteral("pick-add-note"));
    note_->setFlat(true);
    // Starts hidden, and setCount only enables or disables it, so showing it is up to whoever
    // holds noteButton().
    note_->hide();
    row->addWidget(cancel_);
    // The stretch of 1 gives the label the spare width, which keeps cancel at one end and the
    // actions at the other.
    row->addWidget(count_, 1);
    row->addWidget(note_);
    row->addWidget(forward_);
    row->addWidget(delete_);
    connect(cancel_, &QPushButton::clicked, this, &ChatSelectionBar::cancelled);
    connect(forward_, &QPushButton::clicked, this, &ChatSelectionBar::forwardClicked);
    connect(delete_, &QPushButton::clicked, this, &ChatSelectionBar::deleteClicked);
    connect(note_, &QPushButton::clicked, this, &ChatSelectionBar::noteClicked);
    // Must come after the widgets are created, because setCount and restyle use them without null
    // checks.
    setCount(0);
    restyle();
}

// Cancel is left out on purpose of the rule: with n = 0 the three actions are disabled, yet the
// user can still leave.
void ChatSelectionBar::setCount(int n)
{
    count_->setText(t(QStringLiteral("chat.picked"), {{QStringLiteral("n"), QString::number(n)}}));
    forward_->setEnabled(n > 0);
    delete_->setEnabled(n > 0);
    note_->setEnabled(n > 0);
}

void ChatSelectionBar::restyle()
{
    const Tg& c = tg(this);
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    // A bare colour would also apply to the disabled state, so the muted colour needs its own
    // :disabled rule.
    delete_->setStyleSheet(QStringLiteral("QPushButton { color: %1; } QPushButton:disabled { color: %2; }")
                               .arg(c.negative.name(), c.textMuted.name()));
    forward_->setStyleSheet(QStringLiteral("QPushButton { color: %1; } QPushButton:disabled { color: %2; }")
                                .arg(c.accent.name(), c.textMuted.name()));
    cancel_->setStyleSheet(QStringLiteral("color: %1;").arg(c.accent.name()));
}

void ChatSelectionBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // restyle sets style sheets on the children, not on the bar, so it does not send the bar
    // another StyleChange and loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

void ChatSelectionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Tg& c = tg(this);
    p.fillRect(rect(), c.paper);
    // Drawn after the background, which would otherwise cover this one-pixel top line.
    p.fillRect(QRect(0, 0, width(), 1), c.hairline);
}

DeleteDialog::DeleteDialog(const QString& title, const QList<DeleteOption>& options, QWidget* parent)
    : ModalDialog(parent)
{
    setObjectName(QStringLiteral("deleteDialog"));
    setWindowTitle(title);
    setMinimumWidth(360);
    const Tg& c = tg(this);
    body()->addWidget(dialogTitle(title, card()));
    // One action per option, the destructive ones marked, each with its hint below.
    for (const DeleteOption& o : options) {
        QPushButton* button = dialogTextButton(o.label, QStringLiteral("deleteOption-") + o.choice, card());
        button->setProperty("choice", o.choice);
        if (o.danger)
            markDanger(button);
        body()->addWidget(button);
        buttons_ << button;
        // The choice is captured by value because o refers to a list element that may be gone when
        // the button is clicked.
        connect(button, &QPushButton::clicked, this, [this, choice = o.choice] {
            // Set before accept(), since accept() emits finished and the handler in
            // askDeleteChoice reads choice() right then.
            choice_ = choice;
            accept();
        });
        if (!o.hint.isEmpty()) {
            auto* hint = new QLabel(o.hint, card());
            QFont f = hint->font();
            f.setPixelSize(type::kCaption);
            hint->setFont(f);
            hint->setWordWrap(true);
            hint->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
            body()->addWidget(hint);
        }
    }
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("deleteCancel"), card());
    body()->addLayout(dialogButtonRow(cancel, nullptr));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QCoro::Task<std::optional<QString>> askDeleteChoice(QWidget* context, QString title, QList<DeleteOption> options)
{
    if (!context)
        co_return std::nullopt;
    QPointer<DeleteDialog> dialog = new DeleteDialog(title, options, context->window());
    // The dialog deletes itself once closed, so nothing here may use it after the wait.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    OneShot<std::optional<QString>> answer;
    // With the dialog as context object, this handler cannot run after the dialog is gone, which
    // keeps the raw pointer d valid.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, d = dialog.data()](int result) mutable {
        answer.complete(result == QDialog::Accepted ? std::optional<QString>(d->choice()) : std::nullopt);
    });
    // Covers a dialog destroyed together with its parent window without finishing, which would
    // leave the coroutine waiting. After a normal close it runs as well, so the code relies on the
    // first completion winning.
    QObject::connect(dialog, &QObject::destroyed, qApp, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->open();
    auto wait = answer.wait();
    co_return co_await std::move(wait);
}

} // namespace kesh::ui::chat

#include "moc_chat_selection_bar.cpp"
