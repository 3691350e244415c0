// The chat page at scale: a chat whose local store holds 10,000 messages.
// Prints the time to the first screen, the paint time of every frame of a
// scroll through all of it (after every row is paged in) and the resident
// memory then. Run offscreen: ui_chat_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "bench/support/scroll_frames.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

const QStringList kTexts = {
    QStringLiteral("See you at eight"),
    QStringLiteral("The quick brown fox jumps over the lazy dog, twice, and then once more for luck."),
    QStringLiteral("今天天气很好，我们一起去公园散步吧。"),
    QStringLiteral("ok 👍"),
    QStringLiteral("Here is the plan: first the station, then the bridge, lunch by the river, and the museum before "
                   "it closes at five. If it rains we swap the river for the covered market."),
    QStringLiteral("สวัสดีครับ วันนี้อากาศดีมาก"),
};

QList<openim::Message> store(int n)
{
    QList<openim::Message> out;
    out.reserve(n);
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < n; ++i) {
        openim::Message m;
        m.clientMsgID = QStringLiteral("m%1").arg(i);
        m.sendID = (i / 3) % 2 ? QStringLiteral("me") : QStringLiteral("kai");
        m.recvID = m.sendID == QStringLiteral("me") ? QStringLiteral("kai") : QStringLiteral("me");
        m.sessionType = 1;
        m.contentType = 101;
        m.status = 2;
        m.seq = i + 1;
        m.sendTime = start + qint64(i) * 97000;
        m.textElem.emplace().content = kTexts[(i * 7) % kTexts.size()];
        out.append(m);
    }
    return out;
}

QCoro::Task<openim::AdvancedMessage> page(const QList<openim::Message>* all, QString startID, int count)
{
    qsizetype end = all->size();
    if (!startID.isEmpty())
        for (qsizetype i = 0; i < all->size(); ++i)
            if ((*all)[i].clientMsgID == startID)
                end = i;
    const qsizetype from = std::max<qsizetype>(0, end - count);
    openim::AdvancedMessage answer;
    answer.messageList = all->mid(from, end - from);
    answer.isEnd = from == 0;
    co_return answer;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<openim::Message> all = store(10000);
    Observable<std::optional<QString>> me{std::optional<QString>(QStringLiteral("me"))};
    chat::ChatDeps deps;
    deps.userID = &me;
    deps.cachedMessages = [&all](QString) { return all.mid(all.size() - 50); };
    deps.history = [&all](QString, QString startID, int count) { return page(&all, startID, count); };
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("si_kai_me");
    c.conversationType = 1;
    c.userID = QStringLiteral("kai");
    c.showName = QStringLiteral("Kai");
    const long before = residentKb();

    // First screen: from making the page to its first painted frame with rows,
    // in a running application: another chat was opened and closed before, so
    // the fonts and styles are loaded.
    QWidget window;
    applyTheme(&window, buildTheme(Brightness::Light));
    window.resize(560, 800);
    window.show();
    {
        const QList<openim::Message> few = all.mid(0, 40);
        chat::ChatDeps other = deps;
        other.cachedMessages = {};
        other.history = [&few](QString, QString startID, int count) { return page(&few, startID, count); };
        openim::ConversationInfo before = c;
        before.conversationID = QStringLiteral("si_lee_me");
        chat::ChatPage warm(before, other, &window);
        warm.resize(window.size());
        warm.show();
        while (warm.state().firstLoad || warm.state().loading)
            QCoreApplication::processEvents();
        warm.state().flush();
        QImage shot(window.size(), QImage::Format_ARGB32_Premultiplied);
        window.render(&shot);
    }
    QElapsedTimer clock;
    clock.start();
    auto* chatPage = new chat::ChatPage(c, deps, &window);
    chatPage->resize(window.size());
    chatPage->show();
    const double madeMs = clock.nsecsElapsed() / 1e6;
    while (chatPage->state().firstLoad || chatPage->state().loading)
        QCoreApplication::processEvents();
    chatPage->state().flush();
    const double drawnMs = clock.nsecsElapsed() / 1e6;
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&frame);
    const double firstMs = clock.nsecsElapsed() / 1e6;

    // Every row paged in.
    QElapsedTimer paging;
    paging.start();
    while (!chatPage->state().atEnd) {
        auto more = chatPage->state().timeline().loadMore();
        while (chatPage->state().loading)
            QCoreApplication::processEvents();
        Q_UNUSED(more);
    }
    chatPage->state().flush();
    QCoreApplication::processEvents();
    const double pagingMs = paging.nsecsElapsed() / 1e6;

    // Scrolling from the newest to the oldest, 0.8 of a screen per frame.
    message::TimelineView* list = chatPage->layoutView().list();
    list->doItemsLayout();
    const std::vector<double> frames = bench::scrollUpPaintFrames(list, 0.8);
    const long after = residentKb();
    std::printf("rows in the list:        %d\n", chatPage->layoutView().model()->rowCount());
    std::printf("first screen:            %.1f ms (target <= 100): page made %.1f, rows drawn %.1f, painted %.1f\n",
                firstMs, madeMs, drawnMs - madeMs, firstMs - drawnMs);
    std::printf("paging in every row:     %.1f ms\n", pagingMs);
    std::printf("scroll frames:           %zu\n", frames.size());
    bench::printPaintPerFrame("paint per frame:         ", frames);
    std::printf("resident memory:         %ld KiB before the page, %ld KiB with every row paged in\n", before,
                after);
    return 0;
}
