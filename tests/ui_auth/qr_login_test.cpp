/*
 * Tests the login panel that draws a code, polls for what became of it and hands a finished
 * sign-in to a callback. Two coroutines stand in for the create and poll requests, taking their
 * answers from a fake reached through a static pointer and counting each call in it. The tests do
 * not wait for the poll timer: tick() stops it and calls poll() directly, so an active timer
 * afterwards shows that the panel chose to go on. The panel moves between loading, pending,
 * scanned and expired, and a refresh after expiry starts over with a new code.
 */
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <ZXing/ReadBarcode.h>

#include <deque>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/auth/qr_login.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// Scripted codes and poll answers; a create may be held until released.
struct FakeQr {
    int creates = 0;
    int polls = 0;
    QStringList polledTokens;
    std::deque<api::QrPoll> answers;  // empty: "pending"
    bool pollFails = false;
    bool createFails = false;
    std::shared_ptr<OneShot<bool>> holdCreate;
    // What the panel's callback received: the sign-in result and the account name, one entry per
    // sign-in.
    QList<std::pair<api::AuthResult, QString>> done;

    static FakeQr*& I()
    {
        static FakeQr* f = nullptr;
        return f;
    }
};

QCoro::Task<api::QrCreated> fakeCreate()
{
    auto* f = FakeQr::I();
    // The number is taken before the wait, so a held create keeps its own token even if another
    // one starts meanwhile.
    const int n = ++f->creates;
    if (auto hold = f->holdCreate) {
        auto waiting = hold->wait();
        co_await std::move(waiting);
    }
    if (FakeQr::I()->createFails)
        throw api::ApiException(500, QStringLiteral("server down"));
    // The token is one letter repeated 48 times, chosen by the create count: the first create
    // gives "bbb...", the second "ccc...". A refreshed code therefore always differs from the one
    // before it.
    const QString token = QString(48, QLatin1Char('a' + n));
    co_return api::QrCreated{token, QStringLiteral("https://example.com/ql/") + token};
}

QCoro::Task<api::QrPoll> fakePoll(QString token)
{
    auto* f = FakeQr::I();
    // Counted before the failure below, so failed polls show up in the count too.
    ++f->polls;
    f->polledTokens << token;
    if (f->pollFails)
        throw std::runtime_error("offline");
    if (f->answers.empty())
        co_return api::QrPoll{QStringLiteral("pending"), {}, {}, {}, {}};
    api::QrPoll a = f->answers.front();
    // Each scripted answer serves one poll. Once the queue is empty, polls go back to "pending".
    f->answers.pop_front();
    co_return a;
}

class QrLoginTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        FakeQr::I() = &fake;
        AuthDeps d;
        d.qrCreate = &fakeCreate;
        d.qrPoll = &fakePoll;
        setAuthDeps(d);
        nav = new Navigator(new QWidget, window);
        nav->resize(window->size());
        show();
    }
    void TearDown() override
    {
        UiTest::TearDown();
        setAuthDeps(AuthDeps{});
        FakeQr::I() = nullptr;
    }

    // Puts a panel on a page of its own and pushes that page. The panel is a child of the page, so
    // popping it deletes the panel and clears the QPointer. A test may call this again after a
    // pop.
    QrLogin* openPanel()
    {
        auto* page = new QWidget;
        auto* lay = new QVBoxLayout(page);
        panel = new QrLogin([](api::AuthResult r, QString account) -> QCoro::Task<> {
            FakeQr::I()->done.append({r, account});
            co_return;
        }, page);
        lay->addWidget(panel);
        pushed.push_back(nav->push(page));
        settle();
        return panel;
    }

    // What a tick of the poll timer does.
    void tick()
    {
        // These checks are part of the test: a tick is only possible while the panel is still
        // polling.
        ASSERT_TRUE(panel->pollTimer());
        ASSERT_TRUE(panel->pollTimer()->isActive());
        // A single-shot timer is inactive once it has fired. Stopping it here copies that, so if
        // it is active after poll(), then poll() started it again.
        panel->pollTimer()->stop();
        panel->poll();
        settle();
    }

    QString tip() const { return panel->findChild<QLabel*>(QStringLiteral("qr-tip"))->text(); }
    bool refreshShown() const { return panel->findChild<QPushButton*>(QStringLiteral("qr-refresh"))->isVisible(); }

    FakeQr fake;
    Navigator* nav = nullptr;
    QPointer<QrLogin> panel;
    std::vector<QCoro::Task<QVariant>> pushed;
};

TEST_F(QrLoginTest, ShowsTheCodeAndPollsOnceEveryTwoSeconds)
{
    openPanel();
    EXPECT_EQ(fake.creates, 1);
    ASSERT_EQ(panel->state(), QrLogin::State::pending);
    EXPECT_EQ(panel->code()->opacity(), 1.0);
    ASSERT_TRUE(panel->pollTimer());
    EXPECT_TRUE(panel->pollTimer()->isSingleShot());
    EXPECT_EQ(panel->pollTimer()->interval(), QrLogin::kPollMs);
    EXPECT_EQ(fake.polls, 0);  // the first poll waits for the timer
    // Counted now and again after three polls: the panel must restart its one timer, not add a new
    // one for each poll.
    EXPECT_EQ(panel->findChildren<QTimer*>().size(), 1);

    for (int i = 1; i <= 3; ++i) {
        tick();
        EXPECT_EQ(fake.polls, i);
        EXPECT_TRUE(panel->pollTimer()->isActive());
    }
    EXPECT_EQ(panel->findChildren<QTimer*>().size(), 1);
    EXPECT_EQ(fake.polledTokens.last(), QString(48, QLatin1Char('b')));
}

TEST_F(QrLoginTest, TheDrawnCodeReadsBackAsTheLink)
{
    openPanel();
    QrCodeView* code = panel->code();
    // The smallest QR symbol is 21 modules wide, so a count above 20 means a real code was built.
    ASSERT_GT(code->modules(), 20);
    // Rendered at two pixel ratios, with the white margin the card gives it.
    for (qreal ratio : {1.0, 2.0}) {
        // At ratio 2 the image has 480 by 480 pixels but is still painted in 240 by 240 logical
        // units, so the same offset works for both ratios. Grayscale8 holds one byte per pixel,
        // which is what the Lum format below reads.
        QImage img(QSize(240, 240) * ratio, QImage::Format_Grayscale8);
        img.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels. The white fill also gives the code the quiet margin
        // a reader needs.
        img.fill(Qt::white);
        code->render(&img, QPoint(20, 20));
        // The row stride is passed because QImage may pad its rows, so the width alone does not
        // tell where the next one starts.
        const ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum,
                                    int(img.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        ASSERT_TRUE(result.isValid()) << ratio;
        EXPECT_EQ(QString::fromStdString(result.text()), panel->link()) << ratio;
    }
}

TEST_F(QrLoginTest, PollAnswersMoveTheState)
{
    struct Case {
        const char* name;
        // In order: status, user ID, IM token, chat token and account name, as the checks on the
        // finished sign-in show.
        api::QrPoll answer;
        bool fails;
        QrLogin::State state;
        bool polling;
        int signIns;
    };
    // A confirmed answer counts only with both a user ID and an IM token. Without one of them it
    // is treated like an unknown status or a failed poll: the panel stays pending and keeps
    // polling. A complete one signs in once and leaves the panel expired, with polling stopped.
    const Case cases[] = {
        {"pending", {"pending", "", "", "", ""}, false, QrLogin::State::pending, true, 0},
        {"unknown status", {"whatever", "", "", "", ""}, false, QrLogin::State::pending, true, 0},
        {"failed poll", {}, true, QrLogin::State::pending, true, 0},
        {"scanned", {"scanned", "", "", "", "Amy"}, false, QrLogin::State::scanned, true, 0},
        {"confirmed without user", {"confirmed", "", "im", "chat", "Amy"}, false, QrLogin::State::pending, true, 0},
        {"confirmed without token", {"confirmed", "u1", "", "chat", "Amy"}, false, QrLogin::State::pending, true, 0},
        {"expired", {"expired", "", "", "", ""}, false, QrLogin::State::expired, false, 0},
        {"confirmed", {"confirmed", "u1", "im", "chat", "Amy"}, false, QrLogin::State::expired, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning over the fake clears its counts and answers but keeps its address, so the
        // static pointer stays valid.
        fake = FakeQr();
        openPanel();
        fake.answers.push_back(c.answer);
        fake.pollFails = c.fails;
        tick();
        EXPECT_EQ(fake.polls, 1);
        EXPECT_EQ(panel->state(), c.state);
        EXPECT_EQ(panel->pollTimer()->isActive(), c.polling);
        EXPECT_EQ(refreshShown(), c.state == QrLogin::State::expired);
        // The code is drawn at full strength only while it can still be scanned; in the scanned
        // and expired states it is dimmed to 0.15.
        EXPECT_EQ(panel->code()->opacity(), c.state == QrLogin::State::pending ? 1.0 : 0.15);
        // Must be an ASSERT, since the lines below read the first entry.
        ASSERT_EQ(fake.done.size(), c.signIns);
        if (c.signIns) {
            EXPECT_EQ(fake.done[0].first.userID, QStringLiteral("u1"));
            EXPECT_EQ(fake.done[0].first.imToken, QStringLiteral("im"));
            EXPECT_EQ(fake.done[0].first.chatToken, QStringLiteral("chat"));
            EXPECT_EQ(fake.done[0].second, QStringLiteral("Amy"));
        }
        nav->pop();
        settle();
    }
}

TEST_F(QrLoginTest, ScannedTipNamesTheScannerOrSomeone)
{
    openPanel();
    fake.answers.push_back({"scanned", "", "", "", ""});
    tick();
    EXPECT_EQ(tip(), qrScannedTip(QString()));
    EXPECT_TRUE(tip().contains(t(QStringLiteral("components.qrLogin.other"))));
    // A scanned panel keeps polling, so a later answer can still replace the name in the tip.
    fake.answers.push_back({"scanned", "", "", "", "Bruno"});
    tick();
    EXPECT_TRUE(tip().contains(QStringLiteral("Bruno")));
}

TEST_F(QrLoginTest, NoRequestWhileAnotherPageCoversIt)
{
    openPanel();
    auto covering = nav->push(new QWidget);
    settle();
    // While covered, a tick must send nothing yet start the timer again. If it did not, polling
    // would stay dead after the covering page is popped.
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(fake.polls, 0);
    EXPECT_TRUE(panel->pollTimer()->isActive());
    nav->pop();
    settle();
    tick();
    EXPECT_EQ(fake.polls, 1);
}

TEST_F(QrLoginTest, RefreshDimsTheOldCodeUntilTheNewOneArrives)
{
    openPanel();
    const QString first = panel->link();
    fake.answers.push_back({"expired", "", "", "", ""});
    tick();
    ASSERT_EQ(panel->state(), QrLogin::State::expired);

    // Set only now, so the first code arrived normally and just the refresh is held in loading.
    fake.holdCreate = std::make_shared<OneShot<bool>>();
    panel->findChild<QPushButton*>(QStringLiteral("qr-refresh"))->click();
    settle();
    EXPECT_EQ(panel->state(), QrLogin::State::loading);
    // The old code stays drawn, but dimmed, until the new one arrives. The refresh button is
    // hidden and polling is off in the meantime.
    EXPECT_EQ(panel->code()->text(), first);
    EXPECT_EQ(panel->code()->opacity(), 0.15);
    EXPECT_FALSE(refreshShown());
    EXPECT_FALSE(panel->pollTimer()->isActive());

    fake.holdCreate->complete(true);
    // Waits for the state itself, for up to five seconds, and goes on as soon as the new code is
    // pending.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->state() == QrLogin::State::pending; }, 5000));
    EXPECT_NE(panel->link(), first);
    EXPECT_EQ(panel->code()->text(), panel->link());
    EXPECT_EQ(panel->code()->opacity(), 1.0);
    EXPECT_TRUE(panel->pollTimer()->isActive());
}

TEST_F(QrLoginTest, FailedCreateToastsAndOffersTheRefresh)
{
    fake.createFails = true;
    openPanel();
    // A create that fails must not leave the panel in loading: it ends in expired, where the
    // refresh button lets the user try again.
    EXPECT_EQ(panel->state(), QrLogin::State::expired);
    EXPECT_TRUE(refreshShown());
    ASSERT_TRUE(currentToast());
    EXPECT_TRUE(currentToast()->text().contains(QStringLiteral("server down")));
    fake.createFails = false;
    panel->findChild<QPushButton*>(QStringLiteral("qr-refresh"))->click();
    settle();
    EXPECT_EQ(panel->state(), QrLogin::State::pending);
}

TEST_F(QrLoginTest, NoTimerOrRequestAfterThePanelCloses)
{
    openPanel();
    // A separate QPointer to the timer, because the panel can no longer be asked for it once the
    // page is gone.
    QPointer<QTimer> timer = panel->pollTimer();
    nav->pop();
    settle();
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(timer.isNull());
    EXPECT_EQ(fake.polls, 0);
}

} // namespace
