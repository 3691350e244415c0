#include <gtest/gtest.h>

#include <QEvent>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QWidget>

#include <dlfcn.h>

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

// The application library runs once whether it was preloaded or not, and its
// preload entry point once per preload that loads it first; a preload alone
// leaves it loaded; a library that does not load is runApp's to report.
TEST(EngineRunApp, RunsTheEntryPointOnceWithOrWithoutAPreload)
{
    const QString app = QStringLiteral(KESH_ENGINE_TEST_APP);
    const QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.so"));
    {
        Engine engine;
        engine.preload({missing, app});
    } // the engine waits for its preload; a library missing does not stop the next
    void* loaded = dlopen(QFile::encodeName(app).constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr) << "the preload did not load " << app.toStdString();
    dlclose(loaded);
    QLibrary probe(app);
    const auto runs = reinterpret_cast<int (*)()>(probe.resolve("engine_test_app_runs"));
    const auto preloads = reinterpret_cast<int (*)()>(probe.resolve("engine_test_app_preloads"));
    ASSERT_TRUE(runs && preloads) << probe.errorString().toStdString();
    ASSERT_EQ(runs(), 0);
    ASSERT_EQ(preloads(), 0); // not the first of its preload

    for (const bool preload : {true, false}) {
        SCOPED_TRACE(preload);
        Engine engine;
        const int before = runs();
        const int preloadsBefore = preloads();
        if (preload)
            engine.preload({app, missing});
        QString error;
        EXPECT_TRUE(engine.runApp(app, &error)) << error.toStdString();
        EXPECT_EQ(runs(), before + 1);
        EXPECT_EQ(preloads(), preloadsBefore + (preload ? 1 : 0));

        Engine other;
        if (preload)
            other.preload({missing});
        EXPECT_FALSE(other.runApp(missing, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("missing.so"))) << error.toStdString();
    }
}

} // namespace
