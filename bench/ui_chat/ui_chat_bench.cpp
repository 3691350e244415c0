// The chat page over a chat of 10,000 messages, as a user meets it: the page
// opens on the cached copy of the newest 50 and the first history page; the
// user scrolls back to the oldest message, 0.8 of a screen a frame, older
// pages loading as the list nears its top (the fresh scroll); then scrolls
// down again through every row loaded. A frame is the scroll, what the event
// loop runs after it (page answers, redraws) and the viewport's paint.
//
// Prints the first screen, the frames of both scrolls (p50, p99, max and the
// frames over 16.7 ms; for the fresh scroll also the UI thread's processor
// time of each frame, which a busy machine does not stretch) and the peak
// resident memory, each with its floor:
// a bare QListView showing the same 10,000 messages' texts with Qt's own
// delegate, scrolled the same way, in a child process (this program run with
// --floor). Run offscreen: ui_chat_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QProcess>
#include <QScrollBar>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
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

constexpr int kMessages = 10000;
constexpr double kScreensPerFrame = 0.8;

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

// The local store's history pages, answered on a later turn of the event
// loop as the IM core answers from its own thread.
struct History {
    QList<openim::Message> all;
    QHash<QString, qsizetype> at;

    explicit History(QList<openim::Message> messages) : all(std::move(messages))
    {
        for (qsizetype i = 0; i < all.size(); ++i)
            at.insert(all[i].clientMsgID.value_or(QString()), i);
    }
};

QCoro::Task<openim::AdvancedMessage> page(const History* history, QString startID, int count)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const qsizetype end = startID.isEmpty() ? history->all.size() : history->at.value(startID, 0);
    const qsizetype from = std::max<qsizetype>(0, end - count);
    openim::AdvancedMessage answer;
    answer.messageList = history->all.mid(from, end - from);
    answer.isEnd = from == 0;
    co_return answer;
}

// The floor: the same messages in a plain model shown by a QListView.
class TextsModel : public QAbstractListModel {
public:
    explicit TextsModel(const QList<openim::Message>& messages) : messages_(messages) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(messages_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return messages_[index.row()].textElem->content.value_or(QString());
    }

private:
    const QList<openim::Message>& messages_;
};

int runFloor()
{
    const QList<openim::Message> all = store(kMessages);
    QListView list;
    list.setWordWrap(true);
    list.setResizeMode(QListView::Adjust);
    TextsModel model(all);
    list.setModel(&model);
    list.resize(560, 650);
    list.show();
    QCoreApplication::processEvents();
    list.scrollToBottom();
    const std::vector<double> frames = bench::scrollUpPaintFrames(&list, kScreensPerFrame);
    std::printf("%.3f %.3f %ld\n", bench::quantile(frames, 0.5), bench::quantile(frames, 0.99),
                bench::peakResidentKb());
    return 0;
}

struct Floor {
    double p50 = 0, p99 = 0;
    long peakKb = 0;
};

Floor measureFloor()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--floor")});
    Floor f;
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the floor did not run: %s\n", child.readAllStandardError().constData());
        return f;
    }
    std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %ld", &f.p50, &f.p99, &f.peakKb);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().contains(QStringLiteral("--floor")))
        return runFloor();

    const History history(store(kMessages));
    Observable<std::optional<QString>> me{std::optional<QString>(QStringLiteral("me"))};
    chat::ChatDeps deps;
    deps.userID = &me;
    deps.cachedMessages = [&history](QString) { return history.all.mid(history.all.size() - 50); };
    deps.history = [&history](QString, QString startID, int count) { return page(&history, startID, count); };
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("si_kai_me");
    c.conversationType = 1;
    c.userID = QStringLiteral("kai");
    c.showName = QStringLiteral("Kai");

    // First screen: from making the page to its first painted frame with rows,
    // in a running application: another chat was opened and closed before, so
    // the fonts and styles are loaded.
    QWidget window;
    applyTheme(&window, buildTheme(Brightness::Light));
    window.resize(560, 800);
    window.show();
    {
        const History few(store(40));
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

    // The fresh scroll to the oldest message.
    message::TimelineView* list = chatPage->layoutView().list();
    QScrollBar* bar = list->verticalScrollBar();
    chat::ChatPageState& state = chatPage->state();
    QImage viewport(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> fresh, freshCpu;
    QElapsedTimer whole;
    whole.start();
    for (int guard = 0; guard < 200000; ++guard) {
        if (bar->value() == 0 && state.atEnd && !state.loading)
            break;
        QElapsedTimer t;
        t.start();
        const double cpu = bench::threadCpuMs();
        bar->setValue(std::max(0, bar->value() - int(list->viewport()->height() * kScreensPerFrame)));
        QCoreApplication::processEvents();
        bench::paintViewport(list, viewport);
        fresh.push_back(t.nsecsElapsed() / 1e6);
        freshCpu.push_back(bench::threadCpuMs() - cpu);
    }
    const double freshMs = whole.nsecsElapsed() / 1e6;
    std::sort(fresh.begin(), fresh.end());
    std::sort(freshCpu.begin(), freshCpu.end());

    // Back down through every row, then up again: all of them loaded.
    QCoreApplication::processEvents();
    bar->setValue(bar->maximum());
    const std::vector<double> loaded = bench::scrollUpPaintFrames(list, kScreensPerFrame);
    const long peak = bench::peakResidentKb();
    const Floor floor = measureFloor();

    std::printf("rows in the list:         %d (%d messages)\n", chatPage->layoutView().model()->rowCount(),
                int(state.messages.size()));
    std::printf("first screen:             %.1f ms (target <= 100): page made %.1f, rows drawn %.1f, painted %.1f\n",
                firstMs, madeMs, drawnMs - madeMs, firstMs - drawnMs);
    std::printf("fresh scroll to the oldest: %.0f ms in all\n", freshMs);
    bench::printFrames("  frames:                 ", fresh);
    bench::printFrames("  their processor time:   ", freshCpu);
    bench::printFrames("scroll with every row:    ", loaded);
    std::printf("  floor, a bare QListView: p50 %.2f ms, p99 %.2f ms\n", floor.p50, floor.p99);
    std::printf("fresh scroll p99 / 16.7 ms budget: %.2fx\n", bench::quantile(fresh, 0.99) / bench::kFrameBudgetMs);
    std::printf("peak resident memory:     %.1f MiB; floor, a bare QListView over the same messages: %.1f MiB (%.2fx)\n",
                peak / 1024.0, floor.peakKb / 1024.0, floor.peakKb > 0 ? double(peak) / double(floor.peakKb) : 0.0);
    return 0;
}
