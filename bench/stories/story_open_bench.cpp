// A story opening from a tap on its ring: the picture already in the download
// cache, from the click to the viewer showing it (its frame holding the
// decoded picture); likewise a video story's cached poster, shown while its
// player starts. Prints the median and the worst of 40 opens of each.
// Run offscreen: story_open_bench
#include "src/stories/stories_driver.h"
#include "src/stories/story_store.h"
#include "src/ui/stories/stories_loader.h"
#include "src/ui/stories/stories_row.h"
#include "src/ui/stories/story_frame.h"
#include "src/ui/stories/story_viewer_page.h"
#include "src/ui/widgets/navigator.h"
#include "tests/ui_stories/story_samples.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kesh;
using namespace kesh::ui::stories;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KESH_SERVER", "127.0.0.1:9"); // never reached: the pictures come from the cache
    QApplication app(argc, argv);
    kesh::stories::StoriesDriver::setDepsForTesting([](kesh::stories::StoryStore&) { return kesh::stories::StoriesDriver::Deps{}; });
    const QString picture = test::samplePictureUrl(QStringLiteral("bench-open"), QColor(220, 120, 40), QColor(40, 20, 90));
    const QString poster = test::samplePictureUrl(QStringLiteral("bench-poster"), QColor(40, 160, 120), QColor(20, 40, 90));
    api::Story video = test::sampleStory(QStringLiteral("bs2"), QStringLiteral("b2"),
                                         QStringLiteral("https://%1/im-api/object/bench-clip.webm").arg(QString::fromUtf8(qgetenv("KESH_SERVER"))),
                                         30'000);
    video.media.type = QStringLiteral("video");
    video.media.thumb = poster;
    video.media.dur = 10;
    api::StoryFeed feed;
    feed.friends << test::sampleGroup(QStringLiteral("b1"), {test::sampleStory(QStringLiteral("bs1"), QStringLiteral("b1"), picture, 60'000)})
                 << test::sampleGroup(QStringLiteral("b2"), {video});
    test::showFeed(feed);
    QCoreApplication::processEvents();

    auto* row = new StoriesRow(true);
    ui::Navigator nav(new StoriesLoader(row));
    nav.resize(420, 760);
    nav.show();
    (void)QTest::qWaitForWindowExposed(&nav);
    // 40 taps on the friend's ring, each timed until shown(viewer).
    const auto opensOf = [&](const QString& user, const std::function<bool(StoryViewerPage*)>& shown) {
        std::vector<double> opens;
        for (int i = 0; i < 40; ++i) {
            // The row may reorder once a story is seen: the ring's place is read each time.
            const QList<api::StoryGroup>& friends = kesh::stories::storyStore().feed().friends;
            int nth = 0;
            while (nth < friends.size() && friends.at(nth).user != user)
                ++nth;
            const QPoint ring(StoriesRow::kPadding + (nth + 1) * StoriesRow::kItemWidth + StoriesRow::kItemWidth / 2, 30);
            QElapsedTimer t;
            t.start();
            QTest::mouseClick(row, Qt::LeftButton, {}, ring);
            StoryViewerPage* viewer = nullptr;
            while (t.elapsed() < 5000) {
                viewer = qobject_cast<StoryViewerPage*>(nav.topPage());
                if (viewer && shown(viewer))
                    break;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            if (!viewer || !shown(viewer))
                return std::vector<double>{};
            viewer->repaint();
            opens.push_back(t.nsecsElapsed() / 1e6);
            viewer->close();
            while (nav.depth() > 1)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        std::sort(opens.begin(), opens.end());
        return opens;
    };
    const std::vector<double> pictures =
        opensOf(QStringLiteral("b1"), [](StoryViewerPage* v) { return v->ready() && !v->frame()->media().isNull(); });
    if (pictures.empty()) {
        std::printf("the viewer did not show the picture\n");
        return 1;
    }
    std::printf("tap on a ring to the viewer showing its cached picture, %zu opens: median %.2f ms, max %.2f ms\n",
                pictures.size(), pictures[pictures.size() / 2], pictures.back());
    // The clip itself is never reached here: the poster is what shows first.
    const std::vector<double> posters = opensOf(QStringLiteral("b2"), [](StoryViewerPage* v) { return !v->frame()->media().isNull(); });
    if (posters.empty()) {
        std::printf("the viewer did not show the poster\n");
        return 1;
    }
    std::printf("tap on a ring to the viewer showing a video story's cached poster, %zu opens: median %.2f ms, max %.2f ms\n",
                posters.size(), posters[posters.size() / 2], posters.back());
    test::showFeed(api::StoryFeed{});
    QCoreApplication::processEvents();
    kesh::stories::StoriesDriver::setDepsForTesting({});
    return 0;
}
