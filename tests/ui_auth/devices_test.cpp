/*
 * Checks the text helpers of the device list against a fixed clock, and the devices page against a
 * scripted server. open() builds the page on lambdas that log each call in FakeDevices and answer
 * or throw by its flags, then waits for the first load. Tests click rows, answer the confirmation
 * dialog and compare the log with the rows on screen. The lambdas read the fake when they are
 * called, so a test shapes the next answer by changing the list or a flag after the page is open.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/devices_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using api::DeviceInfo;

namespace {

// Used as the present both by the text helper and by the page, so the results do not depend on the
// day of the run. At 10:00 there is room for two hours back and one hour ahead within the same
// date.
const QDateTime kNow(QDate(2024, 3, 13), QTime(10, 0));

// Days are counted by date, not in spans of 24 hours: 30 hours before 10:00 on the 13th is 04:00
// on the 12th, one day ago. Six days still read as a count; from seven on the date itself is
// shown, without leading zeros. A later time on the same date reads as today, and an unknown time
// gives an empty text.
TEST(DeviceTexts, LastSignInReadsByLocalCalendarDays)
{
    const struct {
        const char* name;
        std::optional<QDateTime> at;
        QString expected;
    } cases[] = {
        {"unknown", std::nullopt, ""},
        {"this morning", kNow.addSecs(-2 * 3600), t("devices.today", {{"time", "08:00"}})},
        {"in the future", kNow.addSecs(3600), t("devices.today", {{"time", "11:00"}})},
        // Eleven hours ago is yesterday, not today.
        {"yesterday evening", QDateTime(QDate(2024, 3, 12), QTime(23, 0)), t("devices.daysAgo", {{"n", 1}})},
        {"30 hours ago", kNow.addSecs(-30 * 3600), t("devices.daysAgo", {{"n", 1}})},
        {"six days", kNow.addDays(-6), t("devices.daysAgo", {{"n", 6}})},
        {"a week", kNow.addDays(-7), "2024/3/6"},
        {"eight days", kNow.addDays(-8), "2024/3/5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceLastLoginText(c.at, kNow), c.expected) << c.name;
}

// A platform the helper does not know, such as "Tizen", keeps its name and is drawn as a phone.
// "Web" counts as a computer.
TEST(DeviceTexts, PlatformNames)
{
    const struct {
        const char* platform;
        QString shown;
        bool computer;  // drawn as a screen, not a phone
    } cases[] = {
        {"IOS", "iPhone", false},   {"OSX", "Mac", true},         {"IPad", "iPad", false},
        {"Linux", "Linux", true},  {"Windows", "Windows", true}, {"Android", t("devices.android"), false},
        {"Web", t("devices.web"), true}, {"AndroidPad", t("devices.androidPad"), false}, {"Tizen", "Tizen", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(devicePlatformName(c.platform), c.shown) << c.platform;
        EXPECT_EQ(deviceIsComputer(c.platform), c.computer) << c.platform;
    }
}

DeviceInfo device(const char* id, const char* platform, bool online = false, bool current = false)
{
    DeviceInfo d;
    d.deviceID = id;
    d.platform = platform;
    d.online = online;
    d.current = current;
    // The same for each device, so one that is offline reads as two days ago.
    d.lastLogin = kNow.addDays(-2);
    return d;
}

// A server scripted per test: the device list (or a failure) and the sign-outs asked.
struct FakeDevices {
    QList<DeviceInfo> list;
    bool failLoad = false;
    bool failSignOut = false;
    int loads = 0;
    // One entry for each call, such as "logout a-2 me-1", added before a scripted failure is
    // thrown, so refused calls are listed too.
    QStringList calls;
};

class DevicesTest : public test::UiTest {
protected:
    DevicesPage* open()
    {
        DevicesPage::Deps deps;
        // The page keeps this raw pointer inside its lambdas, so it must not call them after the
        // fixture is gone.
        FakeDevices* f = &fake;
        deps.devices = [f](QString current) -> QCoro::Task<QList<DeviceInfo>> {
            ++f->loads;
            f->calls << "list " + current;
            // Thrown inside a coroutine, the exception is stored in the task and reaches the page
            // where it awaits the answer.
            if (f->failLoad)
                throw std::runtime_error("offline");
            // co_return may move from a local, so the copy leaves the scripted list whole for the
            // next load.
            QList<DeviceInfo> answer = f->list;
            co_return answer;
        };
        deps.logout = [f](QString id, QString current) -> QCoro::Task<> {
            f->calls << "logout " + id + " " + current;
            if (f->failSignOut)
                throw std::runtime_error("refused");
            // This statement makes the lambda a coroutine. Without it the exception above would
            // leave the call itself instead of the awaited task.
            co_return;
        };
        deps.logoutOthers = [f](QString current) -> QCoro::Task<> {
            f->calls << "logout-others " + current;
            if (f->failSignOut)
                throw std::runtime_error("refused");
            co_return;
        };
        deps.deviceID = [] { return QStringLiteral("me-1"); };
        deps.now = [] { return kNow; };
        auto* page = new DevicesPage(std::move(deps), window);
        page->resize(window->size());
        show();
        page->show();
        // An EXPECT, because GoogleTest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->loading(); }, 5000));
        return page;
    }

    // Object names of the rows shown, in order.
    static QStringList rows(DevicesPage* page)
    {
        QStringList out;
        for (MeRow* row : page->findChildren<MeRow*>())
            if (row->isVisibleTo(page))
                out << row->objectName();
        return out;
    }

    // Answers the open confirmation: true clicks its confirm button.
    void answer(bool yes)
    {
        auto* dlg = window->findChild<ModalDialog*>(QStringLiteral("confirmDialog"));
        // A failure here leaves this helper, not the test that called it.
        ASSERT_NE(dlg, nullptr);
        if (yes)
            dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        else
            dlg->reject();
        settle();
    }

    static void click(QWidget* row) { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10)); }
    static QString lastToast() { return currentToast() ? currentToast()->text() : QString(); }

    FakeDevices fake;
};

TEST_F(DevicesTest, ListsThisDeviceFirstThenTheOthersInOrder)
{
    fake.list = {device("me-1", "Linux", true, true), device("p-2", "Tizen"), device("w-3", "Web", true)};
    DevicesPage* page = open();
    // One load at opening, with this device's own id passed along.
    EXPECT_EQ(fake.calls, QStringList{"list me-1"});
    EXPECT_EQ(rows(page), (QStringList{"device-this", "device-kick-all", "device-p-2", "device-w-3"}));
    auto* unknown = page->findChild<MeRow*>("device-p-2");
    EXPECT_EQ(unknown->accessibleName(), "Tizen");
    // The inner text comes from the sign-in time set in device() and is then placed in the outer
    // phrase.
    EXPECT_EQ(unknown->subtitleLabel()->text(), t("devices.lastLogin", {{"when", t("devices.daysAgo", {{"n", 2}})}}));
    EXPECT_EQ(unknown->value(), t("devices.kickBtn"));
    // Online wins over the last sign-in time.
    EXPECT_EQ(page->findChild<MeRow*>("device-w-3")->subtitleLabel()->text(), t("devices.online"));
    EXPECT_TRUE(page->findChild<QLabel*>("devices-foot")->isVisibleTo(page));
}

// Even an empty answer from the server leaves the row for this device in place.
TEST_F(DevicesTest, OnlyThisDeviceShowsNeitherTheSignOutAllRowNorTheOthers)
{
    for (const QList<DeviceInfo>& list : {QList<DeviceInfo>{device("me-1", "Linux", true, true)}, QList<DeviceInfo>{}}) {
        fake.list = list;
        DevicesPage* page = open();
        EXPECT_EQ(rows(page), QStringList{"device-this"});
        EXPECT_TRUE(page->findChild<QLabel*>("devices-foot")->isVisibleTo(page));
        // Pages are children of the window, so the first would otherwise stay there beneath the
        // second.
        delete page;
    }
}

TEST_F(DevicesTest, SigningOutAsksFirstThenReloadsAndFailuresKeepTheList)
{
    fake.list = {device("me-1", "Linux", true, true), device("a-2", "Android"), device("i-3", "IOS")};
    DevicesPage* page = open();

    // Declined: nothing is sent.
    click(page->findChild<MeRow*>("device-a-2"));
    answer(false);
    EXPECT_EQ(fake.calls, QStringList{"list me-1"});

    // Confirmed: that device goes, then the list is asked again.
    click(page->findChild<MeRow*>("device-a-2"));
    // The fake sign-out only logs its call, so the test takes the device off the list itself
    // before the reload reads it.
    fake.list.removeAt(1);
    answer(true);
    // The count goes up when the second load starts; loading() tells when its rows are in place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.loads == 2 && !page->loading(); }, 5000));
    EXPECT_EQ(fake.calls, (QStringList{"list me-1", "logout a-2 me-1", "list me-1"}));
    EXPECT_EQ(rows(page), (QStringList{"device-this", "device-kick-all", "device-i-3"}));

    // A refused sign-out toasts and does not reload.
    fake.failSignOut = true;
    click(page->findChild<MeRow*>("device-kick-all"));
    answer(true);
    // A refusal starts no load, so the wait is for the fourth entry in the log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.calls.size() == 4; }, 5000));
    EXPECT_EQ(fake.calls.last(), "logout-others me-1");
    // The call is logged before it throws, so the toast is still to come. This also gives a
    // wrongly started reload time to show in the count below.
    settle();
    EXPECT_EQ(fake.loads, 2);
    EXPECT_EQ(lastToast(), t("devices.opFailed", {{"err", errText(std::runtime_error("refused"))}}));

    // A failed reload keeps the rows on screen.
    fake.failLoad = true;
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    // Sent straight to the page, so it need not have the focus. The failed load still counts,
    // which the wait below relies on.
    QCoreApplication::sendEvent(page, &f5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.loads == 3 && !page->loading(); }, 5000));
    settle();
    EXPECT_EQ(rows(page), (QStringList{"device-this", "device-kick-all", "device-i-3"}));
    EXPECT_EQ(lastToast(), t("devices.loadFailed", {{"err", errText(std::runtime_error("offline"))}}));
}

} // namespace
