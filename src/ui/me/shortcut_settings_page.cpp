/*
 * Builds a page of keyboard shortcut rows and the modal dialog that records a new combination. A
 * click on a rebindable row starts a coroutine that awaits the recorder, checks the combination
 * and hands it to DesktopKeys. The page keeps no copy of the bindings: it listens to three
 * DesktopKeys values and rebuilds its rows when one of them reports a change, so the coroutines
 * never touch the rows. Combinations travel and are compared in a plain form such as "Mod+1", and
 * pass through comboLabel only for display. Since a page can vanish while a dialog is open, code
 * that resumes after an await checks that it still exists before using it.
 */
#include "src/ui/me/shortcut_settings_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "src/desktop/desktop_keys.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

// Applied by reset() without a hotKeyAllowed check, so the value must itself satisfy that rule;
// this one does, as it contains a plus sign.
const QString kDefaultHotKey = QStringLiteral("Ctrl+Alt+A");

// The pattern is anchored at both ends: "Mod+3" is reserved, while "Mod+0", "Mod+12" and
// "Mod+Shift+3" are not.
bool reservedForChats(const QString& combo)
{
    static const QRegularExpression jump(QStringLiteral("^Mod\\+[1-9]$"));
    return jump.match(combo).hasMatch();
}

// Linear search through the label list; an action that is not in it yields an empty string.
QString actionLabel(ShortcutAction action)
{
    for (const auto& [a, label] : actionLabels())
        if (a == action)
            return label;
    return QString();
}

QString usedForText(const QString& combo, const QString& name)
{
    return t(QStringLiteral("app.me.shortcutSettingsPage.usedFor"),
             {{QStringLiteral("combo"), comboLabel(combo)}, {QStringLiteral("name"), name}});
}

QString takenText(const QString& combo)
{
    return t(QStringLiteral("app.me.shortcutSettingsPage.takenBySystem"), {{QStringLiteral("combo"), comboLabel(combo)}});
}

QString recorderTitle(const QString& what)
{
    return t(QStringLiteral("app.me.shortcutSettingsPage.setTitle"), {{QStringLiteral("what"), what}});
}

// A settings row ending in a key cap; a click, Enter or Space runs its tap.
class ShortcutRow : public QWidget {
public:
    // An empty tap makes a passive row: no hand cursor, no keyboard focus and a muted cap.
    ShortcutRow(const QString& title, const QString& cap, std::function<void()> tap, QWidget* parent)
        : QWidget(parent), tap_(std::move(tap))
    {
        setAccessibleName(title);
        if (tap_) {
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::StrongFocus);
        }
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(16, 10, 16, 10);
        h->setSpacing(12);
        auto* label = new QLabel(title, this);
        label->setObjectName(QStringLiteral("title"));
        label->setStyleSheet(type::css(type::kBody));
        label->setWordWrap(true);
        h->addWidget(label, 1);
        // Tests the member tap_, because the parameter tap has already been moved from.
        h->addWidget(new KeyCap(cap, !tap_, this));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The release must land inside the row, so pressing and then dragging off it cancels the
        // click.
        if (tap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            tap_();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (tap_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space))
            tap_();
        else
            QWidget::keyPressEvent(e);
    }

private:
    std::function<void()> tap_;
};

} // namespace

// Other actions are checked before the reserved range, so a combination that is both bound
// elsewhere and reserved is reported under the action's label. Skipping the action itself lets a
// user record its present combination again without a conflict.
std::optional<QString> bindingConflict(const Bindings& bindings, ShortcutAction action, const QString& combo)
{
    for (const auto& [other, bound] : bindings)
        if (other != action && bound == combo)
            return actionLabel(other);
    if (reservedForChats(combo))
        return t(QStringLiteral("app.me.shortcutSettingsPage.nthChat"));
    return std::nullopt;
}

// A plus sign stands for the presence of a modifier. "Ctrl+Alt+A" and "F12" pass; "A" and "F13"
// fail, since the pattern ends at 12.
bool hotKeyAllowed(const QString& combo)
{
    static const QRegularExpression functionKey(QStringLiteral("^F([1-9]|1[0-2])$"));
    return combo.contains(QLatin1Char('+')) || functionKey.match(combo).hasMatch();
}

KeyCap::KeyCap(const QString& text, bool muted, QWidget* parent) : QLabel(text, parent), muted_(muted)
{
    setObjectName(QStringLiteral("keyCap"));
    setAlignment(Qt::AlignCenter);
    restyle();
}

void KeyCap::setMuted(bool muted)
{
    muted_ = muted;
    restyle();
}

// The colours are written into the style sheet as fixed values, so a palette change has to
// generate it again.
void KeyCap::changeEvent(QEvent* e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::PaletteChange)
        restyle();
}

void KeyCap::setLarge()
{
    large_ = true;
    restyle();
}

void KeyCap::restyle()
{
    // A style sheet changes the palette in turn.
    if (restyling_)
        return;
    // Setting the style sheet can re-enter this method through changeEvent before it returns. The
    // flag makes that inner call return at once; without it the two would call each other
    // endlessly.
    restyling_ = true;
    const Tg& pal = tg(this);
    setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 6px; padding: %2; color: %3; %4 }")
                      .arg(pal.hairline.name(), large_ ? QStringLiteral("10px 20px") : QStringLiteral("2px 8px"),
                           (muted_ ? pal.textMuted : pal.textPrimary).name(),
                           type::css(large_ ? type::kHeadline : type::kLabel)));
    restyling_ = false;
}

ShortcutRecorder::ShortcutRecorder(const QString& what, QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("shortcutRecorder"));
    setMinimumWidth(320);
    body()->addWidget(dialogTitle(recorderTitle(what), card()));
    auto* hint = new QLabel(t(QStringLiteral("app.me.shortcutSettingsPage.pressNew")), card());
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name()));
    body()->addWidget(hint);
    cap_ = new KeyCap(QStringLiteral("…"), false, card());
    cap_->setLarge();
    body()->addSpacing(12);
    body()->addWidget(cap_, 0, Qt::AlignHCenter);
    cancel_ = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), card());
    save_ = dialogTextButton(t(QStringLiteral("common.save")), QStringLiteral("okButton"), card());
    // Stays disabled until keyDown has stored a combination, so the button cannot close the dialog
    // with an empty result.
    save_->setEnabled(false);
    // Keys belong to the recorder: the buttons answer the mouse only.
    cancel_->setFocusPolicy(Qt::NoFocus);
    save_->setFocusPolicy(Qt::NoFocus);
    body()->addLayout(dialogButtonRow(cancel_, save_));
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // recorded_ is read at the moment of the click, so the latest combination wins over earlier
    // ones.
    connect(save_, &QPushButton::clicked, this, [this] { closeWith(recorded_); });
    setFocusPolicy(Qt::StrongFocus);
}

// Input for which comboOfEvent gives no combination is ignored, and an earlier recording stays in
// place and can still be saved.
void ShortcutRecorder::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const QString combo = comboOfEvent(key, modifiers);
    if (combo.isEmpty())
        return;
    recorded_ = combo;
    cap_->setText(comboLabel(combo));
    save_->setEnabled(true);
}

bool ShortcutRecorder::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so no application shortcut takes the key.
        e->accept();
        return true;
    // Handled here without reaching the base class, so Escape does not dismiss the dialog and Tab
    // does not move the focus.
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        keyDown(key->key(), key->modifiers());
        return true;
    }
    case QEvent::KeyRelease: return true;
    default: return ModalDialog::event(e);
    }
}

void ShortcutRecorder::showEvent(QShowEvent* e)
{
    ModalDialog::showEvent(e);
    setFocus(Qt::OtherFocusReason);
    // Comes after the base class call because Qt lets only visible widgets grab the keyboard.
    // hideEvent gives the grab back.
    grabKeyboard();
}

void ShortcutRecorder::hideEvent(QHideEvent* e)
{
    releaseKeyboard();
    ModalDialog::hideEvent(e);
}

// The parameters are taken by value so that they live in the coroutine frame across the awaits.
QCoro::Task<std::optional<QString>> recordCombination(QWidget* context, QString what, bool global)
{
    // The pause is awaited before the dialog opens, so pressing the current hot key can be
    // recorded instead of triggering it.
    if (global) {
        auto pausing = DesktopKeys::pauseScreenshot(true);
        co_await std::move(pausing);
    }
    auto* recorder = new ShortcutRecorder(what, context);
    const std::optional<QVariant> value = co_await recorder->run();
    // Resumes before the result is examined, so cancelling the dialog restores the hot key as
    // well.
    if (global) {
        auto resuming = DesktopKeys::pauseScreenshot(false);
        co_await std::move(resuming);
    }
    if (!value || value->toString().isEmpty())
        co_return std::nullopt;
    co_return value->toString();
}

ShortcutSettingsPage::ShortcutSettingsPage(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("shortcutSettingsPage"));
    // Callers may supply their own recorder; otherwise the real dialog is used. After this point
    // record is always callable.
    if (!deps_.record)
        deps_.record = [](QWidget* context, QString what, bool global) {
            return recordCombination(context, std::move(what), global);
        };
    body_ = settingsScaffold(this, t(QStringLiteral("settings.shortcuts")));
    // The cast is unchecked and relies on settingsScaffold giving the body a QVBoxLayout.
    rows_ = static_cast<QVBoxLayout*>(body_->layout());
    DesktopKeys::bindings().listen(this, [this](const Bindings&) { rebuild(); });
    DesktopKeys::screenshot().listen(this, [this](const QString&) { rebuild(); });
    DesktopKeys::screenshotOk().listen(this, [this](bool) { rebuild(); });
    rebuild();
}

// Null when no child has that name. The pointer holds only until the next rebuild, which replaces
// the rows.
QWidget* ShortcutSettingsPage::row(const QString& name) const { return body_->findChild<QWidget*>(name); }

// Rows are appended, so the order of calls is the order on screen; the object name is what row()
// searches for.
QWidget* ShortcutSettingsPage::addRow(const QString& name, const QString& title, const QString& cap,
                                      std::function<void()> tap)
{
    auto* r = new ShortcutRow(title, cap, std::move(tap), body_);
    r->setObjectName(name);
    rows_->addWidget(r);
    return r;
}

void ShortcutSettingsPage::rebuild()
{
    // takeAt hands over the layout item but leaves its widget a child of the body. Detaching the
    // widget at once keeps row() from finding an old row under a reused name. Its deletion waits
    // for the event loop, so a widget whose own handler led to this rebuild is not destroyed in
    // the middle of that call.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    rows_->addWidget(new SectionHeader(t(QStringLiteral("components.tabBar.chats")), body_));
    const Bindings bindings = DesktopKeys::bindings().value();
    for (const auto& [action, label] : actionLabels()) {
        // Remains empty when the action has no entry in the bindings.
        QString combo;
        for (const auto& [a, c] : bindings)
            if (a == action)
                combo = c;
        addRow(QStringLiteral("action-") + storedName(action), label, comboLabel(combo), [this, action, label] {
            // A QCoro coroutine starts running when called and carries on after its task object is
            // dropped, so nothing needs to store it.
            auto recording = rebind(action, label);
            Q_UNUSED(recording);
        });
    }
    addRow(QStringLiteral("openNth"), t(QStringLiteral("app.me.shortcutSettingsPage.openNth")),
           comboLabel(QStringLiteral("Mod+1")) + QStringLiteral(" … 9"), {});
    addRow(QStringLiteral("editLast"), t(QStringLiteral("app.me.shortcutSettingsPage.editLast")),
           t(QStringLiteral("app.me.shortcutSettingsPage.editLastKey")), {});
    addRow(QStringLiteral("newline"), t(QStringLiteral("app.me.shortcutSettingsPage.newline")),
           comboLabel(QStringLiteral("Shift+Enter")), {});

    rows_->addWidget(new SectionHeader(t(QStringLiteral("app.me.shortcutSettingsPage.screenshotHeader")), body_));
    // The title doubles as the status display: it changes when screenshotOk turns false, and the
    // listener on that value triggers the rebuild.
    const QString hotTitle = DesktopKeys::screenshotOk().value()
                                 ? t(QStringLiteral("components.shortcutSettings.screenshot"))
                                 : t(QStringLiteral("app.me.shortcutSettingsPage.screenshotTaken"));
    addRow(QStringLiteral("hotKey"), hotTitle, comboLabel(DesktopKeys::screenshot().value()), [this] {
        auto recording = rebindHotKey();
        Q_UNUSED(recording);
    });

    auto* reset = new QPushButton(t(QStringLiteral("components.shortcutSettings.resetDefault")), body_);
    reset->setObjectName(QStringLiteral("reset"));
    reset->setFlat(true);
    reset->setCursor(Qt::PointingHandCursor);
    reset->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 14px 16px; %2 }")
                             .arg(tg(this).accent.name(), type::css(type::kBody)));
    connect(reset, &QPushButton::clicked, this, [this] {
        auto resetting = this->reset();
        Q_UNUSED(resetting);
    });
    rows_->addWidget(reset, 0, Qt::AlignHCenter);
    finishScaffold(body_);
}

// The label is a copy because a rebuild during recording deletes the row, and with it the lambda
// that held the original.
QCoro::Task<> ShortcutSettingsPage::rebind(ShortcutAction action, QString label)
{
    QPointer<ShortcutSettingsPage> self(this);
    auto recording = deps_.record(this, label, false);
    const std::optional<QString> combo = co_await std::move(recording);
    // The self test comes first, as the page may have been destroyed while the dialog was open. A
    // cancelled recording also ends here, leaving the binding unchanged.
    if (!self || !combo || !Navigator::isStillShown(self))
        co_return;
    // Reads the bindings afresh after the wait, so changes made while recording count. Recording
    // "Mod+3", for example, finds the reserved chat jumps, shows the message and binds nothing.
    if (const std::optional<QString> holder = bindingConflict(DesktopKeys::bindings().value(), action, *combo)) {
        toast(self, usedForText(*combo, *holder));
        co_return;
    }
    auto binding = DesktopKeys::setBinding(action, *combo);
    co_await std::move(binding);
}

QCoro::Task<> ShortcutSettingsPage::rebindHotKey()
{
    QPointer<ShortcutSettingsPage> self(this);
    auto recording = deps_.record(this, t(QStringLiteral("components.shortcutSettings.screenshot")), true);
    const std::optional<QString> combo = co_await std::move(recording);
    if (!self || !combo || !Navigator::isStillShown(self))
        co_return;
    // Rejected before DesktopKeys is asked, so a bare letter never becomes a system-wide key.
    if (!hotKeyAllowed(*combo)) {
        toast(self, t(QStringLiteral("app.me.shortcutSettingsPage.needModMac")));
        co_return;
    }
    auto setting = DesktopKeys::setScreenshot(*combo);
    const bool accepted = co_await std::move(setting);
    // A second await has passed, so the page is checked again before it carries the message.
    if (!accepted && self && Navigator::isStillShown(self))
        toast(self, takenText(*combo));
}

// Uses no member of the page after its awaits, so it needs no guard like the one in rebind. The
// new values reach the rows through the listeners.
QCoro::Task<> ShortcutSettingsPage::reset()
{
    auto resetting = DesktopKeys::resetBindings();
    co_await std::move(resetting);
    auto setting = DesktopKeys::setScreenshot(kDefaultHotKey);
    co_await std::move(setting);
}

} // namespace kesh::ui

#include "moc_shortcut_settings_page.cpp"
