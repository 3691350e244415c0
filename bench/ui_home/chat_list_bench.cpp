// The chat list: the model and first frame for 1,000 conversations, the frames
// of a scroll through all of them, and one conversation moving to the top.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTimeZone>

#include <algorithm>
#include <vector>

#include "src/im/home/chat_list.h"
#include "src/theme/build_theme.h"
#include "src/ui/home/chat_tile_delegate.h"
#include "bench/support/scroll_frames.h"

using namespace kesh;
using namespace kesh::ui::home;

namespace {

// Measures the chat list at three depths: model plus first frame, scrolling, and the model alone
// when one row moves. All three feed on the same generated conversations, ordered newest first an
// hour apart, with a mix of types, unread counts and senders. The first two use ListWindow, which
// holds a real view and delegate but leaves the model unattached, so each benchmark fills the
// model before calling setModel. The third needs no window.
QList<openim::ConversationInfo> conversations(int n)
{
    QList<openim::ConversationInfo> out;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < n; ++i) {
        openim::ConversationInfo c;
        c.conversationID = QStringLiteral("si_u%1_me").arg(i);
        c.conversationType = i % 5 == 0 ? 3 : 1;
        c.userID = QStringLiteral("u%1").arg(i);
        c.showName = QStringLiteral("Conversation number %1").arg(i);
        c.unreadCount = i % 7;
        c.recvMsgOpt = i % 11 == 0 ? 2 : 0;
        c.isPinned = i < 3;
        c.latestMsgSendTime = now - qint64(i) * 3600 * 1000;
        openim::Message m;
        m.clientMsgID = QStringLiteral("m%1").arg(i);
        m.sendID = i % 3 == 0 ? QStringLiteral("me") : QStringLiteral("u%1").arg(i);
        m.senderNickname = QStringLiteral("Someone");
        m.contentType = 101;
        m.status = 2;
        openim::TextElem t;
        t.content = QStringLiteral("A message that is long enough to be cut at the end of the row, number %1").arg(i);
        m.textElem = t;
        c.latestMsg = m;
        out.append(c);
    }
    return out;
}

// The view is a child of window and is deleted with it. The model and the delegate are members
// that the view only points to, as setModel and setItemDelegate take no ownership.
struct ListWindow {
    QWidget window;
    kesh::home::ChatListModel model;
    QListView* view;
    ChatTileDelegate delegate{[](const openim::ConversationInfo&) {
        TileInputs in;
        in.me = QStringLiteral("me");
        in.now = QDateTime::currentDateTime();
        return in;
    }};
    ListWindow()
    {
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(1280, 800);
        view = new QListView(&window);
        // Lets the view measure one row and reuse its size for the rest, which holds only while
        // all tiles have the same height.
        view->setUniformItemSizes(true);
        // Makes the scroll bar count pixels instead of rows, which the scroll benchmark's steps
        // depend on.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setItemDelegate(&delegate);
        view->resize(360, 800);
        window.show();
        QCoreApplication::processEvents();
    }
    void paint()
    {
        // A new image is allocated for each call, so its cost is part of every measured frame.
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
};

// Building the model from 1,000 conversations and painting the first frame.
void BM_ModelAndFirstFrame(benchmark::State& state)
{
    const auto list = conversations(1000);
    for (auto _ : state) {
        // Built inside the loop, so creating, theming and destroying the window count towards the
        // time.
        ListWindow w;
        w.model.setConversations(list);
        w.view->setModel(&w.model);
        // No events are processed after setModel here, so the layout is forced before painting.
        w.view->doItemsLayout();
        w.paint();
    }
}
BENCHMARK(BM_ModelAndFirstFrame)->Unit(benchmark::kMillisecond);

// Every frame of a scroll through all rows; reports the 99th percentile.
void BM_ScrollFrames(benchmark::State& state)
{
    ListWindow w;
    w.model.setConversations(conversations(1000));
    w.view->setModel(&w.model);
    w.view->doItemsLayout();
    QCoreApplication::processEvents();
    w.paint();
    std::vector<double> frames;
    // Each iteration replaces frames, so the counters below describe the last of the three
    // scrolls.
    for (auto _ : state)
        frames = bench::scrollDownFrames(w.view->verticalScrollBar(), 40, [&] { w.paint(); });
    state.counters["p99_ms"] = bench::quantile(frames, 0.99);
    state.counters["frames"] = double(frames.size());
}
BENCHMARK(BM_ScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// One conversation moving to the top of 1,000: one row move, no reset.
void BM_MoveToTop(benchmark::State& state)
{
    const auto base = conversations(1000);
    auto moved = base;
    // Row 500 goes to the front and rows 0 to 499 each shift down by one.
    moved.move(500, 0);
    kesh::home::ChatListModel model;
    model.setConversations(base);
    bool flip = false;
    for (auto _ : state) {
        // Alternates the two orders so that every call has a change to apply: the first lifts row
        // 500 to the top, the second puts it back. The time is therefore an average over both
        // directions.
        model.setConversations(flip ? base : moved);
        flip = !flip;
    }
}
BENCHMARK(BM_MoveToTop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
