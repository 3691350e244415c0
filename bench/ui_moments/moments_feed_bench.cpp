// The moments feed as the tab shows it (cover, pill, painted post tiles,
// footer) over 1,000 posts that mix folded texts, 1 to 9 pictures, videos,
// up to 50 likers and 20 comments, in a 1280 x 800 window. Prints the time to
// the first frame of a 20-post feed, the paint time of every frame of a scroll
// from the top to the bottom (the 99th percentile against 16.7 ms), and the
// time for a like to update its one row (and whether the model was reset).
// Run offscreen: moments_feed_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QScrollBar>

#include <cstdio>
#include <vector>

#include "bench/support/scroll_frames.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/ui/moments/feed_delegate.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_host.h"

using namespace kesh;
using kesh::api::MomentPost;

namespace {

// Makes 1,000 posts in memory and times a working feed view over them. Each FeedBenchView ties a
// post list to a model, a delegate and a list view, and they lean on the one store that main
// creates and enters in momentsEnv() beforehand. Posts come in through seed(); a later change goes
// in through the store and travels by way of the list and the model to the painted row. The timing
// of likes comes last and works on the same view that the scroll has used.
const QStringList kFeedBenchTexts = {
    QStringLiteral("Morning run by the river."),
    QStringLiteral("The market was full today: cherries, the first apricots, and a man selling honey from his own hives "
                   "on the hill. We bought too much of everything and ate half of it on the way home."),
    QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8 — a list long enough to fold"),
    QStringLiteral("今天天气很好，我们一起去公园散步吧。"),
};

// Everything but the times follows from i alone, so each run lays out the same mix. Post 8, for
// example, gets 9 pictures, 56 % 51 = 5 likers and 24 % 21 = 3 comments.
MomentPost feedBenchPost(int i, qint64 now)
{
    MomentPost p;
    p.id = QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0'));
    p.author = QStringLiteral("u%1").arg(i % 12);
    p.text = kFeedBenchTexts[i % kFeedBenchTexts.size()];
    // Posts are ten minutes apart with the newest first, so post 6 is an hour old. The product is
    // taken in 64 bits, as an int of milliseconds would overflow past about 3,579 posts.
    p.createdAt = QDateTime::fromMSecsSinceEpoch(now - qint64(i) * 600'000, Qt::UTC);
    if (i % 5 == 4) {
        api::MomentMedia v;
        v.type = QStringLiteral("video");
        v.url = QStringLiteral("https://localhost/im-api/object/v%1.mp4").arg(i);
        v.thumb = QStringLiteral("https://localhost/im-api/object/v%1.jpg").arg(i);
        v.w = 1280;
        v.h = 720;
        v.dur = 31;
        p.media << v;
    } else if (i % 5 != 0) {
        for (int k = 0; k < 1 + i % 9; ++k) {
            api::MomentMedia m;
            m.url = QStringLiteral("https://localhost/im-api/object/i%1-%2.jpg").arg(i).arg(k);
            // Square and 3:1 pictures alternate, so a grid has to deal with both shapes.
            m.w = k % 2 ? 3000 : 1000;
            m.h = 1000;
            p.media << m;
        }
    }
    // 7 and 51 share no factor, so any 51 posts in a row have every count from 0 to 50 once; post
    // 29 has 203 % 51 = 50.
    for (int k = 0; k < (i * 7) % 51; ++k)
        p.likes << api::MomentLike{QStringLiteral("u%1").arg(k)};
    for (int k = 0; k < (i * 3) % 21; ++k) {
        api::MomentComment c;
        c.id = QStringLiteral("c%1-%2").arg(i).arg(k);
        c.user = QStringLiteral("u%1").arg(k % 12);
        c.text = kFeedBenchTexts[k % 2];
        // Comments follow their post by a minute each, in rising order, and still lie before now.
        c.at = p.createdAt.addSecs(60 * (k + 1));
        p.comments << c;
    }
    return p;
}

// Stands in for the page loader: it finishes at once with an empty page, so the only posts in a
// list are the seeded ones.
QCoro::Task<im::PostPage> feedBenchNoPage(std::optional<QString>)
{
    co_return im::PostPage{};
}

// The order of the members matters: view is destroyed before host and list, and takes along the
// model and delegate parented to it while what they point to still exists.
struct FeedBenchView {
    explicit FeedBenchView(im::Moments* store)
        : list(feedBenchNoPage, [](const MomentPost&) { return false; }, store)
    {
        view.resize(1280, 800);
        model = new ui::moments::FeedModel(&list, {ui::moments::FeedModel::CoverRow, ui::moments::FeedModel::PillRow}, &view);
        ui::moments::FeedChrome chrome;
        chrome.coverUser = [] { return QStringLiteral("u0"); };
        chrome.coverUrl = [] { return QString(); };
        chrome.unread = [] { return qint64(0); };
        auto* delegate = new ui::moments::FeedDelegate(&view, &host, std::move(chrome), &view);
        // Makes the scroll bar count pixels. Counting rows, a step of 120 would jump 120 posts in
        // one frame.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setItemDelegate(delegate);
        view.setModel(model);
    }
    im::PostList list;
    ui::moments::MomentsHost host;
    QListView view;
    ui::moments::FeedModel* model = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    im::Moments store;
    // Set before the first view is built; the store is a local of main declared ahead of the
    // views, so it outlives them.
    ui::moments::momentsEnv().store = &store;
    ui::moments::momentsEnv().me = []() -> std::optional<QString> { return QStringLiteral("me"); };
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<MomentPost> all;
    for (int i = 0; i < 1000; ++i)
        all << feedBenchPost(i, now);

    // The first frame of a tab holding its first page of 20.
    {
        QElapsedTimer first;
        // Started before the view is built, so the figure covers construction, seeding and showing
        // as well as the paint.
        first.start();
        FeedBenchView tab(&store);
        tab.list.seed({QStringLiteral("next"), all.mid(0, 20)});
        tab.view.show();
        QImage frame(tab.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        kesh::bench::paintViewport(&tab.view, frame);
        std::printf("first frame of a 20-post feed: %.2f ms\n", first.nsecsElapsed() / 1e6);
    }

    FeedBenchView feed(&store);
    feed.list.seed({std::nullopt, all});
    feed.view.show();
    QImage frame(feed.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // An unmeasured paint, so that the first layout is not charged to the scroll.
    kesh::bench::paintViewport(&feed.view, frame);
    const std::vector<double> frames = kesh::bench::scrollDownFrames(
        feed.view.verticalScrollBar(), 120, [&] { kesh::bench::paintViewport(&feed.view, frame); });
    // The last element is printed as the maximum, which relies on the helper returning the times
    // in ascending order.
    std::printf("scroll over %lld posts at 1280x800, %zu frames: median %.2f ms, 99th %.2f ms, max %.2f ms, %zu over %.1f ms\n",
                static_cast<long long>(all.size()), frames.size(), kesh::bench::quantile(frames, 0.5),
                kesh::bench::quantile(frames, 0.99), frames.empty() ? 0.0 : frames.back(), kesh::bench::overBudget(frames),
                kesh::bench::kFrameBudgetMs);

    // A like on a post in view: one row's update, no reset.
    feed.view.verticalScrollBar()->setValue(0);
    // Painted outside the timer, so the jump back to the top does not count towards the first
    // like.
    kesh::bench::paintViewport(&feed.view, frame);
    int resets = 0;
    int updates = 0;
    // Connected only now, so the signals from seeding and scrolling stay out of both counters.
    QObject::connect(feed.model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QObject::connect(feed.model, &QAbstractItemModel::dataChanged, [&updates] { ++updates; });
    std::vector<double> likes;
    for (int k = 0; k < 50; ++k) {
        // Works on a copy: the list's own post must change only through the store, or the update
        // path would not be measured. A new liker name each round keeps every change a real one.
        MomentPost liked = feed.list.posts().at(1);
        liked.likes << api::MomentLike{QStringLiteral("me%1").arg(k)};
        QElapsedTimer t;
        t.start();
        store.changed(liked.id, liked);
        kesh::bench::paintViewport(&feed.view, frame);
        likes.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(likes.begin(), likes.end());
    std::printf("a like updating its row and the frame: median %.2f ms, max %.2f ms; %d row updates, %d resets\n",
                kesh::bench::quantile(likes, 0.5), likes.back(), updates, resets);
    return 0;
}
