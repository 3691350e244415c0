// A story opening from a tap on its ring: the picture already in the download
// cache, from the click to the viewer showing it (its frame holding the
// decoded picture). Prints the median and the worst of 40 opens.
// Run offscreen: story_open_bench
#include "src/stories/stories_driver.h"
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
    api::StoryFeed feed;
    feed.friends << test::sampleGroup(QStringLiteral("b1"), {test::sampleStory(QStringLiteral("bs1"), QStringLiteral("b1"), picture, 60'000)});
    test::showFeed(feed);
    QCoreApplication::processEvents();

    auto* row = new StoriesRow(true);
    ui::Navigator nav(new StoriesLoader(row));
    nav.resize(420, 760);
    nav.show();
    (void)QTest::qWaitForWindowExposed(&nav);
    const QPoint ring(StoriesRow::kPadding + StoriesRow::kItemWidth + StoriesRow::kItemWidth / 2, 30);
    std::vector<double> opens;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(row, Qt::LeftButton, {}, ring);
        StoryViewerPage* viewer = nullptr;
        while (t.elapsed() < 5000) {
            viewer = qobject_cast<StoryViewerPage*>(nav.topPage());
            if (viewer && viewer->ready() && !viewer->frame()->media().isNull())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (!viewer || !viewer->ready()) {
            std::printf("the viewer did not open\n");
            return 1;
        }
        viewer->repaint();
        opens.push_back(t.nsecsElapsed() / 1e6);
        viewer->close();
        while (nav.depth() > 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    std::sort(opens.begin(), opens.end());
    std::printf("tap on a ring to the viewer showing its cached picture, %zu opens: median %.2f ms, max %.2f ms\n",
                opens.size(), opens[opens.size() / 2], opens.back());
    test::showFeed(api::StoryFeed{});
    QCoreApplication::processEvents();
    kesh::stories::StoriesDriver::setDepsForTesting({});
    return 0;
}
