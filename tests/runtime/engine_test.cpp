#include <gtest/gtest.h>

#include <QEvent>
#include <QWidget>

#include "kesh/runtime/engine.h"
#include "tests/support/await.h"

using kesh::rt::Engine;

namespace {

// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The first frame is the root's first paint on a shown view; on a view that
// never shows, the wait ends without one; later roots change nothing.
TEST(EngineFirstFrame, FollowsTheFirstRootsFirstPaintOrTheWait)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        Engine engine;
        // Shown, only the paint can end it; hidden, the wait ends it soon.
        engine.setFirstFrameWait(shown ? 600000 : 50);
        QWidget view;
        view.resize(200, 100);
        engine.setView(&view);
        auto* root = new QWidget;
        PaintCount count;
        root->installEventFilter(&count);
        engine.setRootWidget(root);
        if (shown)
            view.show();
        kesh::test::await(engine.firstFrame(), 60000);
        EXPECT_EQ(count.paints > 0, shown);
        // Done for good: another root and another wait finish at once.
        engine.setRootWidget(new QWidget);
        kesh::test::await(engine.firstFrame(), 100);
    }
}

} // namespace
