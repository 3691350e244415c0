// The note waterfall over a seeded list: columns and stacked rectangles,
// the half-visible rule as the view scrolls, taps and "not interested".
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/square/feed_events.h"
#include "src/square/imp_tracker.h"
#include "src/ui/feed/note_fall.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/moments/moments_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

using kesh::api::MomentMedia;
using kesh::api::MomentPost;
using kesh::ui::feed::NoteFall;

namespace {

// Puts a NoteFall on screen over a PostList and reads back its card rectangles, visible cards and
// clicks. The layout, scroll and tap tests go through show(), which seeds the list before the view
// is built; the refresh and retry tests swap in a list whose fetch coroutine counts its calls, so
// the first page has to come from the fetch. The fixture owns the store, the list and the view
// through plain members. They depend on each other in that order, so they are torn down from the
// view backwards.
MomentPost fallPost(const QString& id, std::optional<QSize> size)
{
    MomentPost p;
    p.id = id;
    p.author = "bob";
    p.text = "note " + id;
    if (size) {
        MomentMedia m;
        m.url = "https://127.0.0.1:1/im-api/object/" + id + ".jpg";
        m.w = size->width();
        m.h = size->height();
        p.media = {m};
    }
    return p;
}

// A default page has no cursor and no posts, so a fetch on a seeded list would add nothing to the
// cards under test.
QCoro::Task<kesh::im::PostPage> fallNoPage(std::optional<QString>) { co_return kesh::im::PostPage{}; }

class NoteFallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment is global and holds a pointer into this fixture, which is why TearDown
        // resets it before the store goes away.
        kesh::ui::moments::momentsEnv().store = &store;
        list = new kesh::im::PostList(&fallNoPage, {}, &store);
    }
    void TearDown() override
    {
        // The view was built on the raw list pointer, so it goes first. A test that never made a
        // view leaves null here, which delete accepts.
        delete fall;
        delete list;
        kesh::ui::moments::momentsEnv() = {};
    }
    void show(QList<MomentPost> posts, kesh::square::ImpTracker* tracker = nullptr)
    {
        list->seed({std::nullopt, std::move(posts)});
        fall = new NoteFall(list, tracker, "empty");
        fall->resize(410, 600); // two columns of 190
        fall->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fall));
    }

    kesh::im::Moments store;
    kesh::im::PostList* list = nullptr;
    NoteFall* fall = nullptr;
};

TEST_F(NoteFallTest, CardsStackInTheirWaterfallColumns)
{
    // No media, then square pictures: left 0 and 2, right 1.
    show({fallPost("a", std::nullopt), fallPost("b", QSize(100, 100)), fallPost("c", QSize(100, 100))});
    const QList<QRect> r = fall->cardRects();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].left(), r[2].left());
    EXPECT_GT(r[1].left(), r[0].right()) << "b is in the right column";
    EXPECT_EQ(r[0].top(), r[1].top());
    // QRect::bottom() is the last row inside the rectangle, so one is added to reach the first row
    // below it. With a at top 10 and 120 high, bottom is 129 and c starts at 130 plus the gap.
    EXPECT_EQ(r[2].top(), r[0].bottom() + 1 + NoteFall::kGap) << "c stacks under a";
    EXPECT_EQ(r[0].width(), 190);
    EXPECT_GE(r[1].height(), 190) << "a square cover is as tall as the column is wide";
    EXPECT_GE(r[0].height(), 120) << "a text card is at least 120 high";
    // A wider view lays out again, with wider cards.
    fall->resize(610, 600);
    // Two columns of 290 leave 30 pixels of the 610 for gaps, the same 30 that 410 leaves beside
    // two columns of 190.
    EXPECT_EQ(fall->cardRects()[0].width(), 290);
}

TEST_F(NoteFallTest, HalfVisibleCardsCountAsSeen)
{
    QList<MomentPost> posts;
    for (int i = 0; i < 12; ++i)
        posts << fallPost(QString::number(i), QSize(100, 133)); // tall covers
    show(posts);
    const auto ids = [&] {
        QStringList out;
        for (const auto& [id, index] : fall->visibleCards())
            out << id + "@" + QString::number(index);
        return out;
    };
    const QList<QRect> r = fall->cardRects();
    // Without content taller than the view the scroll bar would have no range, and the values set
    // below would be clamped to 0.
    ASSERT_GT(fall->contentHeight(), 600);
    // Scroll so that card 2 (left column, second) has exactly half of it above the top.
    fall->verticalScrollBar()->setValue(r[2].top() + r[2].height() / 2);
    // Exactly half still counts. A card 253 high has 126 rows above the top and 127 inside, and
    // twice 127 is 254, not less than 253.
    EXPECT_TRUE(ids().contains("2@2")) << ids().join(' ').toStdString();
    EXPECT_FALSE(ids().contains("0@0"));
    // Two more pixels fall below half for odd and even heights alike: of 253 rows 125 stay inside,
    // and twice that is 250.
    fall->verticalScrollBar()->setValue(r[2].top() + r[2].height() / 2 + 2);
    EXPECT_FALSE(ids().contains("2@2")) << "less than half is inside";
    // Every card reported is at least half inside the viewport.
    const int offset = fall->verticalScrollBar()->value();
    for (const auto& [id, index] : fall->visibleCards()) {
        // Card rectangles are in content coordinates, so they are moved up by the scroll offset
        // before being cut to the viewport. Doubling the visible part avoids rounding half of an
        // odd height.
        const QRect v = r[index].translated(0, -offset).intersected(fall->viewport()->rect());
        EXPECT_GE(2 * v.height(), r[index].height()) << id.toStdString();
    }
}

TEST_F(NoteFallTest, TapsOpenAndTheTrackerSeesTheCards)
{
    kesh::square::FeedEvents events;
    kesh::square::ImpTracker tracker(events);
    show({fallPost("a", QSize(100, 100)), fallPost("b", QSize(100, 100))}, &tracker);
    ASSERT_TRUE(tracker.visibleNow);
    EXPECT_EQ(tracker.visibleNow().size(), 2);
    QStringList opened;
    fall->onOpen = [&](const MomentPost& p, int index) { opened << p.id + "@" + QString::number(index); };
    const QRect b = fall->cardRects()[1];
    // The list is not scrolled, so content and viewport coordinates agree and the rectangle's
    // centre can be clicked as it is.
    QTest::mouseClick(fall->viewport(), Qt::LeftButton, {}, b.center());
    EXPECT_EQ(opened, QStringList{"b@1"});
    QTest::mouseClick(fall->viewport(), Qt::LeftButton, {}, QPoint(2, 2)); // the gap
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(fall->cardAt(b.center()), 1);
    // The view goes here because TearDown runs after the local tracker is destroyed, too late to
    // look at it. The null keeps TearDown from deleting the view twice.
    delete fall;
    fall = nullptr;
    EXPECT_FALSE(tracker.visibleNow) << "the tracker no longer asks a gone view";
}

TEST_F(NoteFallTest, PullingDownAtTheTopRefreshesTheListOnce)
{
    // Each fetch gives a fresh first page: "v1", then "v2", ...
    auto fetches = std::make_shared<int>(0);
    delete list;
    list = new kesh::im::PostList(
        [fetches](std::optional<QString>) -> QCoro::Task<kesh::im::PostPage> {
            ++*fetches;
            // The missing cursor means no further page, so the fetches counted are loads of the
            // first page.
            co_return kesh::im::PostPage{std::nullopt, {fallPost("v" + QString::number(*fetches), QSize(100, 100))}};
        },
        {}, &store);
    fall = new NoteFall(list, nullptr, "empty");
    fall->resize(410, 600);
    fall->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fall));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->loaded(); }, 5000));
    ASSERT_EQ(*fetches, 1);
    const auto wheelUp = [&](int notches) {
        QWidget* vp = fall->viewport();
        const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
        for (int i = 0; i < notches; ++i) {
            // An angle delta of 120 is one notch of an ordinary wheel, and a positive one scrolls
            // up.
            QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(vp, &e);
        }
    };
    wheelUp(1); // one notch is not a pull
    // Lets a refresh started by mistake run before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(*fetches, 1);
    wheelUp(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fall->pull()->refreshing(); }, 5000));
    EXPECT_EQ(*fetches, 2);
    // A refresh that appended its page would leave two posts here, v1 and v2.
    ASSERT_EQ(list->posts().size(), 1);
    EXPECT_EQ(list->posts().first().id, "v2");

    // A refresh action of the caller's replaces the list's own.
    int custom = 0;
    fall->onRefresh = [&custom]() -> QCoro::Task<> {
        ++custom;
        co_return;
    };
    wheelUp(2);
    // Waiting for the refresh to end as well gives a wrongly started fetch of the list time to
    // show in the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return custom == 1 && !fall->pull()->refreshing(); }, 5000));
    EXPECT_EQ(*fetches, 2);
}

} // namespace

TEST_F(NoteFallTest, AListThatFailsEmptyOffersRetryInTheMiddleOfTheView)
{
    // The first fetch fails with a long transport text, the second gives a note.
    auto fetches = std::make_shared<int>(0);
    delete list;
    list = new kesh::im::PostList(
        [fetches](std::optional<QString>) -> QCoro::Task<kesh::im::PostPage> {
            // The count goes up before the comparison, so call 1 throws and call 2, made by the
            // retry, returns the note.
            if (++*fetches == 1)
                throw std::runtime_error("TLS handshake failed: the root certificate of the certificate chain is self-signed "
                                         "and untrusted, so the connection to the server was closed");
            co_return kesh::im::PostPage{std::nullopt, {fallPost("r1", QSize(100, 100))}};
        },
        {}, &store);
    fall = new NoteFall(list, nullptr, "empty");
    fall->resize(410, 600);
    fall->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fall));
    // Both conditions are needed: the button belongs to a load that has ended, and the click must
    // be able to start a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->error().has_value() && !list->loading(); }, 5000));
    const QRect retry = fall->retryRect();
    EXPECT_TRUE(fall->viewport()->rect().contains(retry)) << "the button is on screen";
    EXPECT_GT(retry.top(), 132) << "with room above it for the wrapped text";

    QTest::mouseClick(fall->viewport(), Qt::LeftButton, {}, retry.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->posts().size() == 1; }, 5000));
    EXPECT_EQ(*fetches, 2);
}
