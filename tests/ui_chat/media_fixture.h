/*
 * Gives viewer tests a themed window on screen, a temporary directory for pictures and helpers
 * that act like a user's mouse. SetUp marks the application as resumed and waits until the window
 * is exposed; TearDown deletes the window and then drains deferred deletions, so no widget work is
 * carried into the next test. A viewer is shown by a coroutine that runs on by itself and reports
 * its end through a shared flag.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "src/theme/build_theme.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/widgets/lifecycle.h"

namespace kesh::test {

// A shown 1000 by 800 window to open media viewers over, and files to show.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::AppLifecycle::I().set(ui::Lifecycle::Resumed);
        ASSERT_TRUE(dir.isValid());
        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        window->resize(1000, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        delete window;
        settle();
    }

    static void settle()
    {
        // Handling events can queue new deletions and deletions can post new events, hence more
        // than one round.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A picture file of the size, filled with the colour.
    QString picture(const QString& name, QSize size = {64, 48}, QColor colour = Qt::darkCyan)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }

    // Opens the viewer over the window; done turns true when its dialog closes.
    void open(ui::viewer::MediaViewer* viewer)
    {
        // A new flag for each opening: a viewer opened earlier still holds its own and cannot mark
        // this one as closed.
        closed = std::make_shared<bool>(false);
        run(window, viewer, closed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isVisible(); }, 5000));
    }

    // The arguments are taken by value, so the coroutine's frame keeps the flag alive even if the
    // fixture is gone when the viewer closes.
    static QCoro::Task<> run(QWidget* context, ui::viewer::MediaViewer* viewer, std::shared_ptr<bool> closed)
    {
        auto showing = ui::viewer::showMediaViewer(context, viewer);
        co_await std::move(showing);
        *closed = true;
    }

    static void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    static QToolButton* button(QWidget* root, const char* name)
    {
        return root->findChild<QToolButton*>(QString::fromLatin1(name));
    }

    // A horizontal drag of dx pixels over w, in a few steps.
    static void drag(QWidget* w, int dx)
    {
        const QPointF start(w->width() / 2.0, w->height() / 2.0);
        // Follows Qt's rules for mouse events: a move names no button of its own but lists the
        // left one as held, and a release names the left button with none held any more.
        auto send = [w](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        // For dx = 100 the moves land 25, 50, 75 and 100 pixels from the start, and the release
        // repeats the last point.
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, start + QPointF(dx * step / 4.0, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, start + QPointF(dx, 0), Qt::NoButton);
    }

    QTemporaryDir dir;
    // Null until SetUp creates it, so TearDown may delete it even when SetUp stopped early.
    QWidget* window = nullptr;
    std::shared_ptr<bool> closed;
};

} // namespace kesh::test
