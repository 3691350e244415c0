// The chat page of a channel-like group over 10,000 messages that hold every
// row and bubble kind (texts, quotes, pictures, videos, voice, files, cards,
// places, articles, bot payloads, forwards, failures, revoke notices, pin tips,
// channel posts with their tails), reaction chips on many rows and a text
// selection across thousands of rows. Prints the paint time of every frame of
// a scroll from the newest row to the oldest. Run offscreen: chat_rows_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "bench/support/scroll_frames.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// Builds synthetic messages, serves them in pages to a real chat page, and measures painting and
// text gathering. benchMessage derives the whole message from its index, and benchPage plays the
// history server over that list. main wires both into the page, installs the row sources, then
// pumps the event loop until the oldest page is in. Only after that does it place the selection,
// scroll with timing and gather the selected text, because the selection ends are looked up by row
// in the fully loaded model.
const QStringList kBenchTexts = {
    QStringLiteral("See you at eight"),
    QStringLiteral("The quick brown fox jumps over the lazy dog, twice, and then once more for luck. https://example.org/x"),
    QStringLiteral("今天天气很好，我们一起去公园散步吧。"),
    QStringLiteral("Here is the plan: first the station, then the bridge, lunch by the river, and the museum before "
                   "it closes at five. If it rains we swap the river for the covered market."),
};

// Payload fields such as customElem data and ex hold JSON as a string, so nested objects are
// serialised here first.
QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

openim::Message benchMessage(int i, qint64 start)
{
    openim::Message m;
    m.clientMsgID = QStringLiteral("m%1").arg(i);
    // Senders come in runs of three and repeat every twelve messages: 0 to 2 are from me, 3 to 5
    // from u1, 9 to 11 from u3, and 12 is from me again.
    const int who = (i / 3) % 4;
    m.sendID = who == 0 ? QStringLiteral("me") : QStringLiteral("u%1").arg(who);
    m.senderNickname = who == 0 ? QStringLiteral("Me") : QStringLiteral("Member %1").arg(who);
    m.groupID = QStringLiteral("club");
    m.sessionType = 3;
    // 97 shares no factor with the 14 kinds below, so status 3 falls on every kind in turn:
    // message 0 is kind 0, 97 is kind 13, 194 is kind 12.
    m.status = i % 97 == 0 ? 3 : 2;
    m.seq = i + 1;
    // Messages are 97 seconds apart, so 10,000 of them span about eleven days and the list crosses
    // several dates.
    m.sendTime = start + qint64(i) * 97000;
    // Neighbouring messages step through all four texts, but one kind sees only two of them, since
    // 14 messages later the index has moved by 98, which is 2 modulo 4. Kind 13, for example,
    // alternates between texts 3 and 1.
    const QString text = kBenchTexts[(i * 7) % kBenchTexts.size()];
    switch (i % 14) {
    case 0: m.contentType = 102; m.pictureElem.emplace().sourcePicture.emplace().width = 800; m.pictureElem->sourcePicture->height = 600; break;
    case 1: m.contentType = 104; m.videoElem.emplace().duration = 31; break;
    case 2: m.contentType = 103; m.soundElem.emplace().duration = 12; break;
    case 3: m.contentType = 105; m.fileElem.emplace().fileName = QStringLiteral("plan.pdf"); m.fileElem->fileSize = 120000; break;
    case 4: m.contentType = 108; m.cardElem.emplace().userID = QStringLiteral("u9"); m.cardElem->nickname = QStringLiteral("Nine"); break;
    case 5: m.contentType = 109; m.locationElem.emplace().description = QStringLiteral("East Lake"); break;
    case 6:
        m.contentType = 110;
        m.customElem.emplace().data = compact({{"type", "kesh.article"}, {"id", "a1"}, {"title", "Weekly notes"}, {"summary", text}});
        break;
    case 7:
        m.contentType = 110;
        m.customElem.emplace().data = compact({{"type", "kesh.bot"}, {"text", text}});
        break;
    case 8: {
        m.contentType = 114;
        auto& q = m.quoteElem.emplace();
        q.text = text;
        openim::Message quoted;
        // Points at a message five places earlier that exists in the list: message 8 quotes m3.
        quoted.clientMsgID = QStringLiteral("m%1").arg(std::max(0, i - 5));
        quoted.contentType = 101;
        quoted.senderNickname = QStringLiteral("Member 1");
        quoted.textElem.emplace().content = kBenchTexts[0];
        q.quoteMessage = quoted;
        break;
    }
    case 9:
        m.contentType = 101;
        m.textElem.emplace().content = text;
        m.ex = compact({{"fromUser", QJsonObject{{"id", "u2"}, {"name", "Someone"}}}});
        break;
    case 10:
        m.contentType = 101;
        m.textElem.emplace().content = text;
        m.ex = compact({{"fromChannel", QJsonObject{{"id", "news"}, {"name", "News"}}}});
        break;
    case 11:
        m.contentType = 2101;
        // The revoker is the message's own sender, so with the rotation above some notices name me
        // and others a member.
        m.notificationElem.emplace().detail = compact({{"revokerID", m.sendID.value_or(QString())}});
        break;
    case 12:
        m.contentType = 110;
        // id and seq must name the same message. As seq is index plus one, message 12 pins m8 with
        // seq 9.
        m.customElem.emplace().data = compact({{"type", "kesh.pin"}, {"id", QStringLiteral("m%1").arg(i - 4)}, {"seq", i - 3}});
        break;
    default:
        m.contentType = 101;
        m.textElem.emplace().content = text;
        break;
    }
    return m;
}

// Returns up to count messages that come just before startID, oldest first. An empty startID, or
// one not in the list, leaves end at the size and so gives the newest page. With startID m9600 and
// count 400 the answer is m9200 to m9599. The list is held by pointer and must outlive the task,
// while startID is taken by value so that the coroutine keeps its own copy.
QCoro::Task<openim::AdvancedMessage> benchPage(const QList<openim::Message>* all, QString startID, int count)
{
    qsizetype end = all->size();
    if (!startID.isEmpty())
        for (qsizetype i = 0; i < all->size(); ++i)
            if ((*all)[i].clientMsgID == startID)
                end = i;
    const qsizetype from = std::max<qsizetype>(0, end - count);
    openim::AdvancedMessage answer;
    answer.messageList = all->mid(from, end - from);
    // Set once the page reaches index 0, including when fewer than count messages were left.
    answer.isEnd = from == 0;
    co_return answer;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<openim::Message> all;
    // A fixed start date keeps the send times the same from one run to the next.
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 10000; ++i)
        all.append(benchMessage(i, start));
    Observable<std::optional<QString>> me{std::optional<QString>(QStringLiteral("me"))};
    chat::ChatDeps deps;
    deps.userID = &me;
    // The lambda is not a coroutine itself. It hands its arguments to benchPage, whose frame then
    // owns them.
    deps.history = [&all](QString, QString startID, int count) { return benchPage(&all, startID, count); };
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("sg_club");
    c.conversationType = 3;
    c.groupID = QStringLiteral("club");
    c.showName = QStringLiteral("Club");

    QWidget window;
    applyTheme(&window, buildTheme(Brightness::Light));
    window.resize(760, 900);
    window.show();
    auto* chatPage = new chat::ChatPage(c, deps, &window);
    chatPage->resize(window.size());
    chatPage->show();

    // Every fifth message is a channel post with its tail; most rows carry chips.
    auto tail = std::make_shared<message::RowPostTail>();
    // One tail object is shared by all the posts: postTail below returns it whatever message it is
    // asked about.
    tail->input.tail.open = true;
    tail->input.tail.count = 4;
    api::ChannelStat stat;
    stat.views = 1200;
    stat.comments = 4;
    stat.reactions.counts = {{QStringLiteral("👍"), 12}, {QStringLiteral("🔥"), 3}};
    tail->input.stat = stat;
    tail->input.canOpenComments = true;
    tail->input.canReactPost = true;
    tail->version = 1;
    chat::ChatRows::Sources sources;
    sources.windowWidth = [&window] { return window.width(); };
    sources.postLook = [](const openim::Message& m) {
        chat::RowPostLook look;
        // seq 5, 10, 15 and so on, which are messages m4, m9 and m14, whatever their kind.
        look.asPost = look.asChannel = m.seq.value_or(0) % 5 == 0;
        return look;
    };
    sources.postTail = [tail](const openim::Message&, const chat::RowPostLook&) { return tail; };
    sources.reactions = [](const openim::Message& m) {
        QList<message::ReactionCount> out;
        // Two rows in three get chips: seq 1 and 2 do, seq 3 does not.
        if (m.seq.value_or(0) % 3 != 0)
            out = {{QStringLiteral("👍"), 3, true}, {QStringLiteral("❤️"), 1, false}};
        return out;
    };
    sources.canReact = [](const openim::Message&) { return true; };
    chat::ChatRows::of(chatPage->state()).setSources(sources);

    // Loading advances through the event loop, so the wait has to pump events instead of blocking.
    while (chatPage->state().firstLoad || chatPage->state().loading)
        QCoreApplication::processEvents();
    while (!chatPage->state().atEnd) {
        // Each round asks for 400 older messages and keeps the task in more until the loading flag
        // clears, so two loads are not started at once.
        auto more = chatPage->state().timeline().loadMore(400);
        while (chatPage->state().loading)
            QCoreApplication::processEvents();
        Q_UNUSED(more);
    }
    chatPage->state().flush();
    QCoreApplication::processEvents();

    message::TimelineView* list = chatPage->layoutView().list();
    message::TimelineModel* model = chatPage->layoutView().model();
    // A selection from the 200th row to the 9,800th.
    list->messageDelegate()->setTextSelection({model->index(200).data(message::TimelineModel::IdRole).toString(), -1, 0},
                                              {model->index(model->rowCount() - 200).data(message::TimelineModel::IdRole).toString(), 0, 3});
    // Lays the rows out now, after the selection changed, so that this work is not left for the
    // timed frames.
    list->doItemsLayout();
    const std::vector<double> frames = bench::scrollUpPaintFrames(list, 0.8);
    QElapsedTimer copying;
    copying.start();
    const QString selected = list->selectedText();
    const double copyMs = copying.nsecsElapsed() / 1e6;
    std::printf("rows in the list:   %d\n", model->rowCount());
    std::printf("scroll frames:      %zu\n", frames.size());
    bench::printFrames("frames:             ", frames);
    std::printf("selected text:      %lld characters, gathered in %.1f ms\n", qint64(selected.size()), copyMs);
    return 0;
}
