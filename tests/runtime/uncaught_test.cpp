/*
 * Checks what happens to exceptions that escape Qt event handlers. GuardedApplication delivers the
 * events, and a failure must reach the hook set with setViewErrorHook together with a line saying
 * which event went to which object. Without a hook, or when the hook itself throws, the failure is
 * written as a Qt warning. The hook is shared by the whole process, so each test leaves it empty,
 * and main() creates the one application object that all tests run under.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <stdexcept>

#include "guarded_application.h"
#include "kesh/runtime/uncaught.h"

using namespace kesh::rt;
using kesh::host::GuardedApplication;

namespace {

struct Seen {
    QString text;
    QString context;
};

// Records what reaches the hook; restores the default when done.
struct HookRecorder {
    QList<Seen> seen;
    HookRecorder()
    {
        // The hook holds a pointer to this recorder, so the destructor must clear it before the
        // list goes away.
        setViewErrorHook([this](std::exception_ptr e, const QString& context) { seen.append({failureText(e), context}); });
    }
    ~HookRecorder() { setViewErrorHook({}); }
};

// A widget whose handlers run what a test gives them.
class Probe : public QWidget {
public:
    std::function<void()> onPress;
    std::function<void()> onPaint;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        // Counted before the handler runs, so a press whose handler throws is counted as well.
        ++presses;
        if (onPress)
            onPress();
    }
    void paintEvent(QPaintEvent*) override
    {
        // Made before the handler runs, so when that throws, unwinding ends the painting on this
        // widget.
        QPainter p(this);
        if (onPaint)
            onPaint();
    }
};

// Collects Qt's warnings while it lives and drops other messages. The list is static because Qt
// takes a plain function pointer as its handler, which can't capture an object; hence it is also
// cleared at each start.
struct Messages {
    static inline QStringList warnings;
    QtMessageHandler previous;
    Messages()
    {
        warnings.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
    }
    ~Messages() { qInstallMessageHandler(previous); }
};

} // namespace

// Each case provokes one failure by a different route of delivery, then checks that the same
// widget still takes a click.
TEST(GuardedApplication, FailuresEscapingHandlersReachTheHookAndDeliveryGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(Probe&)> provoke;
        QString text;
        QString context; // the timer's receiver is Qt's own object: only its start is checked
    };
    const QList<Case> cases = {
        {"input",
         [](Probe& w) {
             w.onPress = [] { throw std::runtime_error("press failed"); };
             QTest::mouseClick(&w, Qt::LeftButton);
         },
         "press failed", "while delivering MouseButtonPress to QWidget \"probe\""},
        {"paint",
         [](Probe& w) {
             w.onPaint = [] { throw std::logic_error("paint failed"); };
             // repaint() paints at once, so the failure has happened when this call returns.
             w.repaint();
         },
         "paint failed", "while delivering Paint to QWidget \"probe\""},
        {"queued call, not a standard exception",
         [](Probe& w) {
             // Queued, so that the call runs from the event loop; a direct call would throw
             // straight into the test. An int carries no text, which gives "unknown failure".
             QMetaObject::invokeMethod(&w, [] { throw 42; }, Qt::QueuedConnection);
             QCoreApplication::processEvents();
         },
         "unknown failure", "while delivering MetaCall to QWidget \"probe\""},
        {"timer",
         [](Probe& w) {
             bool fired = false;
             QTimer::singleShot(5, &w, [&fired] {
                 // Set before the throw, or the wait below would never see that the timer ran.
                 fired = true;
                 throw std::runtime_error("timer failed");
             });
             QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
         },
         "timer failed", "while delivering Timer to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the widget, so it outlives it and still records while the widget is
        // destroyed.
        HookRecorder hook;
        Probe w;
        w.setObjectName(QStringLiteral("probe"));
        w.resize(40, 40);
        w.show();
        // The first paint should be over before a case installs its handler.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        c.provoke(w);
        ASSERT_EQ(hook.seen.size(), 1);
        EXPECT_EQ(hook.seen[0].text, c.text);
        // A trailing space marks a context of which only the beginning is known.
        if (c.context.endsWith(' '))
            EXPECT_TRUE(hook.seen[0].context.startsWith(c.context)) << hook.seen[0].context.toStdString();
        else
            EXPECT_EQ(hook.seen[0].context, c.context);

        // The process goes on and later events are delivered normally.
        w.onPress = {};
        // Both handlers must go, or the click below would run the failing one again.
        w.onPaint = {};
        const int before = w.presses;
        QTest::mouseClick(&w, Qt::LeftButton);
        EXPECT_EQ(w.presses, before + 1);
        EXPECT_EQ(hook.seen.size(), 1);
    }
}

TEST(GuardedApplication, WithoutAHookOrWithAFailingHookTheFailureIsDumped)
{
    Messages messages;
    // Called directly, without an event. The warning is built from the context and the failure's
    // text, joined by a colon.
    reportViewError(std::make_exception_ptr(std::runtime_error("no hook")), QStringLiteral("while delivering Paint to X"));
    ASSERT_EQ(Messages::warnings.size(), 1);
    EXPECT_EQ(Messages::warnings[0], QStringLiteral("Uncaught failure while delivering Paint to X: no hook"));

    Messages::warnings.clear();
    setViewErrorHook([](std::exception_ptr, const QString&) { throw std::runtime_error("hook failed"); });
    reportViewError(std::make_exception_ptr(std::runtime_error("original")), QStringLiteral("ctx"));
    // Reset before the checks, since a failed ASSERT leaves the test and would keep the throwing
    // hook for later ones.
    setViewErrorHook({});
    // Both failures are dumped, the original first, so a broken hook does not hide what it was
    // called for.
    ASSERT_EQ(Messages::warnings.size(), 2);
    EXPECT_TRUE(Messages::warnings[0].endsWith(QStringLiteral("original")));
    EXPECT_TRUE(Messages::warnings[1].endsWith(QStringLiteral("hook failed")));
}

#if defined(__SANITIZE_ADDRESS__)
// Unwinding through Qt's own frames skips their cleanups (Qt's event code is not
// built for exceptions), so what they held stays allocated: that is the price of
// surviving such a failure, and this test provokes it on purpose.
extern "C" int __lsan_is_turned_off() { return 1; }
#endif

int main(int argc, char** argv)
{
    // Set before the application exists, because Qt picks its platform when that is constructed. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
