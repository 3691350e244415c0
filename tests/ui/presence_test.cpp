/*
 * Checks when a presence line fetches, what it shows meanwhile and what holds it back, with a
 * fetcher that does not answer by itself. A request goes from the line to fetch, which records the
 * user and waits on a OneShot kept in pending; answer completes the oldest one, and the labeler
 * turns the result into text. The first fetch comes only after a shown frame, so tests show the
 * window and wait for fetched to grow before they answer. Fetcher, labeler and app lifecycle are
 * shared state: the fixture clears the first two, and tests that change the lifecycle leave it
 * Resumed.
 */
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_title.h"
#include "src/util/one_shot.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/presence_text.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

// Counts presence fetches and lets the test decide when each one answers.
class PresenceTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        PresenceText::setFetcher([this](QString userID) { return fetch(this, userID); });
        // A short label without clock or translation, so the expected text follows from the answer
        // alone: a lastSeen of 77 gives "seen 77".
        PresenceText::setLabeler([](const PresenceInfo& p, qint64) {
            return p.online ? QStringLiteral("online") : QStringLiteral("seen ") + QString::number(p.lastSeen);
        });
        first = new QWidget;
        nav = new Navigator(first, window);
        nav->resize(window->size());
    }
    void TearDown() override
    {
        // Completes the fetches a test left open, so no coroutine stays suspended on an answer
        // that will not come. This runs before the base class tears down the window.
        for (auto& p : pending)
            p.complete(PresenceInfo{});
        UiTest::TearDown();
        PresenceText::setFetcher({});
        PresenceText::setLabeler({});
    }

    static QCoro::Task<PresenceInfo> fetch(PresenceTest* self, QString userID)
    {
        self->fetched << userID;
        kesh::OneShot<PresenceInfo> answer;
        // The copy in pending and the local one share a single result: completing the copy ends
        // the wait on the local.
        self->pending.push_back(answer);
        co_return co_await answer.wait();
    }
    void answer(PresenceInfo p)
    {
        ASSERT_FALSE(pending.empty());
        auto a = pending.front();
        // Taken out of the list before it is completed, because completing it may resume code that
        // starts another fetch and adds to the list.
        pending.erase(pending.begin());
        a.complete(p);
    }

    QStringList fetched;
    std::vector<kesh::OneShot<PresenceInfo>> pending;
    QWidget* first = nullptr;
    Navigator* nav = nullptr;
};

TEST_F(PresenceTest, FetchesAfterTheFirstFrameAndShowsTheLine)
{
    auto* line = new PresenceText(QStringLiteral("u1"), first, QColor(Qt::green));
    // Building the line must not fetch; the request waits for the window to be shown.
    EXPECT_TRUE(fetched.isEmpty());
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.size() == 1; }, 5000));
    EXPECT_TRUE(line->text().isEmpty()) << "nothing before the first answer";
    answer({true, false, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->fullText() == QStringLiteral("online"); }, 5000));
    EXPECT_TRUE(line->styleSheet().contains(QColor(Qt::green).name()));
    EXPECT_EQ(line->pollTimer()->interval(), 30000);
    EXPECT_TRUE(line->pollTimer()->isActive());
}

TEST_F(PresenceTest, OneFetchAtATime)
{
    auto* line = new PresenceText(QStringLiteral("u1"), first);
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.size() == 1; }, 5000));
    // Both triggers arrive while the first request is still unanswered. They are dropped, not
    // queued, so the count stays at 1 until a refresh after the answer.
    line->refresh();                           // a timer tick
    AppLifecycle::I().set(Lifecycle::Inactive); // and a return to the foreground
    AppLifecycle::I().set(Lifecycle::Resumed);
    settle();
    EXPECT_EQ(fetched.size(), 1);
    answer({false, false, 77});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isFetching(); }, 5000));
    EXPECT_EQ(line->fullText(), QStringLiteral("seen 77"));
    line->refresh();
    // Checked without settling: on a visible, idle line, refresh starts its request within the
    // call.
    EXPECT_EQ(fetched.size(), 2);
}

TEST_F(PresenceTest, PollsOnlyWhileItsPageIsOnTopAndTheAppInFront)
{
    auto* line = new PresenceText(QStringLiteral("u1"), first);
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.size() == 1; }, 5000));
    // The line must be idle first. With a request still open, the refresh below would be dropped
    // for that reason and prove nothing about covered pages.
    answer({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isFetching(); }, 5000));

    auto covered = nav->push(new QWidget);
    settle();
    line->refresh();
    settle();
    EXPECT_EQ(fetched.size(), 1) << "a covered page does not fetch";

    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.size() == 2; }, 5000)) << "uncovered: one fetch after the frame";
    answer({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isFetching(); }, 5000));

    AppLifecycle::I().set(Lifecycle::Paused);
    line->refresh();
    settle();
    EXPECT_EQ(fetched.size(), 2) << "no fetch in the background";
    // The refresh refused while paused is not made up for separately; the return itself causes one
    // fetch, from 2 to 3.
    AppLifecycle::I().set(Lifecycle::Resumed);
    EXPECT_EQ(fetched.size(), 3) << "the return to the foreground refreshes";
}

TEST_F(PresenceTest, ServiceAndNoticeAccountsNeverFetch)
{
    auto* service = new PresenceText(QString::fromLatin1(kServiceAccount), first);
    auto* notice = new PresenceText(QString::fromLatin1(kNoticeAccount), first);
    auto* nobody = new PresenceText(QString(), first);
    show();
    settle();
    // Asks directly as well, so the rule is shown to hold in refresh and not just in the automatic
    // first fetch.
    service->refresh();
    notice->refresh();
    nobody->refresh();
    settle();
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(service->text(), t(QStringLiteral("components.presenceText.service")));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(nobody->isVisible());
    EXPECT_TRUE(service->isVisible());
    // No poll timer exists at all for the service account, as its text is fixed.
    EXPECT_EQ(service->pollTimer(), nullptr);
    EXPECT_FALSE(PresenceText::shownFor(QString::fromLatin1(kNoticeAccount)));
    EXPECT_TRUE(PresenceText::shownFor(QString::fromLatin1(kServiceAccount)));
}

TEST_F(PresenceTest, AFailedFetchKeepsTheLastLine)
{
    auto* line = new PresenceText(QStringLiteral("u1"), first);
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.size() == 1; }, 5000));
    answer({false, false, 5});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isFetching(); }, 5000));
    // Swapped in after a good answer, so there is an earlier line to keep. The failure must also
    // end the fetching state, or the wait below would time out and later refreshes would be
    // dropped.
    PresenceText::setFetcher([](QString) -> QCoro::Task<PresenceInfo> {
        throw std::runtime_error("offline");
        co_return PresenceInfo{};
    });
    line->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isFetching(); }, 5000));
    EXPECT_EQ(line->fullText(), QStringLiteral("seen 5"));
}

// A one-to-one chat's header has no blank second line while the peer's
// presence is on its way; a line with other text shows at once.
TEST_F(PresenceTest, ChatHeaderAddsThePresenceLineOnlyOnceItHasText)
{
    auto* col = new QVBoxLayout(first);
    auto* parts = new chat::ChatTitleParts(first);
    col->addWidget(parts);
    col->addWidget(parts->status());
    chat::TitleStatus status;
    status.lastSeen = true;
    parts->setStatus(status, QStringLiteral("u1"));
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.size() == 1; }, 5000));
    settle();
    // isVisibleTo asks whether the widget itself is hidden on the way up to the window. A hidden
    // widget takes no room in the layout, so the title stands alone until there is text.
    EXPECT_FALSE(parts->status()->isVisibleTo(window)) << "an empty line while presence loads";
    answer({false, false, 42});
    ASSERT_TRUE(QTest::qWaitFor([&] { return parts->status()->isVisibleTo(window); }, 5000));
    EXPECT_EQ(parts->lastSeen()->text(), QStringLiteral("seen 42"));

    // Another peer: the old text goes at once, and the line with it until the answer.
    parts->setStatus(status, QStringLiteral("u2"));
    EXPECT_FALSE(parts->status()->isVisibleTo(window));
    status.burn = QStringLiteral("burn after reading");
    // The same peer again, whose presence is still unanswered: the line comes back for the burn
    // text alone.
    parts->setStatus(status, QStringLiteral("u2"));
    EXPECT_TRUE(parts->status()->isVisibleTo(window)) << "the burn banner needs no presence";
    EXPECT_FALSE(parts->lastSeen()->hasText());
}
