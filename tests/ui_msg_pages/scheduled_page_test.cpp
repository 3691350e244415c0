/*
 * Checks the page of scheduled messages against a fake server that logs the calls it gets. The
 * page receives a table of coroutines, loads its list through it, and after an action loads again,
 * so the tests compare the log with the rows and the view. A load that succeeds also passes the
 * list to a changed callback. Row tests build single rows from records and need no page. Loads can
 * be held open to look at the page while it waits.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/media/cached_url_image.h"
#include "src/ui/message/schedule_time.h"
#include "src/ui/message/scheduled_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"

using kesh::OneShot;
using kesh::t;
using kesh::api::ScheduledMsg;
using namespace kesh::ui::message;

namespace {

// The defaults give a pending record without time, error or extra data, so a test spells out just
// what matters to it.
ScheduledMsg scheduledRecord(const QString& id, qint64 type, QJsonObject content, std::optional<QDateTime> at = std::nullopt,
                             QString status = QStringLiteral("pending"), QString err = {}, QString ex = {})
{
    ScheduledMsg m;
    m.id = id;
    m.contentType = type;
    m.content = std::move(content);
    m.at = at;
    m.status = std::move(status);
    m.err = std::move(err);
    m.ex = std::move(ex);
    return m;
}

ScheduledMsg textRecord(const QString& id, const QString& text, std::optional<QDateTime> at = std::nullopt)
{
    return scheduledRecord(id, 101, QJsonObject{{QStringLiteral("content"), text}}, at);
}

// The server side of the page: a list, the calls made, and optional holds and failures.
struct ScheduledServer {
    // Stands for the server's state: a reload sees whatever is in here at that moment.
    QList<ScheduledMsg> stored;
    QStringList calls;
    bool failList = false;
    bool failActions = false;
    // While set, a load waits on it, and neither stored nor failList is looked at. Reset it to let
    // later loads answer by themselves.
    std::optional<OneShot<QList<ScheduledMsg>>> heldList;
    // The start time last given to askTime. It stays from one call to the next.
    std::optional<QDateTime> askedInitial;
    // Empty means that the user cancelled the time picker.
    std::optional<QDateTime> answerTime;
    bool confirmAnswer = true;
    // One entry for each time the page handed its list on, in order.
    QList<QList<ScheduledMsg>> changes;

    // The closures capture this, so the server must outlive every page that was given them.
    ScheduledPageCalls pageCalls()
    {
        ScheduledPageCalls c;
        c.list = [this](QString conv) -> QCoro::Task<QList<ScheduledMsg>> {
            // Logged before the hold and the failure, so a load that waits or fails is in the log
            // as well.
            calls.append(QStringLiteral("list ") + conv);
            if (heldList) {
                auto waiting = heldList->wait();
                co_return co_await std::move(waiting);
            }
            if (failList)
                throw std::runtime_error("list down");
            // A copy: co_return of a member lvalue would move from it.
            const QList<ScheduledMsg> copy = stored;
            co_return copy;
        };
        // Shared by the three actions. It never suspends, so the log entry is there as soon as the
        // action is called, also when it fails.
        auto action = [this](QString what) -> QCoro::Task<QJsonValue> {
            calls.append(what);
            if (failActions)
                throw std::runtime_error("server says no");
            co_return QJsonValue();
        };
        // The record goes before the action completes, so the reload that follows no longer finds
        // it. With failActions set it stays, as on a server that refused.
        c.sendNow = [this, action](QString id) {
            for (qsizetype i = 0; i < stored.size(); ++i)
                if (stored[i].id == id && !failActions)
                    stored.removeAt(i);
            return action(QStringLiteral("send ") + id);
        };
        // The time is logged in UTC, so the expected text does not depend on the local zone.
        c.reschedule = [action](QString id, QDateTime at) {
            return action(QStringLiteral("move %1 %2").arg(id, kesh::api::utcIso(at)));
        };
        c.remove = [this, action](QString id) {
            for (qsizetype i = 0; i < stored.size(); ++i)
                if (stored[i].id == id && !failActions)
                    stored.removeAt(i);
            return action(QStringLiteral("delete ") + id);
        };
        c.askTime = [this](QWidget*, std::optional<QDateTime> initial) -> QCoro::Task<std::optional<QDateTime>> {
            askedInitial = initial;
            co_return answerTime;
        };
        c.confirmDelete = [this](QWidget*, QString title) -> QCoro::Task<bool> {
            calls.append(QStringLiteral("confirm ") + title);
            co_return confirmAnswer;
        };
        return c;
    }

    ScheduledMsgsPage::Changed changed()
    {
        return [this](const QList<ScheduledMsg>& list) { changes.append(list); };
    }
};

// Pages hold closures that point into server, and a load may still be suspended when a test ends.
// The fixture therefore ends any held load before its members are destroyed.
class ScheduledPageTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Failing the hold resumes a load that still waits. Sending the posted events lets it
        // finish while server and pages exist.
        if (server.heldList)
            server.heldList->fail(std::make_exception_ptr(std::runtime_error("over")));
        QCoreApplication::sendPostedEvents();
    }
    // The fixture owns the page, and the caller gets a plain pointer that is valid until the test
    // ends. The first load is already under way on return, so holds, failures and stored records
    // have to be set before the call.
    ScheduledMsgsPage* openPage()
    {
        auto* page = new ScheduledMsgsPage(QStringLiteral("si_a_b"), server.changed(), server.pageCalls());
        page->resize(420, 600);
        page->show();
        pages.emplace_back(page);
        return page;
    }
    ScheduledServer server;
    // Declared after server, so the pages are destroyed first.
    std::vector<std::unique_ptr<ScheduledMsgsPage>> pages;
};

// The leading sign follows the kind and the state, the trailing one the state alone: a pending
// record gets a menu, a failed one a delete button and one being sent neither.
TEST(ScheduledRowTest, RowsFollowKindAndStatus)
{
    const QDateTime at(QDate(2027, 1, 2), QTime(3, 4), Qt::UTC);
    // An empty address counts as none, so the row shows the clock and not a thumbnail.
    const QJsonObject noPictures{{QStringLiteral("sourcePicture"), QJsonObject{{QStringLiteral("url"), QString()}}}};
    struct Case {
        const char* name;
        ScheduledMsg msg;
        ScheduledRow::Leading leading;
        ScheduledRow::Trailing trailing;
        QString title;
        QStringList subtitles;
    };
    // The record is in UTC but the label is made from local time, so the expected line is
    // converted the same way.
    const QString atLine = t(QStringLiteral("chat.schedule.at"), {{QStringLiteral("time"), scheduleWhenLabel(at.toLocalTime())}});
    // Some rows take their title from different places. A text uses content, a quote uses text,
    // and a file puts its name into the summary. The video has no content, so its title is the
    // video summary followed by the caption found in ex. The failed record has no time and shows
    // just its error as a subtitle.
    const Case cases[] = {
        {"pending text", textRecord(QStringLiteral("1"), QStringLiteral("hello"), at), ScheduledRow::Leading::Clock,
         ScheduledRow::Trailing::More, QStringLiteral("hello"), {atLine}},
        {"sending", scheduledRecord(QStringLiteral("2"), 101, {{QStringLiteral("content"), QStringLiteral("hi")}}, at,
                                    QStringLiteral("sending")),
         ScheduledRow::Leading::Clock, ScheduledRow::Trailing::Sending, QStringLiteral("hi"), {atLine}},
        {"failed without time",
         scheduledRecord(QStringLiteral("3"), 101, {{QStringLiteral("content"), QStringLiteral("x")}}, std::nullopt,
                         QStringLiteral("failed"), QStringLiteral("peer gone")),
         ScheduledRow::Leading::Failed, ScheduledRow::Trailing::Delete, QStringLiteral("x"),
         {t(QStringLiteral("channels.scheduleFailedItem"), {{QStringLiteral("err"), QStringLiteral("peer gone")}})}},
        {"picture without any address", scheduledRecord(QStringLiteral("4"), 102, noPictures), ScheduledRow::Leading::Clock,
         ScheduledRow::Trailing::More, kesh::utilText("im.summary.image"), {}},
        {"file", scheduledRecord(QStringLiteral("5"), 105, {{QStringLiteral("fileName"), QStringLiteral("a.pdf")}}),
         ScheduledRow::Leading::File, ScheduledRow::Trailing::More,
         kesh::utilText("im.summary.file", {{QStringLiteral("name"), QStringLiteral("a.pdf")}}).trimmed(), {}},
        {"captioned video without snapshot",
         scheduledRecord(QStringLiteral("6"), 104, {}, std::nullopt, QStringLiteral("pending"), {},
                         QStringLiteral(R"({"caption":"look"})")),
         ScheduledRow::Leading::Clock, ScheduledRow::Trailing::More,
         kesh::utilText("im.summary.video") + QStringLiteral(" look"), {}},
        {"quote", scheduledRecord(QStringLiteral("7"), 114, {{QStringLiteral("text"), QStringLiteral("re: yes")}}),
         ScheduledRow::Leading::Clock, ScheduledRow::Trailing::More, QStringLiteral("re: yes"), {}},
    };
    for (const Case& c : cases) {
        ScheduledRow row(c.msg);
        EXPECT_EQ(row.leading(), c.leading) << c.name;
        EXPECT_EQ(row.trailing(), c.trailing) << c.name;
        EXPECT_EQ(row.title(), c.title) << c.name;
        EXPECT_EQ(row.subtitles(), c.subtitles) << c.name;
        // A message already being sent can no longer be changed, so that row has no button.
        EXPECT_EQ(row.actionButton() == nullptr, c.trailing == ScheduledRow::Trailing::Sending) << c.name;
    }
}

// The row starts with a snapshot address and changes its sign after the file source has failed,
// which happens through the event loop.
TEST(ScheduledRowTest, ThumbnailThatFailsToLoadShowsThePictureSign)
{
    const ScheduledMsg video = scheduledRecord(QStringLiteral("v"), 104,
                                               {{QStringLiteral("snapshotUrl"), QStringLiteral("http://127.0.0.1:1/none.jpg")}});
    // The file source is shared by all cached images in the process, so it must be put back at the
    // end or later tests would get the failing one.
    kesh::media::CachedUrlImage::setFileSource([](QString) -> QCoro::Task<QString> {
        throw std::runtime_error("no file");
        // Never reached, but co_return is what makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of being stored in the task.
        co_return QString();
    });
    ScheduledRow row(video);
    EXPECT_TRUE(QTest::qWaitFor([&row] { return row.leading() == ScheduledRow::Leading::ThumbBroken; }, 5000));
    kesh::media::CachedUrlImage::setFileSource({});
}

// One page goes through three views: waiting, failed with nothing to show, and loaded with nothing
// in it.
TEST_F(ScheduledPageTest, SpinnerThenRetryThenEmpty)
{
    // The hold has to be set before the page is opened, since the first load starts right then.
    server.heldList.emplace();
    ScheduledMsgsPage* page = openPage();
    EXPECT_EQ(page->view(), ScheduledMsgsPage::View::Spinner);
    EXPECT_EQ(server.calls, QStringList{QStringLiteral("list si_a_b")});
    server.heldList->fail(std::make_exception_ptr(std::runtime_error("down")));
    // loaded() becomes true after a failure too; failed() tells the two apart.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->loaded(); }, 5000));
    EXPECT_EQ(page->view(), ScheduledMsgsPage::View::Retry);
    EXPECT_TRUE(page->retryButton()->isVisible());
    EXPECT_TRUE(server.changes.isEmpty()); // a failure hands nothing on

    // Without the hold, the retry reads stored, which is empty, and so succeeds with no records.
    server.heldList.reset();
    QTest::mouseClick(page->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->failed(); }, 5000));
    EXPECT_EQ(page->view(), ScheduledMsgsPage::View::Empty);
    // An empty list is handed on like any other, so the chat learns that nothing is scheduled.
    ASSERT_EQ(server.changes.size(), 1);
}

// The records are stored as two days ahead, no time, one day ahead. The page must order them soon,
// late, none, with the undated one last, and must hand on the sorted list.
TEST_F(ScheduledPageTest, ListIsSortedAndAFailedReloadKeepsIt)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    server.stored = {textRecord(QStringLiteral("late"), QStringLiteral("b"), now.addDays(2)),
                     textRecord(QStringLiteral("none"), QStringLiteral("c")),
                     textRecord(QStringLiteral("soon"), QStringLiteral("a"), now.addDays(1))};
    ScheduledMsgsPage* page = openPage();
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->loaded(); }, 5000));
    ASSERT_EQ(page->view(), ScheduledMsgsPage::View::List);
    QStringList order;
    for (ScheduledRow* r : page->rows())
        order.append(r->msg().id);
    EXPECT_EQ(order, (QStringList{QStringLiteral("soon"), QStringLiteral("late"), QStringLiteral("none")}));
    ASSERT_EQ(server.changes.size(), 1);
    EXPECT_EQ(server.changes[0].first().id, QStringLiteral("soon"));
    // The page reloads by itself every 30 seconds while it is open.
    EXPECT_EQ(page->refreshTimer()->interval(), 30000);
    EXPECT_TRUE(page->refreshTimer()->isActive());

    server.failList = true;
    auto reloading = page->load();
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->failed(); }, 5000));
    // Retry is meant for a page with nothing to show. Here the three old rows stay, although
    // failed() is true.
    EXPECT_EQ(page->view(), ScheduledMsgsPage::View::List);
    EXPECT_EQ(page->rows().size(), 3);
}

TEST_F(ScheduledPageTest, MenuActionsCallTheServerAndReload)
{
    const QDateTime at = QDateTime::currentDateTimeUtc().addDays(1);
    server.stored = {textRecord(QStringLiteral("m1"), QStringLiteral("one"), at),
                     textRecord(QStringLiteral("m2"), QStringLiteral("two"))};
    ScheduledMsgsPage* page = openPage();
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->rows().size() == 2; }, 5000));

    // Opens the menu of a row and triggers the action whose object name is the given text key. The
    // row is looked up anew on every call, because a reload in between may have replaced it. The
    // ASSERT leaves just this lambda, not the test.
    const auto pick = [page](int row, const QString& key) {
        ScheduledRow* r = page->rows().at(row);
        QTest::mouseClick(r->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(r->menu() && r->menu()->isVisible());
        QAction* a = r->menu()->findChild<QAction*>(key);
        ASSERT_NE(a, nullptr);
        a->trigger();
    };
    // Reschedule starts the pickers at the row's own time and moves it.
    const QDateTime chosen(QDate(2030, 5, 6), QTime(7, 8), Qt::UTC);
    server.answerTime = chosen;
    server.calls.clear();
    pick(0, QStringLiteral("chat.schedule.reschedule"));
    // Two calls are expected, the move and the reload that follows it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.calls.size() >= 2; }, 5000));
    ASSERT_TRUE(server.askedInitial.has_value());
    EXPECT_EQ(server.askedInitial->toSecsSinceEpoch(), at.toSecsSinceEpoch());
    EXPECT_EQ(server.calls,
              (QStringList{QStringLiteral("move m1 ") + kesh::api::utcIso(chosen), QStringLiteral("list si_a_b")}));

    // A row without a time asks without a start; cancelling moves nothing.
    server.answerTime.reset();
    server.calls.clear();
    // Row 1 is m2, since the undated record sorts after m1.
    pick(1, QStringLiteral("chat.schedule.reschedule"));
    // askedInitial still holds the time from the first reschedule, so its becoming empty proves
    // that the picker was asked again and without a start time.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !server.askedInitial.has_value(); }, 5000));
    // A call made in spite of the cancelled picker would get its chance to appear in the log here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.calls.isEmpty());

    // Send now goes without confirmation, and the list reloads without it.
    pick(1, QStringLiteral("chat.schedule.sendNow"));
    // One row is left because the fake server dropped m2 before the page loaded again.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->rows().size() == 1; }, 5000));
    EXPECT_EQ(server.calls, (QStringList{QStringLiteral("send m2"), QStringLiteral("list si_a_b")}));
}

// A failed record has a delete button in place of the menu, so one click leads straight to the
// question. The test refuses it, then accepts with a server that fails, then accepts with one that
// works.
TEST_F(ScheduledPageTest, DeleteAsksFirstAndFailuresToastAndReload)
{
    server.stored = {scheduledRecord(QStringLiteral("f"), 101, {{QStringLiteral("content"), QStringLiteral("x")}},
                                     std::nullopt, QStringLiteral("failed"), QStringLiteral("e"))};
    ScheduledMsgsPage* page = openPage();
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->rows().size() == 1; }, 5000));
    const QString ask = QStringLiteral("confirm ") + t(QStringLiteral("channels.scheduleDeleteAsk"));

    server.confirmAnswer = false;
    server.calls.clear();
    QTest::mouseClick(page->rows().first()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !server.calls.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    // After a refusal the log holds the question and nothing else: no delete and no reload.
    EXPECT_EQ(server.calls, QStringList{ask});

    server.confirmAnswer = true;
    server.failActions = true;
    server.calls.clear();
    QTest::mouseClick(page->rows().first()->actionButton(), Qt::LeftButton);
    // The reload comes even though the delete failed, so the page shows what the server really
    // has. That makes three calls: question, delete, list.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.calls.size() >= 3; }, 5000));
    EXPECT_EQ(server.calls, (QStringList{ask, QStringLiteral("delete f"), QStringLiteral("list si_a_b")}));
    EXPECT_EQ(page->rows().size(), 1); // the server still has it

    server.failActions = false;
    server.calls.clear();
    QTest::mouseClick(page->rows().first()->actionButton(), Qt::LeftButton);
    // The last delete succeeds, stored becomes empty and the reload ends in the empty view.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->view() == ScheduledMsgsPage::View::Empty; }, 5000));
}

// The load is held open while the page is popped, then completed. Its list must still reach the
// changed callback, because the chat wants the result even when the page is gone.
TEST_F(ScheduledPageTest, ClosingStopsTheTimerButLoadsStillReachTheChat)
{
    kesh::ui::Navigator nav(new QWidget);
    nav.resize(400, 600);
    nav.show();
    server.heldList.emplace();
    auto* page = new ScheduledMsgsPage(QStringLiteral("sg_g1"), server.changed(), server.pageCalls());
    auto pushing = nav.push(page);
    // Popping may delete the page, now or later. The QPointer becomes null in that case, where the
    // plain pointer would dangle.
    QPointer<ScheduledMsgsPage> alive(page);
    EXPECT_TRUE(page->refreshTimer()->isActive());
    nav.pop();
    // The timer has to stop with the pop itself, without waiting for the page to be deleted.
    EXPECT_FALSE(page->refreshTimer()->isActive());
    server.stored = {textRecord(QStringLiteral("late"), QStringLiteral("x"))};
    server.heldList->complete(server.stored);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !server.changes.isEmpty(); }, 5000));
    EXPECT_EQ(server.changes.first().first().id, QStringLiteral("late"));
    // If the page object still exists, the late answer must not have been taken into it.
    if (alive) {
        EXPECT_FALSE(alive->loaded());
    }
}

} // namespace
