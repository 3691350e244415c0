// The scanner page: codes read from camera frames and from picked pictures,
// what each kind of text leads to, and the camera's life with the page.
#include <QFile>
#include <QLabel>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/auth/scanner_page.h"
#include "src/ui/auth/scanner_page_decode.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "src/util/share_link.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_scan/qr_pictures.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// 48 hex digits. The page is expected to hand on this bare id, not the link around it, so tests
// compare confirmations with the id.
const QString kScanSignInId = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kScanSignInLink = QStringLiteral("https://srv.test/ql/") + kScanSignInId;
const QString kScanUserLink = QStringLiteral("https://srv.test/u/alice_1");

TEST(QrReading, FindsTheCodesOfAPicture)
{
    const QImage one = test::qrImage(kScanUserLink);
    QImage noise(300, 200, QImage::Format_RGB32);
    noise.fill(Qt::white);
    // A repeating pattern with three black pixels in every eleven along a row. At y = 0, x = 0
    // gives 0 and is black, x = 1 gives 7 and is white, x = 5 gives 35 % 11 = 2 and is black. It
    // has plenty of edges but no code.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            if ((x * 7 + y * 13) % 11 < 3)
                noise.setPixel(x, y, qRgb(0, 0, 0));
    struct Case {
        const char* what;
        QImage picture;
        QStringList texts;
    };
    // Modules of 2 pixels test the small end, and the Chinese text shows that UTF-8 survives the
    // round trip. A null picture has to give an empty list.
    const Case cases[] = {
        {"one code", one, {kScanUserLink}},
        {"small modules", test::qrImage(QStringLiteral("plain text"), 2), {QStringLiteral("plain text")}},
        {"non-latin text", test::qrImage(QStringLiteral("你好，世界")), {QStringLiteral("你好，世界")}},
        {"no code", noise, {}},
        {"empty picture", QImage(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qrTextsInImage(c.picture), c.texts);
    }
    // Two codes: both are found.
    const QStringList both =
        qrTextsInImage(test::sideBySide({test::qrImage(QStringLiteral("left")), test::qrImage(QStringLiteral("right"))}));
    // Sets again, since either code may be found first.
    EXPECT_EQ(QSet<QString>(both.begin(), both.end()), (QSet<QString>{QStringLiteral("left"), QStringLiteral("right")}));
}

TEST(QrReading, ReadsFilesOnAWorkerThread)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("code.png"));
    const QString jpg = dir.filePath(QStringLiteral("code.jpg"));
    ASSERT_TRUE(test::qrImage(kScanSignInLink).save(png));
    // JPEG blurs the edges of the modules, so this also covers a lossy picture, here with modules
    // of 8 pixels.
    ASSERT_TRUE(test::qrImage(kScanSignInLink, 8).save(jpg, "JPEG", 80));
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists and opens but holds no picture. It must read as no texts, the same as a
    // missing file, and not as an error the caller has to handle.
    f.write("not a picture");
    f.close();
    EXPECT_EQ(test::await(readQrTextsInFile(png)), QStringList{kScanSignInLink});
    EXPECT_EQ(test::await(readQrTextsInFile(jpg)), QStringList{kScanSignInLink});
    EXPECT_TRUE(test::await(readQrTextsInFile(broken)).isEmpty());
    EXPECT_TRUE(test::await(readQrTextsInFile(dir.filePath(QStringLiteral("missing.png")))).isEmpty());
    EXPECT_EQ(test::await(readQrTexts(test::qrImage(QStringLiteral("frame")))), QStringList{QStringLiteral("frame")});
}

// Without any camera the system camera reports a failed start, which the page
// shows as the camera message.
TEST(SystemScanCamera, FailsToStartWithoutADevice)
{
    // With a real device the start could succeed, so the failure can only be tested on a machine
    // without one.
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    auto camera = systemScanCamera();
    camera->start();
    // The device is looked up off the GUI thread: the start ends later.
    EXPECT_EQ(camera->state(), ScanCamera::State::starting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera->state() == ScanCamera::State::failed; }, 20000));
    // Stopping does not turn a failed camera idle. The second start is checked without running the
    // event loop, so it has to be failed right away, unlike the first one, which passes through
    // starting.
    camera->stop();
    EXPECT_EQ(camera->state(), ScanCamera::State::failed);
    camera->start();
    EXPECT_EQ(camera->state(), ScanCamera::State::failed);
    releaseScanCamera(std::move(camera));
}

// A camera released while its device is still being looked up goes away once
// the look-up ends, without starting.
TEST(SystemScanCamera, ReleasedWhileLookingUpGoesAway)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    auto camera = systemScanCamera();
    // The watcher is taken before the move, since the unique_ptr is empty after the release.
    QPointer<ScanCamera> watched(camera.get());
    camera->start();
    releaseScanCamera(std::move(camera));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 20000));
}

// Runs the scanner page in a real navigator with a scripted camera. Whatever the page sends out is
// recorded: texts given to the router go to routed, sign-in ids to confirms. Tests feed frames or
// press buttons, let events settle, then compare these lists, the camera's counters and the
// navigator's depth.
class ScanPageTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Links on these two hosts count as the application's own, which decides what the page and
        // the test router accept. TearDown puts the setting back with nullopt, as it outlives the
        // test.
        setShareOriginsForTesting(QStringLiteral("https://srv.test"), QStringLiteral("https://web.test"));
        root = new QWidget;
        root->setObjectName(QStringLiteral("root-page"));
        nav = new Navigator(root, window);
        nav->resize(window->size());
        show();
    }
    void TearDown() override
    {
        UiTest::TearDown();
        setShareOriginsForTesting(std::nullopt, std::nullopt);
    }

    // Pushes a scanner page with a feed camera, a router that takes the
    // application's links, and confirmation pages named by their code.
    QPointer<ScanPage> open(bool usableCamera = true, bool holdStart = false)
    {
        ScanPageDeps deps;
        deps.camera = [this, usableCamera, holdStart]() -> std::unique_ptr<ScanCamera> {
            auto c = std::make_unique<test::FeedCamera>(usableCamera, holdStart);
            camera = c.get();
            // The flag is raised here and lowered by the camera's destructor. After a page closes,
            // check it before using the camera pointer, which may dangle.
            cameraAlive = true;
            c->alive = &cameraAlive;
            return c;
        };
        // The lambda is not a coroutine itself: it passes values to a static one, whose frame
        // keeps its own copies. A suspended task therefore never depends on the lambda's captures.
        deps.pickPicture = [this](QWidget*) -> QCoro::Task<QString> { return pickedTask(picked); };
        deps.openLink = [this](QWidget*, QString text) -> QCoro::Task<bool> {
            // Noted before any wait, so a text counts as routed even while the router is held.
            routed << text;
            // The router accepts exactly what parseScanned recognises: a user link on srv.test is
            // taken, "hello there" is refused.
            return routeTask(parseScanned(text).has_value(), holdRouter);
        };
        deps.confirmPage = [this](QString id) -> QWidget* {
            confirms << id;
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("confirm-") + id);
            return page;
        };
        QPointer<ScanPage> page = new ScanPage(std::move(deps));
        // The push tasks are kept as long as the fixture, not dropped when open() returns.
        pushed.push_back(nav->push(page));
        settle();
        return page;
    }

    static QCoro::Task<QString> pickedTask(QString path) { co_return path; }
    // Answers at once without a hold, otherwise after it completes. The shared pointer is taken by
    // value, so the hold stays alive while this waits.
    static QCoro::Task<bool> routeTask(bool ours, std::shared_ptr<OneShot<bool>> hold)
    {
        if (hold) {
            auto waiting = hold->wait();
            co_await std::move(waiting);
        }
        co_return ours;
    }

    // Counts routed texts and confirmations together since the start or the last clear, so a test
    // that loops over cases has to empty the lists first. Returns false after 10 seconds.
    bool waitForRoutedOrConfirmed(int count)
    {
        return QTest::qWaitFor([&] { return routed.size() + confirms.size() >= count; }, 10000);
    }

    QWidget* root = nullptr;
    Navigator* nav = nullptr;
    test::FeedCamera* camera = nullptr;
    bool cameraAlive = false;
    QString picked;
    std::shared_ptr<OneShot<bool>> holdRouter;
    QStringList routed;
    QStringList confirms;
    std::vector<QCoro::Task<QVariant>> pushed;
};

TEST_F(ScanPageTest, OneSignInCodeSeenManyTimesOpensOneConfirmationInItsPlace)
{
    const QImage code = test::qrImage(kScanSignInLink);
    // Frames are decoded first, so their detections arrive later. The direct calls come ten in a
    // row with no events in between, so the page has to mark itself as done within the first call.
    for (const bool viaFrames : {true, false}) {
        SCOPED_TRACE(viaFrames ? "ten camera frames" : "ten detections at once");
        confirms.clear();
        QPointer<ScanPage> page = open();
        ASSERT_EQ(camera->state(), ScanCamera::State::active);
        test::FeedCamera* cam = camera;
        for (int i = 0; i < 10; ++i) {
            if (viaFrames)
                cam->feed(code);
            else
                page->handle(kScanSignInLink);
        }
        ASSERT_TRUE(waitForRoutedOrConfirmed(1));
        settle();
        EXPECT_EQ(confirms, QStringList{kScanSignInId});
        // Sign-in codes go straight to the confirmation page and never pass the router.
        EXPECT_TRUE(routed.isEmpty());
        // Replaced, not covered: the root and the confirmation are all that is left.
        EXPECT_TRUE(page.isNull());
        EXPECT_EQ(nav->depth(), 2);
        EXPECT_EQ(nav->topPage()->objectName(), QStringLiteral("confirm-") + kScanSignInId);
        EXPECT_FALSE(cameraAlive);
        // Takes the confirmation away, so the next round starts from the root page alone.
        nav->pop();
        settle();
    }
}

// Three texts through the whole path from frame to router. A refused text changes the hint and
// sets the camera running again; an accepted one leaves it stopped and the page handled.
TEST_F(ScanPageTest, WhatATextLeadsTo)
{
    struct Case {
        const char* what;
        QString text;
        bool ours;
        QString hint;
        ScanCamera::State cameraAfter;
    };
    const Case cases[] = {
        {"plain text", QStringLiteral("hello there"), false, t(QStringLiteral("scan.notOurs")),
         ScanCamera::State::active},
        {"another site", QStringLiteral("https://elsewhere.test/u/alice_1"), false, t(QStringLiteral("scan.notOurs")),
         ScanCamera::State::active},
        {"a user link", kScanUserLink, true, t(QStringLiteral("scan.aim")), ScanCamera::State::idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        routed.clear();
        QPointer<ScanPage> page = open();
        EXPECT_EQ(page->hint(), t(QStringLiteral("scan.aim")));
        camera->feed(test::qrImage(c.text));
        ASSERT_TRUE(waitForRoutedOrConfirmed(1));
        settle();
        EXPECT_EQ(routed, QStringList{c.text});
        EXPECT_EQ(page->hint(), c.hint);
        EXPECT_EQ(camera->state(), c.cameraAfter);
        EXPECT_EQ(page->handled(), c.ours);
        // A refusal costs a second start: one when the page opens and one after the router says
        // no. An accepted link leaves it at one.
        EXPECT_EQ(camera->starts, c.ours ? 1 : 2);

        // The same code still in view: refused again and the hint stays, or
        // ignored once the router took it.
        camera->feed(test::qrImage(c.text));
        // A refused text is read again, so its second routing can be waited for. For an accepted
        // one there is nothing to wait for; the feed camera passes frames even when idle, and the
        // page itself has to drop them.
        if (!c.ours) {
            ASSERT_TRUE(waitForRoutedOrConfirmed(2));
        }
        settle();
        EXPECT_EQ(routed.size(), c.ours ? 1 : 2);
        EXPECT_EQ(page->hint(), c.hint);
        EXPECT_TRUE(confirms.isEmpty());
        // The test router opens no page, so the scanner stays on top even after an accepted link.
        EXPECT_EQ(nav->topPage(), page.data());
        nav->pop();
        settle();
    }
}

TEST_F(ScanPageTest, DetectionsWhileTheRouterWorksAreIgnored)
{
    // Held open so that the page stays between detecting a text and learning whether it was taken.
    holdRouter = std::make_shared<OneShot<bool>>();
    QPointer<ScanPage> page = open();
    page->handle(kScanUserLink);
    settle();
    EXPECT_EQ(camera->state(), ScanCamera::State::idle);
    // One more link handed over directly and a sign-in code in a frame. Neither may get through
    // while the first answer is pending, not even the code that would skip the router.
    page->handle(QStringLiteral("https://srv.test/u/bob_22"));
    camera->feed(test::qrImage(kScanSignInLink));
    settle();
    EXPECT_EQ(routed, QStringList{kScanUserLink});
    EXPECT_TRUE(confirms.isEmpty());
    // The value completed here is not read: routeTask returns whether the text was recognised,
    // which is true for this user link.
    holdRouter->complete(true);
    settle();
    EXPECT_TRUE(page->handled());
}

TEST_F(ScanPageTest, PicturesAreReadLikeFrames)
{
    QTemporaryDir dir;
    auto saved = [&](const QString& name, const QImage& image) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    };
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString other = QStringLiteral("https://srv.test/u/bob_22");
    struct Case {
        const char* what;
        QString path;
        // Either of two codes may be found first, so the check accepts both but insists on one
        // routing.
        QStringList routedTexts;  // any one of them, routed once
        QStringList confirmed;
        bool noCodeToast;
    };
    // An empty path is what the picker gives when the user cancels; it must pass silently, while
    // an unreadable file gets the same toast as a picture without a code.
    const Case cases[] = {
        {"cancelled", QString(), {}, {}, false},
        {"no code", saved("blank.png", blank), {}, {}, true},
        {"not a picture", dir.filePath("missing.png"), {}, {}, true},
        {"a user link", saved("user.png", test::qrImage(kScanUserLink)), {kScanUserLink}, {}, false},
        {"two codes", saved("two.png", test::sideBySide({test::qrImage(kScanUserLink), test::qrImage(other)})),
         {kScanUserLink, other}, {}, false},
        {"a sign-in code", saved("login.png", test::qrImage(kScanSignInLink)), {}, {kScanSignInId}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        routed.clear();
        confirms.clear();
        picked = c.path;
        // A toast left from the case before would end the wait below at once and hide a missing
        // one. Deleting null does nothing.
        delete currentToast();
        QPointer<ScanPage> page = open();
        page->findChild<QPushButton*>(QStringLiteral("scan-album"))->click();
        if (c.noCodeToast) {
            // Reading the file ends later, so each case waits for its own sign of completion. The
            // cancelled one has none and only settles.
            ASSERT_TRUE(QTest::qWaitFor([] { return currentToast() != nullptr; }, 10000));
        } else if (!c.routedTexts.isEmpty() || !c.confirmed.isEmpty()) {
            ASSERT_TRUE(waitForRoutedOrConfirmed(1));
        }
        settle();
        if (c.noCodeToast) {
            EXPECT_EQ(currentToast()->text(), t(QStringLiteral("scan.noQrInImage")));
        }
        EXPECT_EQ(routed.size(), c.routedTexts.isEmpty() ? 0 : 1);
        if (!routed.isEmpty()) {
            EXPECT_TRUE(c.routedTexts.contains(routed.first()));
        }
        EXPECT_EQ(confirms, c.confirmed);
        nav->pop();  // the scanner, or the confirmation in its place
        settle();
    }
}

TEST_F(ScanPageTest, WithoutACameraTheMessageShowsAndPicturesStillWork)
{
    QTemporaryDir dir;
    picked = dir.filePath(QStringLiteral("login.png"));
    ASSERT_TRUE(test::qrImage(kScanSignInLink).save(picked));
    // The camera fails inside its first start, so the message is already up when open() returns.
    QPointer<ScanPage> page = open(false);
    auto* denied = page->findChild<QLabel*>(QStringLiteral("scan-denied"));
    ASSERT_TRUE(denied);
    EXPECT_TRUE(denied->isVisible());
    EXPECT_EQ(denied->text(), t(QStringLiteral("scan.cameraDenied")));
    EXPECT_EQ(camera->state(), ScanCamera::State::failed);
    // Frames from a failed camera are not read.
    camera->feed(test::qrImage(kScanUserLink));
    settle();
    page->findChild<QPushButton*>(QStringLiteral("scan-album"))->click();
    ASSERT_TRUE(waitForRoutedOrConfirmed(1));
    settle();
    // Proves that the frame fed above was dropped: had it been read, its user link would be listed
    // here.
    EXPECT_TRUE(routed.isEmpty());
    EXPECT_EQ(confirms, QStringList{kScanSignInId});

    // A usable camera shows no such message.
    nav->pop();
    settle();
    page = open(true);
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("scan-denied"))->isVisible());
}

// A running camera is gone soon after its page closes. One that is still starting outlives the
// page: it is neither stopped nor deleted until the start ends, so releasing it must not depend on
// the page.
TEST_F(ScanPageTest, ClosingReleasesTheCameraAlsoWhileItStarts)
{
    for (const bool starting : {false, true}) {
        SCOPED_TRACE(starting ? "closed while starting" : "closed while running");
        QPointer<ScanPage> page = open(true, starting);
        test::FeedCamera* cam = camera;
        ASSERT_EQ(cam->state(), starting ? ScanCamera::State::starting : ScanCamera::State::active);
        nav->pop();
        settle();
        EXPECT_TRUE(page.isNull());
        if (starting) {
            // Stopped and disposed of only once its start has ended.
            ASSERT_TRUE(cameraAlive);
            // No stop yet: the release waits for the camera to leave the starting state.
            EXPECT_EQ(cam->stops, 0);
            // Turns the camera active, and the pending release stops it within this same call. It
            // is deleted only when events run, so its counter and state can still be read before
            // settle().
            cam->finishStart();
            EXPECT_EQ(cam->stops, 1);
            EXPECT_EQ(cam->state(), ScanCamera::State::idle);
            settle();
        }
        // In the running case this flag is all that may be checked, as the camera itself is
        // already deleted.
        EXPECT_FALSE(cameraAlive);
    }
}

} // namespace
