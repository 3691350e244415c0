// The signed-in side of a QR sign-in through its widgets: the asking device
// named as the devices page names it, the confirmation reached by its page
// name giving way to the devices page, and the scanner without a camera.
#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/auth/scanner_page.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/me_page.h"
#include "src/ui/me/devices_page.h"
#include "src/ui/widgets/navigator.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_scan/qr_pictures.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// Read by the fake scan at the moment it runs, so a test can change the answer after the
// dependencies are installed. The lambda coroutines here capture nothing and use globals, as
// captures would live in the lambda object and not in the coroutine.
QString gQrPagesPlatform;
QStringList gQrPagesCalls;

// Puts a navigator in the test window with a plain "under" page at the bottom, and answers the QR
// calls locally. Scan and confirm record their code in gQrPagesCalls, which SetUp empties, so a
// test can compare the whole sequence.
class QrPagesTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        gQrPagesPlatform = QStringLiteral("OSX");
        gQrPagesCalls.clear();
        AuthDeps d;
        d.qrScan = [](QString code) -> QCoro::Task<api::QrScanned> {
            gQrPagesCalls << QStringLiteral("scan ") + code;
            co_return api::QrScanned{gQrPagesPlatform, QStringLiteral("10.0.0.7")};
        };
        d.qrConfirm = [](QString code) -> QCoro::Task<QJsonValue> {
            gQrPagesCalls << QStringLiteral("confirm ") + code;
            co_return QJsonValue();
        };
        // Cancelling is answered but not recorded, so it never shows up in the compared call list.
        d.qrCancel = [](QString) -> QCoro::Task<QJsonValue> { co_return QJsonValue(); };
        setAuthDeps(d);
        auto* under = new QWidget;
        under->setObjectName(QStringLiteral("under"));
        nav = new Navigator(under, window);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(nav);
        show();
    }
    void TearDown() override
    {
        UiTest::TearDown();
        // The page registry and the dependencies are shared beyond one test, so both are emptied
        // again for the next.
        kesh::ui::nav::pages().qrConfirm.install({});
        setAuthDeps(AuthDeps{});
    }

    Navigator* nav = nullptr;
    // Holds the tasks returned by push for the life of the fixture. No test awaits them; they look
    // at the navigator and its pages instead.
    std::vector<QCoro::Task<QVariant>> pushed;
};

// Covers the three ways a platform gets its name: "OSX" becomes the fixed "Mac", "Android" goes
// through a translation, and a platform without a name of its own, "Tizen", is shown as it came.
TEST_F(QrPagesTest, TheAskingDeviceIsNamedAsOnTheDevicesPage)
{
    const struct {
        const char* answer;
        QString shown;
    } cases[] = {
        {"OSX", QStringLiteral("Mac")},
        {"Android", t(QStringLiteral("devices.android"))},
        {"Tizen", QStringLiteral("Tizen")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        gQrPagesPlatform = QString::fromLatin1(c.answer);
        QPointer<QrConfirmPage> page = new QrConfirmPage(QStringLiteral("code-1"));
        pushed.push_back(nav->push(page));
        // The page first has to get the scan's answer, so the label is waited for. The assertion
        // also protects the next statement, which dereferences the label.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QLabel*>(QStringLiteral("qr-ask")); }, 5000));
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("qr-ask"))->text().toStdString(),
                  t(QStringLiteral("qrConfirm.ask"), {{QStringLiteral("platform"), c.shown}}).toStdString());
        // Goes back to the bottom page before the next case pushes its own confirmation.
        nav->pop();
        settle();
    }
}

// Follows the whole path: the installed factory is stored under the page name, calling that name
// with a code builds the confirmation, and a click on its button leads to the devices page built
// by the factory.
TEST_F(QrPagesTest, TheNamedConfirmationPageEndsOnTheDevicesPageInItsPlace)
{
    home::installQrConfirmPage([] {
        DevicesPage::Deps deps;
        // An empty list is enough, as only the arrival of the page is checked, not its rows.
        deps.devices = [](QString) -> QCoro::Task<QList<api::DeviceInfo>> { co_return QList<api::DeviceInfo>{}; };
        deps.deviceID = [] { return QStringLiteral("desk-1"); };
        return new DevicesPage(std::move(deps));
    });
    // The page comes back through the registry as a more general type. A wrong or missing page
    // makes the cast null and fails the assertion below.
    QPointer<QrConfirmPage> page =
        qobject_cast<QrConfirmPage*>(kesh::ui::nav::pages().qrConfirm(QStringLiteral("code-7")));
    ASSERT_TRUE(page);
    pushed.push_back(nav->push(page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QPushButton*>(QStringLiteral("confirm")); }, 5000));
    page->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<DevicesPage*>(nav->topPage()); }, 5000));
    // The devices page can be on top before the old page is destroyed, so events are let through
    // before the guarded pointer is checked.
    settle();
    EXPECT_TRUE(page.isNull());
    // Two pages are left, "under" and the devices page. Had the new page been pushed over the
    // confirmation, the depth would be 3.
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->page(0)->objectName(), QStringLiteral("under"));
    // Comparing the full list proves that the code passed by name reached both calls and that each
    // was made once, scan before confirm.
    EXPECT_EQ(gQrPagesCalls, (QStringList{QStringLiteral("scan code-7"), QStringLiteral("confirm code-7")}));
}

// Without a camera the refusal never lies across the aiming frame, in short
// and tall windows and in languages with long texts.
TEST_F(QrPagesTest, TheCameraRefusalKeepsClearOfTheAimingFrame)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    // The temporary preferences stay installed while the language changes. They live on this
    // test's stack, so the instance pointer has to be cleared before the test returns.
    Preferences::setInstanceForTesting(&prefs);
    // Each size is tried in each of the four languages, twelve rounds in all, with a new page for
    // every round.
    const QSize sizes[] = {{440, 760}, {360, 560}, {300, 420}};
    for (const char* lang : {"zh-CN", "th", "vi", "en"}) {
        test::await(setLang(QString::fromLatin1(lang)));
        for (const QSize& size : sizes) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            window->resize(size);
            ScanPageDeps deps;
            // False makes this a camera that cannot be used, which brings up the refusal text.
            deps.camera = [] { return std::make_unique<test::FeedCamera>(false); };
            QPointer<ScanPage> page = new ScanPage(std::move(deps));
            pushed.push_back(nav->push(page));
            settle();
            auto* denied = page->findChild<QLabel*>(QStringLiteral("scan-denied"));
            auto* aim = page->findChild<QWidget*>(QStringLiteral("scan-aim"));
            auto* hint = page->findChild<QLabel*>(QStringLiteral("scan-hint"));
            auto* bar = page->findChild<QWidget*>(QStringLiteral("scan-bar"));
            ASSERT_TRUE(denied && aim && hint && bar);
            ASSERT_TRUE(denied->isVisible());
            EXPECT_EQ(denied->text().toStdString(), t(QStringLiteral("scan.cameraDenied")).toStdString());
            // The whole text fits its box, which touches neither the frame, the bar nor the hint.
            EXPECT_GE(denied->height(), denied->heightForWidth(denied->width()));
            // The frame may be hidden when a window has no room for both; then there is nothing to
            // overlap. The check for heights of 760 and more keeps this from hiding a frame that
            // should be there.
            if (aim->isVisible()) {
                EXPECT_FALSE(denied->geometry().intersects(aim->geometry()))
                    << denied->geometry().y() << "+" << denied->height() << " vs " << aim->geometry().y();
            }
            // geometry() is relative to the parent widget, so these comparisons count on the bar,
            // the refusal, the frame and the hint sharing one parent.
            EXPECT_GE(denied->geometry().top(), bar->geometry().bottom());
            EXPECT_LE(denied->geometry().bottom(), hint->geometry().top());
            // In a tall window the frame stays, with the refusal above it.
            if (size.height() >= 760) {
                EXPECT_TRUE(aim->isVisible());
            }
            nav->pop();
            settle();
        }
    }
    // The language goes back while the temporary preferences are still installed; only then are
    // they detached.
    test::await(setLang(QStringLiteral("zh-CN")));
    Preferences::setInstanceForTesting(nullptr);
}

} // namespace
