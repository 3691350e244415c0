// The couple-space lock settings and PIN dialogs through their widgets, over
// a scripted lock server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "src/i18n/i18n.h"
#include "src/im/us/us_lock.h"
#include "src/platform/preferences.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using im::PinResult;

// The lock's server: keeps the PIN and the state, and notes each call.
class UsPagesLockApi : public im::UsLockApi {
public:
    // verify() and off() compare with this directly, while set() does so only when state.on is
    // true. A test that starts with the lock on therefore sets both.
    QString pin;
    im::UsLockState state;
    // Each entry is the call's name and its arguments, split by spaces. get() and reset() add
    // nothing, so loading the lock does not disturb the exact lists the tests compare.
    QStringList calls;

    QCoro::Task<QJsonValue> get() override
    {
        const QJsonValue v = state.toJson();
        co_return v;
    }
    QCoro::Task<PinResult> verify(QString typed) override
    {
        calls << QStringLiteral("verify ") + typed;
        const PinResult r = typed == pin ? PinResult::ok() : PinResult::wrong();
        co_return r;
    }
    QCoro::Task<im::PinReply> off(QString typed) override
    {
        calls << QStringLiteral("off ") + typed;
        // A wrong PIN changes nothing and the reply carries no state.
        if (typed != pin)
            co_return im::PinReply{PinResult::wrong(), std::nullopt};
        state.on = false;
        // Hidden mode ends together with the lock; the PIN and the auto-lock value stay as they
        // were.
        state.hidden = false;
        co_return im::PinReply{PinResult::ok(), state.toJson()};
    }
    QCoro::Task<im::PinReply> set(QString next, std::optional<QString> current) override
    {
        calls << QStringLiteral("set %1 %2").arg(next, current ? *current : QStringLiteral("(none)"));
        // With the lock on, a missing current PIN is refused like a wrong one, since an empty
        // optional never equals a string. With it off, `current` is ignored and any new PIN is
        // taken.
        if (state.on && current != pin)
            co_return im::PinReply{PinResult::waitFor(300), std::nullopt};
        pin = next;
        state.on = true;
        co_return im::PinReply{PinResult::ok(), state.toJson()};
    }
    QCoro::Task<im::PinReply> reset(QString, QString) override { co_return im::PinReply{PinResult::ok(), state.toJson()}; }
    QCoro::Task<QJsonValue> update(std::optional<bool> hidden, std::optional<qint64> autoLock) override
    {
        // A dash stands for an argument left out, and the switch prints as 1 or 0: only an
        // auto-lock of 300 gives "update - 300", only hidden mode on gives "update 1 -".
        calls << QStringLiteral("update %1 %2").arg(hidden ? QString::number(*hidden) : "-", autoLock ? QString::number(*autoLock) : "-");
        if (hidden)
            state.hidden = *hidden;
        if (autoLock)
            state.autoLock = *autoLock;
        const QJsonValue v = state.toJson();
        co_return v;
    }
};

class UsLockPagesTest : public ::testing::Test {
protected:
    // Declared before prefs, so the directory is removed only after the preferences object is
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<UsPagesLockApi> api = std::make_shared<UsPagesLockApi>();
    std::unique_ptr<im::UsLock> lock;
    std::unique_ptr<ui::Navigator> nav;

    void SetUp() override
    {
        // The last argument returns the same number on each call, so the real time does not enter
        // the tests through it.
        lock = std::make_unique<im::UsLock>(api, *prefs, [] { return qint64(1'000'000); });
    }
    void TearDown() override
    {
        // The widgets were given a bare pointer to the lock, so they go first.
        nav.reset();
        lock.reset();
    }

    ui::us::UsLockSettings* open()
    {
        // Loaded before the widgets are built, so they start from the server's state. A test that
        // wants the lock on changes `api` before calling open().
        await(lock->load(QStringLiteral("alice")), 5000);
        auto* settings = new ui::us::UsLockSettings(lock.get());
        nav = std::make_unique<ui::Navigator>(settings);
        nav->resize(480, 800);
        nav->show();
        return settings;
    }
    ui::ModalDialog* pinDialog()
    {
        ui::ModalDialog* dlg = nullptr;
        (void)QTest::qWaitFor([&] {
            // Hidden dialogs are passed over, because one that was just answered may still be a
            // child of nav. With none visible after five seconds the result is null.
            for (auto* d : nav->findChildren<ui::ModalDialog*>(QStringLiteral("askUsPin")))
                if (d->isVisible())
                    dlg = d;
            return dlg != nullptr;
        }, 5000);
        return dlg;
    }
    // Types into the open PIN dialog and confirms it; false when none opened.
    bool answer(const QString& typed)
    {
        ui::ModalDialog* dlg = pinDialog();
        if (!dlg)
            return false;
        QTest::keyClicks(dlg->findChild<ui::us::PinField*>(), typed);
        dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        QPointer<ui::ModalDialog> closing(dlg);
        // Waiting for this dialog to go lets several answers follow each other: the next call then
        // finds the next dialog, not this one again.
        return QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 2000);
    }
    QString toastText() const { return ui::currentToast() ? ui::currentToast()->text() : QString(); }
    void press(const QString& name)
    {
        // A failed assertion here leaves only press(); the test is marked failed but carries on
        // with its next line.
        auto* b = nav->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

TEST_F(UsLockPagesTest, ThePinFieldTakesAtMostSixDigits)
{
    ui::us::PinField field;
    field.show();
    // The letters drop out, leaving 12345678, and the field stops after the sixth digit, 123456.
    QTest::keyClicks(&field, QStringLiteral("12a3b45678"));
    EXPECT_EQ(field.text(), QStringLiteral("123456"));
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhDigitsOnly));
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhSensitiveData));
}

TEST_F(UsLockPagesTest, PinMessagesNameTheWaitOrTheWrongPin)
{
    // The number given to wrong() does not enter the text, while the one given to waitFor() does.
    EXPECT_EQ(ui::us::pinMessage(PinResult::wrong(2)), t(QStringLiteral("us.lock.wrong")));
    EXPECT_EQ(ui::us::pinMessage(PinResult::waitFor(300)), t(QStringLiteral("us.lock.wait"), {{QStringLiteral("n"), QStringLiteral("300")}}));
    EXPECT_EQ(ui::us::pinMessage(PinResult::error(QStringLiteral("server down"))), QStringLiteral("server down"));
}

TEST_F(UsLockPagesTest, SettingAFirstPinAsksNoCurrentPinAndChangingItDoes)
{
    auto* settings = open();
    // Off: the hidden switch cannot be used.
    auto* hidden = settings->findChild<QCheckBox*>(QStringLiteral("hidden"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isEnabled());
    EXPECT_FALSE(hidden->isChecked());
    EXPECT_EQ(settings->findChild<QPushButton*>(QStringLiteral("pinRow"))->text(), t(QStringLiteral("us.lock.set")));

    press(QStringLiteral("pinRow"));
    // Two dialogs in a row: the new PIN, then its confirmation.
    ASSERT_TRUE(answer(QStringLiteral("2468")));
    ASSERT_TRUE(answer(QStringLiteral("2468")));
    // The dialogs close before the reply has been handled, so the toast is the sign that the
    // saving is done and the state can be checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == t(QStringLiteral("us.lock.saved")); }, 5000));
    // One entry only: the confirmation is compared on this side, and "(none)" shows that no
    // current PIN was sent.
    EXPECT_EQ(api->calls, QStringList{QStringLiteral("set 2468 (none)")});
    EXPECT_TRUE(lock->state.value().on);
    EXPECT_FALSE(lock->locked()) << "a new PIN leaves the space open";
    // On: the row changes the PIN, the hidden switch works.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->findChild<QPushButton*>(QStringLiteral("pinRow"))->text() == t(QStringLiteral("us.lock.change")); }, 5000));
    // Looked up again, not taken from `hidden` above, so the check holds even if the settings
    // rebuild their rows when the lock goes on.
    EXPECT_TRUE(settings->findChild<QCheckBox*>(QStringLiteral("hidden"))->isEnabled());

    // Changing asks the current PIN first and sends it along.
    api->calls.clear();
    press(QStringLiteral("pinRow"));
    // Three dialogs this time: the current PIN, the new one and its confirmation.
    ASSERT_TRUE(answer(QStringLiteral("2468")));
    ASSERT_TRUE(answer(QStringLiteral("135790")));
    ASSERT_TRUE(answer(QStringLiteral("135790")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !api->calls.isEmpty(); }, 5000));
    // The exact list also shows that the current PIN is not checked by a separate verify call; it
    // travels with the new one and the server judges it.
    EXPECT_EQ(api->calls, QStringList{QStringLiteral("set 135790 2468")});
}

TEST_F(UsLockPagesTest, ABadNewPinSendsNothing)
{
    // The first case ends after one dialog, as 123 is too short. The second passes that check with
    // 1234 and fails on the confirmation 4321.
    struct Case {
        const char* name;
        QString first;
        QString second; // empty: no second dialog expected
        const char* toast;
    } cases[] = {
        {"three digits", QStringLiteral("123"), QString(), "us.lock.new"},
        {"a different confirmation", QStringLiteral("1234"), QStringLiteral("4321"), "us.lock.mismatch"},
    };
    auto* settings = open();
    ASSERT_NE(settings, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        press(QStringLiteral("pinRow"));
        ASSERT_TRUE(answer(c.first));
        if (!c.second.isEmpty()) {
            ASSERT_TRUE(answer(c.second));
        }
        // The cases expect different messages, so a toast left over from the first does not
        // satisfy the second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == t(QLatin1String(c.toast)); }, 5000)) << toastText().toStdString();
        EXPECT_TRUE(api->calls.isEmpty());
        EXPECT_FALSE(lock->state.value().on);
    }
}

TEST_F(UsLockPagesTest, AutoLockHiddenModeAndTurningOffReachTheServer)
{
    // Both are set before open(), which loads the state from here.
    api->pin = QStringLiteral("2468");
    api->state.on = true;
    auto* settings = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->findChild<QComboBox*>(QStringLiteral("autoLock")) != nullptr; }, 5000));
    auto* choices = settings->findChild<QComboBox*>(QStringLiteral("autoLock"));
    // The test sets no auto-lock value, so 60 is what a fresh UsLockState carries.
    EXPECT_EQ(choices->currentData().toLongLong(), 60);
    choices->setCurrentIndex(2);
    // Qt sends activated() only for a user's choice, not for setCurrentIndex(), so the test emits
    // it itself. The entry at index 2 carries 300.
    emit choices->activated(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock->state.value().autoLock == 300; }, 5000));
    auto* hidden = settings->findChild<QCheckBox*>(QStringLiteral("hidden"));
    // Clicks near the left edge, on the box itself: a check box reacts only over its indicator and
    // label, and the centre of a wide one can miss both.
    QTest::mouseClick(hidden, Qt::LeftButton, {}, QPoint(4, hidden->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock->state.value().hidden; }, 5000));
    // Each control sends only its own value and leaves the other out.
    EXPECT_EQ(api->calls, (QStringList{QStringLiteral("update - 300"), QStringLiteral("update 1 -")}));

    // A wrong PIN keeps the lock; the right one turns it and hidden mode off.
    api->calls.clear();
    press(QStringLiteral("offRow"));
    ASSERT_TRUE(answer(QStringLiteral("1111")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == t(QStringLiteral("us.lock.wrong")); }, 5000));
    EXPECT_TRUE(lock->state.value().on);
    press(QStringLiteral("offRow"));
    ASSERT_TRUE(answer(QStringLiteral("2468")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == t(QStringLiteral("us.lock.offDone")); }, 5000));
    // Both tries reach the server as off calls, so the server decides about the PIN and no verify
    // comes first.
    EXPECT_EQ(api->calls, (QStringList{QStringLiteral("off 1111"), QStringLiteral("off 2468")}));
    EXPECT_FALSE(lock->state.value().on);
    EXPECT_FALSE(lock->state.value().hidden);
    // The lock's state is already off here; the wait is for the widgets to follow it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->findChild<QLabel*>(QStringLiteral("needPin")) != nullptr; }, 5000));
}

} // namespace
} // namespace kesh::test
