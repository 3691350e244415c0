/*
 * Lets the user set, change, remove and reset the PIN of the couple space, and open the space with
 * it. The dialogs are coroutines that hand back a PIN or nothing; the settings widget passes the
 * PIN to the lock and shows the result as a toast. The lock's state is the single source for the
 * rows, which are built again whenever it changes. Since a page can go away during any wait, the
 * code checks that its widget is still there before it goes on.
 */
#include "src/ui/us/us_lock_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/im/us/us_lock.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/us_space.h"
#include "src/ui/us/pair_history_page.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::us {

namespace {

// Seconds. A new entry also needs its own text in autoLockLabel, which names everything but 0 and
// 60 with the after5 text.
constexpr qint64 kUsAutoLocks[] = {0, 60, 300};

QString autoLockLabel(qint64 seconds)
{
    return t(seconds == 0 ? QStringLiteral("us.lock.now") : seconds == 60 ? QStringLiteral("us.lock.after1") : QStringLiteral("us.lock.after5"));
}

// Asked after a wait and before a toast or a further dialog: the widget may have been deleted, or
// may no longer be on show, in the meantime.
bool stillShown(const QPointer<QWidget>& w)
{
    return w && Navigator::isStillShown(w);
}

QPushButton* lockRow(const QString& name, const QString& title, QWidget* parent)
{
    auto* row = new QPushButton(title, parent);
    row->setObjectName(name);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(44);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 0 20px;"));
    return row;
}

QLabel* lockNote(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setContentsMargins(20, 4, 20, 4);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textMuted.name(QColor::HexArgb)));
    return l;
}

} // namespace

PinField::PinField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("pinField"));
    // Zero to six digits all count as acceptable, so Return works on a short or empty entry too.
    // Whether a new PIN is complete is tested with validUsPin by askNewUsPin and
    // UsForgotPage::save.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), this));
    setMaxLength(6);
    setEchoMode(QLineEdit::Password);
    setAlignment(Qt::AlignCenter);
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    QFont f = font();
    f.setPointSize(22);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    setFont(f);
    setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
}

// For failed results only: an ok result would fall into the default branch and read as a wrong
// PIN, so callers test isOk() first. A wait of 30 puts "30" in place of n.
QString pinMessage(const im::PinResult& result)
{
    switch (result.kind) {
    case im::PinResult::Kind::wait: return t(QStringLiteral("us.lock.wait"), {{QStringLiteral("n"), QString::number(result.wait)}});
    case im::PinResult::Kind::error: return result.message;
    default: return t(QStringLiteral("us.lock.wrong"));
    }
}

// Nothing means the dialog was cancelled; OK on an empty field gives an empty string instead. The
// PIN is not checked here, so callers that need a valid one must test it.
QCoro::Task<std::optional<QString>> askUsPin(QWidget* context, QString title)
{
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("askUsPin"));
    dlg->body()->addWidget(dialogTitle(title, dlg));
    auto* field = new PinField(dlg);
    dlg->body()->addWidget(field);
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dlg);
    auto* ok = dialogTextButton(t(QStringLiteral("common.ok")), QStringLiteral("okButton"), dlg);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, field] { dlg->closeWith(field->text().trimmed()); });
    QObject::connect(field, &QLineEdit::returnPressed, dlg, [dlg, field] { dlg->closeWith(field->text().trimmed()); });
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));
    field->setFocus();
    const std::optional<QVariant> typed = co_await dlg->run();
    if (!typed)
        co_return std::nullopt;
    co_return typed->toString();
}

// Gives a PIN only if it is valid and was typed the same way twice. A cancel or a page that has
// gone ends it silently, while an invalid PIN or a mismatch ends it with a toast; it does not ask
// again by itself.
QCoro::Task<std::optional<QString>> askNewUsPin(QWidget* context)
{
    QPointer<QWidget> guard(context);
    auto first = askUsPin(context, t(QStringLiteral("us.lock.new")));
    const std::optional<QString> pin = co_await std::move(first);
    if (!pin || !stillShown(guard))
        co_return std::nullopt;
    // Checked before the second dialog, so nobody has to repeat a PIN that would be refused. The
    // second entry needs no check of its own, as it must equal this one.
    if (!im::validUsPin(*pin)) {
        toast(guard, t(QStringLiteral("us.lock.new")));
        co_return std::nullopt;
    }
    auto second = askUsPin(guard, t(QStringLiteral("us.lock.confirm")));
    const std::optional<QString> again = co_await std::move(second);
    if (!again || !stillShown(guard))
        co_return std::nullopt;
    if (*again != *pin) {
        toast(guard, t(QStringLiteral("us.lock.mismatch")));
        co_return std::nullopt;
    }
    co_return pin;
}

QCoro::Task<> openUsWithPin(QWidget* context, im::UsLock* lock)
{
    QPointer<QWidget> guard(context);
    // The lock is watched apart from the widget, because either can be deleted while the dialog is
    // open.
    QPointer<im::UsLock> lockGuard(lock);
    auto asking = askUsPin(context, t(QStringLiteral("us.lock.enter")));
    const std::optional<QString> pin = co_await std::move(asking);
    if (!pin || !stillShown(guard) || !lockGuard)
        co_return;
    auto unlocking = lockGuard->unlock(*pin);
    const im::PinResult r = co_await std::move(unlocking);
    if (!stillShown(guard))
        co_return;
    if (!r.isOk()) {
        toast(guard, pinMessage(r));
        co_return;
    }
    // Runs only after a successful unlock. The pushed pages are popped first so that they do not
    // stay on top of the tab being opened.
    if (Navigator* root = Navigator::rootOf(guard))
        root->popUntilFirst();
    home::openUsTab();
}

UsLockSettings::UsLockSettings(im::UsLock* lock, QWidget* parent) : QWidget(parent), lock_(lock)
{
    setObjectName(QStringLiteral("usLockSettings"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // An empty placeholder: rebuild() swaps its new body for the one in the layout, so there must
    // be one before the first call.
    body_ = new QWidget(this);
    col->addWidget(body_);
    if (lock_)
        lock_->state.listen(this, [this](const im::UsLockState&) { rebuild(); });
    rebuild();
}

// Builds a complete new body from the lock's state and then swaps it in, so no row has to be
// updated by hand. Without a lock it shows the default state.
void UsLockSettings::rebuild()
{
    auto* next = new QWidget(this);
    auto* col = new QVBoxLayout(next);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(0);
    const im::UsLockState state = lock_ ? lock_->state.value() : im::UsLockState{};
    auto* caption = new SectionHeader(t(QStringLiteral("us.lock.title")), next);
    col->addWidget(caption);
    auto* pin = lockRow(QStringLiteral("pinRow"), t(state.on ? QStringLiteral("us.lock.change") : QStringLiteral("us.lock.set")), next);
    connect(pin, &QPushButton::clicked, this, [this] {
        auto running = setOrChangePin();
        Q_UNUSED(running);
    });
    col->addWidget(pin);
    // Made in both cases: with a PIN it follows state.hidden and can be clicked, without one it is
    // unchecked, disabled and followed by a note.
    auto* hidden = new QCheckBox(t(QStringLiteral("us.hide.title")), next);
    hidden->setObjectName(QStringLiteral("hidden"));
    auto* hiddenWrap = new QHBoxLayout;
    hiddenWrap->setContentsMargins(20, 8, 20, 8);
    hiddenWrap->addWidget(hidden);
    if (state.on) {
        auto* autoRow = new QHBoxLayout;
        autoRow->setContentsMargins(20, 4, 20, 4);
        autoRow->addWidget(new QLabel(t(QStringLiteral("us.lock.autoLock")), next), 1);
        auto* choices = new QComboBox(next);
        choices->setObjectName(QStringLiteral("autoLock"));
        // The page's colours, light or dark, not the application's.
        const Tg& c = tg(this);
        choices->setStyleSheet(QStringLiteral("QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 10px; }"
                                              "QComboBox QAbstractItemView { color: %1; background: %2; selection-background-color: %3; }")
                                   .arg(c.textPrimary.name(), c.sunken.name(), c.hairline.name(QColor::HexArgb)));
        for (qint64 seconds : kUsAutoLocks)
            choices->addItem(autoLockLabel(seconds), seconds);
        // findData gives -1 for a stored time that is not on offer, such as 120, and the box then
        // shows the first entry. The stored value stays as it is until the user picks one.
        choices->setCurrentIndex(std::max(0, choices->findData(state.autoLock)));
        connect(choices, &QComboBox::activated, this, [this, choices](int index) {
            const qint64 seconds = choices->itemData(index).toLongLong();
            // activated also fires when the current entry is picked again; that needs no call to
            // the lock.
            if (!lock_ || lock_->state.value().autoLock == seconds)
                return;
            // Captures the lock through a QPointer and the seconds by value, because the call may
            // still be running after this handler has returned and the combo box has been
            // replaced.
            auto running = change([lock = QPointer<im::UsLock>(lock_), seconds]() -> QCoro::Task<> {
                if (lock)
                    co_await lock->setAutoLock(seconds);
            });
            Q_UNUSED(running);
        });
        autoRow->addWidget(choices);
        col->addLayout(autoRow);
        hidden->setChecked(state.hidden);
        // clicked, unlike toggled, is not sent by setChecked(), so showing the state can never
        // write it back to the lock.
        connect(hidden, &QCheckBox::clicked, this, [this](bool on) {
            auto running = change([lock = QPointer<im::UsLock>(lock_), on]() -> QCoro::Task<> {
                if (lock)
                    co_await lock->setHidden(on);
            });
            Q_UNUSED(running);
        });
        col->addLayout(hiddenWrap);
        auto* off = lockRow(QStringLiteral("offRow"), t(QStringLiteral("us.lock.off")), next);
        connect(off, &QPushButton::clicked, this, [this] {
            auto running = turnOff();
            Q_UNUSED(running);
        });
        col->addWidget(off);
        auto* forgot = lockRow(QStringLiteral("forgotRow"), t(QStringLiteral("us.lock.forgot")), next);
        connect(forgot, &QPushButton::clicked, this, [this] {
            auto pushing = push(this, new UsForgotPage(lock_));
            Q_UNUSED(pushing);
        });
        col->addWidget(forgot);
    } else {
        hidden->setChecked(false);
        hidden->setEnabled(false);
        col->addLayout(hiddenWrap);
        col->addWidget(lockNote(QStringLiteral("needPin"), t(QStringLiteral("us.hide.needPin")), next));
    }
    col->addWidget(lockNote(QStringLiteral("lockHint"), t(QStringLiteral("us.lock.hint")), next));
    col->addWidget(lockNote(QStringLiteral("hideHint"), t(QStringLiteral("us.hide.hint")), next));
    // replaceWidget() hands back the old layout item, which the caller has to free.
    delete layout()->replaceWidget(body_, next);
    body_->hide();
    // Deleted later, not at once: a rebuild can start from a signal of a control inside this very
    // body, which must survive until its handler returns.
    body_->deleteLater();
    body_ = next;
}

QCoro::Task<> UsLockSettings::setOrChangePin()
{
    QPointer<QWidget> self(this);
    if (!lock_)
        co_return;
    std::optional<QString> current;
    // The current PIN is asked for only when one is set; otherwise setPin gets nothing as its
    // second argument. The old PIN is not tested here, so a wrong one shows up only in the result,
    // after the new one has been typed twice.
    if (lock_->state.value().on) {
        auto asking = askUsPin(this, t(QStringLiteral("us.lock.current")));
        current = co_await std::move(asking);
        if (!current || !stillShown(self))
            co_return;
    }
    auto asking = askNewUsPin(this);
    const std::optional<QString> pin = co_await std::move(asking);
    if (!pin || !stillShown(self) || !lock_)
        co_return;
    auto setting = lock_->setPin(*pin, current);
    const im::PinResult r = co_await std::move(setting);
    // Only the toast is done here; the rows are left to the listener on the lock's state.
    if (stillShown(self))
        toast(self, r.isOk() ? t(QStringLiteral("us.lock.saved")) : pinMessage(r));
}

QCoro::Task<> UsLockSettings::turnOff()
{
    QPointer<QWidget> self(this);
    auto asking = askUsPin(this, t(QStringLiteral("us.lock.current")));
    const std::optional<QString> pin = co_await std::move(asking);
    if (!pin || !stillShown(self) || !lock_)
        co_return;
    auto turning = lock_->turnOff(*pin);
    const im::PinResult r = co_await std::move(turning);
    if (stillShown(self))
        toast(self, r.isOk() ? t(QStringLiteral("us.lock.offDone")) : pinMessage(r));
}

// Runs one change of a setting and shows an exception as a toast. The function is taken by value
// because a coroutine lambda reads its captures from the function object, which therefore has to
// live in this frame until the wait is over.
QCoro::Task<> UsLockSettings::change(std::function<QCoro::Task<>()> call)
{
    QPointer<QWidget> self(this);
    try {
        auto changing = call();
        co_await std::move(changing);
    } catch (const std::exception& e) {
        if (stillShown(self))
            toast(self, errText(e));
    }
    // Also puts a control back after a failure: a box the user has just ticked is replaced by one
    // that shows the stored value. It needs only a living widget, not one on show, so the rows are
    // right when the page is seen again.
    if (self)
        rebuild(); // the state the server answered, or the one kept after a failure
}

UsForgotPage::UsForgotPage(im::UsLock* lock, QWidget* parent) : QWidget(parent), lock_(lock)
{
    setObjectName(QStringLiteral("page-usForgot"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new PageHeader(t(QStringLiteral("us.lock.forgot")), this));
    auto* form = new QVBoxLayout;
    form->setContentsMargins(20, 12, 20, 12);
    form->setSpacing(8);
    auto* hint = new QLabel(t(QStringLiteral("us.lock.forgotHint")), this);
    hint->setWordWrap(true);
    form->addWidget(hint);
    form->addWidget(new QLabel(t(QStringLiteral("us.lock.loginPassword")), this));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    password_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    form->addWidget(password_);
    form->addWidget(new QLabel(t(QStringLiteral("us.lock.new")), this));
    pin_ = new PinField(this);
    // Replaces the name PinField gives itself, so that the two fields can be told apart.
    pin_->setObjectName(QStringLiteral("newPin"));
    form->addWidget(pin_);
    form->addWidget(new QLabel(t(QStringLiteral("us.lock.confirm")), this));
    confirm_ = new PinField(this);
    confirm_->setObjectName(QStringLiteral("confirmPin"));
    form->addWidget(confirm_);
    auto* done = new QPushButton(t(QStringLiteral("common.done")), this);
    done->setObjectName(QStringLiteral("done"));
    done->setProperty("kind", kFilledButton);
    done->setMinimumHeight(40);
    connect(done, &QPushButton::clicked, this, [this] {
        auto saving = save();
        Q_UNUSED(saving);
    });
    done_ = done;
    form->addWidget(done);
    col->addLayout(form);
    col->addStretch(1);
}

// Resets the PIN with the login password instead of the old PIN. The checks come before saving_ is
// set, so a refused entry leaves the button usable, and saving_ keeps a second click from sending
// the request twice.
QCoro::Task<> UsForgotPage::save()
{
    if (saving_ || !lock_)
        co_return;
    if (password_->text().isEmpty()) {
        toast(this, t(QStringLiteral("changePassword.enterCurrent")));
        co_return;
    }
    if (!im::validUsPin(pin_->text())) {
        toast(this, t(QStringLiteral("us.lock.new")));
        co_return;
    }
    if (confirm_->text() != pin_->text()) {
        toast(this, t(QStringLiteral("us.lock.mismatch")));
        co_return;
    }
    QPointer<UsForgotPage> self(this);
    saving_ = true;
    done_->setEnabled(false);
    // The password goes in as its MD5 hex digest, the PIN as typed.
    auto resetting = lock_->resetPin(api::md5Hex(password_->text()), pin_->text());
    const im::PinResult r = co_await std::move(resetting);
    if (!self || !Navigator::isStillShown(self))
        co_return;
    saving_ = false;
    done_->setEnabled(true);
    if (r.isOk()) {
        toast(this, t(QStringLiteral("us.lock.saved")));
        // Pops only while this page is on top; otherwise pop() would take away a page opened over
        // it.
        if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this)
            nav->pop();
    } else if (r.kind == im::PinResult::Kind::wrong) {
        // In this reply "wrong" is about the login password, so the text of pinMessage, which
        // speaks of the PIN, would mislead.
        toast(this, tServer(QStringLiteral("密码不正确")));
    } else {
        toast(this, pinMessage(r));
    }
}

// Returns a reference, so a caller can assign the function as well as call it. It starts empty,
// which must be tested before a call; as a local static it exists from the first use on, whatever
// the start-up order.
std::function<void(QWidget* context)>& openPairHistoryHook()
{
    static std::function<void(QWidget*)> hook;
    return hook;
}

UsSettingsPage::UsSettingsPage(im::UsLock* lock, QWidget* parent) : QWidget(parent), lock_(lock)
{
    setObjectName(QStringLiteral("page-usSettings"));
    setProperty("pageName", QStringLiteral("usSettings"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("me.us")), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 8, 0, 24);
    rows->setSpacing(0);
    auto* pairs = lockRow(QStringLiteral("pairsRow"), t(QStringLiteral("pairs.section")), content);
    pairs->setIcon(lineIcon(QStringLiteral("heart"), tg(this).textPrimary, 18));
    pairs->setToolTip(t(QStringLiteral("me.usPairsSub")));
    connect(pairs, &QPushButton::clicked, this, [this] {
        // Only a space that is both hidden and locked asks for the PIN at this row; in all other
        // cases, a missing lock included, it goes straight to the tab.
        if (lock_ && lock_->hidden() && lock_->locked()) {
            auto opening = openUsWithPin(this, lock_);
            Q_UNUSED(opening);
            return;
        }
        if (Navigator* root = Navigator::rootOf(this))
            root->popUntilFirst();
        home::openUsTab();
    });
    rows->addWidget(pairs);
    rows->addWidget(lockNote(QStringLiteral("pairsSub"), t(QStringLiteral("me.usPairsSub")), content));
    auto* history = lockRow(QStringLiteral("historyRow"), t(QStringLiteral("pairsHist.title")), content);
    history->setIcon(lineIcon(QStringLiteral("clock"), tg(this).textPrimary, 18));
    connect(history, &QPushButton::clicked, this, [this] {
        // Looked up at the click, not when the page is built, so a hook set later still takes
        // effect.
        if (openPairHistoryHook())
            openPairHistoryHook()(this);
        else
            toast(this, t(QStringLiteral("app.homePage.pageSoon")));
    });
    rows->addWidget(history);
    rows->addWidget(lockNote(QStringLiteral("historySub"), t(QStringLiteral("pairsHist.sub")), content));
    rows->addWidget(new UsLockSettings(lock_, content));
    rows->addStretch(1);
    scroll->setWidget(content);
    // Must follow setWidget(), which turns the background fill of its widget on; the fill would
    // hide the paper painted by the page.
    content->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
}

// Paints the page's paper, which shows through the scroll area because that and its viewport are
// left unfilled.
void UsSettingsPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), tg(this).paper);
}

void installUsPages()
{
    installPairPage();
    installPairHistory();
    // The lock is fetched each time the page is created, not once at installation, so a page gets
    // the one in use at that moment.
    nav::pages().usSettings.install([]() -> QWidget* {
        return new UsSettingsPage(home::UsSpace::fromIm().lock);
    });
}

} // namespace kesh::ui::us
