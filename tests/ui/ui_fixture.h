#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "src/theme/build_theme.h"
#include "src/ui/widgets/lifecycle.h"

namespace kesh::test {

// A shown, themed top-level window to put views in; the application counts as in front.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::AppLifecycle::I().set(ui::Lifecycle::Resumed);
        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        window->resize(480, 640);
    }
    void TearDown() override
    {
        delete window;
        settle(); // routes closed with the window finish their waits
    }

    void show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Lets queued work of the current turn run (timers of 0 ms, deferred deletes).
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QWidget* window = nullptr;
};

} // namespace kesh::test
