/*
 * Shows the passcode settings as a menu or as a form, rebuilt in place whenever the mode changes.
 * The first mode comes from the lock: a menu when it is on, the Set form when it is off. build()
 * makes the fields for mode_, and save() reads them, checks them, calls the lock service and
 * leaves the page on success. busy_ keeps a second save from starting while one waits, and a
 * ViewGuard tells save() after each await whether the page may still be touched.
 */
#include "src/ui/lock/app_lock_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/lock/app_lock.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/lock/lock_icons.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

QPushButton* menuRow(const QString& label, const QString& name, LockGlyph glyph, const QColor& colour, QWidget* parent)
{
    auto* row = new QPushButton(label, parent);
    row->setObjectName(name);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setIcon(lockGlyphIcon(glyph, colour));
    row->setIconSize(QSize(24, 24));
    row->setMinimumHeight(52);
    // The first arg() fills %1, the colour, and the second %2, the size, although %2 stands
    // earlier in the text.
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 8px; font-size: %2px; color: %1;"
                                      " border: none; }")
                           .arg(colour.name())
                           .arg(type::kBody));
    return row;
}

} // namespace

// mode_ is settled before the body runs, because build() at the end chooses the content by it;
// build() also needs scaffold_ in place.
AppLockPage::AppLockPage(im::AppLock& lock, QWidget* parent)
    : QWidget(parent), lock_(lock), mode_(lock.isOn() ? Mode::Menu : Mode::Set)
{
    setObjectName(QStringLiteral("app-lock-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new AuthScaffold(t(QStringLiteral("appLock.title")), this);
    outer->addWidget(scaffold_);
    build();
}

void AppLockPage::setMode(Mode mode)
{
    mode_ = mode;
    build();
}

void AppLockPage::build()
{
    if (content_) {
        content_->hide();
        content_->deleteLater();  // a menu row may be inside its own click
    }
    // The old fields belong to the content just given up, so the pointers are cleared before the
    // new mode sets those it uses. A null pointer means the mode has no such field.
    current_ = fresh_ = again_ = nullptr;
    content_ = new QWidget(this);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    const Tg& c = tg(this);
    if (mode_ == Mode::Menu) {
        // The menu has nothing to save: an empty widget takes the place of the bar button, and the
        // null pointer tells setBusy() there is no button to switch.
        saveButton_ = nullptr;
        scaffold_->setBarAction(new QWidget);
        auto* lockNow = menuRow(t(QStringLiteral("appLock.lockNow")), QStringLiteral("lock-now"), LockGlyph::Closed,
                                c.textPrimary, content_);
        auto* change = menuRow(t(QStringLiteral("appLock.change")), QStringLiteral("change"), LockGlyph::Edit,
                               c.textPrimary, content_);
        auto* off = menuRow(t(QStringLiteral("appLock.turnOff")), QStringLiteral("turn-off"), LockGlyph::Open,
                            c.negative, content_);
        connect(lockNow, &QPushButton::clicked, this, [this] { lock_.lockNow(); });
        connect(change, &QPushButton::clicked, this, [this] { setMode(Mode::Change); });
        connect(off, &QPushButton::clicked, this, [this] { setMode(Mode::Off); });
        col->addWidget(lockNow);
        col->addWidget(change);
        col->addWidget(off);
    } else {
        auto* saveBtn = new BarButton(t(QStringLiteral("common.done")), [this] { this->save(); });
        saveBtn->setObjectName(QStringLiteral("save"));
        saveButton_ = saveBtn;
        scaffold_->setBarAction(saveBtn);
        auto field = [&](const char* key, const char* name) {
            auto* e = authField(t(QString::fromLatin1(key)), QString::fromLatin1(name), true, content_);
            col->addWidget(e);
            return e;
        };
        // Set gets new and again, Change gets current, new and again, and Off gets current alone.
        // save() relies on this when it reads the fields without testing them for null.
        if (mode_ == Mode::Change || mode_ == Mode::Off)
            current_ = field("appLock.current", "current");
        if (mode_ != Mode::Off) {
            fresh_ = field("appLock.newPassword", "new");
            again_ = field("appLock.again", "again");
        }
        // Enter saves from the last field: "again" in Set and Change, "current" in Off. The focus
        // starts on the first field.
        QLineEdit* last = again_ ? again_ : current_;
        connect(last, &QLineEdit::returnPressed, this, [this] { save(); });
        (current_ ? current_ : fresh_)->setFocus();
    }
    col->addSpacing(8);
    auto* foot = new QLabel(t(QStringLiteral("appLock.foot")), content_);
    foot->setObjectName(QStringLiteral("foot"));
    foot->setWordWrap(true);
    foot->setStyleSheet(QStringLiteral("color: %1; ").arg(c.textMuted.name()) + type::css(type::kCaption));
    col->addWidget(foot);
    scaffold_->body()->insertWidget(0, content_);
    // Adds the stretch below the content once. If the body starts empty, the first build counts 1
    // and adds it; on a rebuild the stretch is already there, so the count is at least 2.
    if (scaffold_->body()->count() == 1)
        scaffold_->body()->addStretch(1);
    // A new button starts enabled, so it is given the present busy state.
    setBusy(busy_);
}

void AppLockPage::setBusy(bool on)
{
    busy_ = on;
    if (saveButton_)
        saveButton_->setEnabled(!on);
}

QCoro::Task<> AppLockPage::save()
{
    // Disabling the button does not stop Enter in a field, so busy_ is tested here as well.
    if (busy_ || mode_ == Mode::Menu)
        co_return;
    setBusy(true);
    auto guard = ViewGuard(this);
    // The whole run follows the mode it began with, even if mode_ changes during an await.
    const Mode mode = mode_;
    QString message;
    try {
        if (mode == Mode::Set || mode == Mode::Change) {
            // Checked before the current passcode, so they cost no attempt.
            if (fresh_->text().size() < kMinLength) {
                toast(this, t(QStringLiteral("appLock.tooShort")));
                setBusy(false);
                co_return;
            }
            if (again_->text() != fresh_->text()) {
                toast(this, t(QStringLiteral("changePassword.mismatch")));
                setBusy(false);
                co_return;
            }
        }
        if (mode == Mode::Change || mode == Mode::Off) {
            auto checking = lock_.tryPassword(current_->text());
            // 0 means the passcode is right, a negative answer that it is wrong, and a positive
            // one is the number put into the "wait" text: 30 gives n = 30.
            const int answer = co_await std::move(checking);
            // Tested before the members are used again, as the page may have been destroyed during
            // the await.
            if (!guard)
                co_return;
            if (answer != 0) {
                current_->clear();
                if (guard.mounted())
                    toast(this, answer < 0 ? t(QStringLiteral("appLock.wrong"))
                                           : t(QStringLiteral("appLock.wait"), {{QStringLiteral("n"), answer}}));
                setBusy(false);
                co_return;
            }
        }
        if (mode == Mode::Off) {
            auto removing = lock_.remove();
            co_await std::move(removing);
            message = t(QStringLiteral("appLock.turnedOff"));
        } else {
            // The copy lives in the coroutine frame, so it lasts through the await whatever
            // becomes of the field.
            const QString passcode = fresh_->text();
            auto storing = lock_.setPassword(passcode);
            co_await std::move(storing);
            message = mode == Mode::Set ? t(QStringLiteral("appLock.turnedOn")) : t(QStringLiteral("appLock.changed"));
        }
    } catch (const std::exception& e) {
        // An empty message marks failure for the steps below: the page stays open and the form can
        // be sent again.
        message.clear();
        if (guard && guard.mounted())
            toast(this, errText(e));
    }
    if (!guard)
        co_return;
    if (!message.isEmpty() && guard.mounted()) {
        toast(this, message);
        // Pops just when this page is on top, so a page opened over it is not closed by mistake.
        // After pop() no member is touched, and busy_ stays set.
        if (auto* nav = Navigator::of(this); nav && nav->canPop() && nav->topPage() == this) {
            nav->pop();
            co_return;
        }
    }
    // Reached after a failure, or when the page was not popped; without it save() would keep
    // returning at its first test.
    setBusy(false);
}

} // namespace kesh::ui

#include "moc_app_lock_page.cpp"
