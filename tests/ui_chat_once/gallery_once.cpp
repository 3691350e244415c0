/*
 * Renders a group chat page filled with fixed messages and hands the window to a callback to be
 * saved. The messages form runs by sender, one of them without a nickname, and include pictures
 * marked to be seen once, both incoming and my own. They reach the page through its history
 * function, as a real chat's would, so the event loop has to run before the picture is taken. The
 * window exists only for the length of the call.
 */
#include "tests/ui_chat_once/gallery_once.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QVBoxLayout>

#include "src/api/server_address.h"
#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_deps.h"
#include "src/ui/chat/chat_page_state.h"

namespace kesh::test {
namespace {

// isEnd tells the page that nothing older is left. The list is taken by value so the coroutine
// owns it.
QCoro::Task<openim::AdvancedMessage> onceGalleryHistory(QList<openim::Message> list)
{
    openim::AdvancedMessage page;
    page.messageList = std::move(list);
    page.isEnd = true;
    co_return page;
}

// n sets the id, the seq and the time, so the order stays consistent: n = 4 gives og4, seq 5 and
// 09:16 today.
openim::Message onceGalleryMessage(int n, const char* from, const char* nickname, const char* body)
{
    openim::Message m;
    m.clientMsgID = QStringLiteral("og%1").arg(n);
    m.sendID = QString::fromLatin1(from);
    // An empty nickname leaves the field unset instead of storing an empty string, which gives the
    // page a sender without a name.
    if (*nickname)
        m.senderNickname = QString::fromUtf8(nickname);
    m.groupID = QStringLiteral("hikers");
    m.sessionType = 3;
    m.contentType = 101;
    m.status = 2;
    m.isRead = true;
    m.seq = n + 1;
    m.sendTime = QDateTime(QDate::currentDate(), QTime(9, 12)).addSecs(qint64(n) * 60).toMSecsSinceEpoch();
    m.textElem.emplace().content = QString::fromUtf8(body);
    return m;
}

openim::Message onceGalleryPicture(int n, const char* from, const char* nickname)
{
    openim::Message m = onceGalleryMessage(n, from, nickname, "");
    // The shared helper always adds a text element, so it is removed before the message becomes a
    // picture.
    m.textElem.reset();
    m.contentType = 102;
    m.ex = QStringLiteral("{\"once\":true}");
    auto& src = m.pictureElem.emplace().sourcePicture.emplace();
    src.url = api::origin() + QStringLiteral("/media/once.png");
    src.width = 640;
    src.height = 480;
    return m;
}

} // namespace

void chatOnceGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // The deps keep a pointer to this, and being static it outlives the page.
    static Observable<std::optional<QString>> me{std::optional<QString>(QStringLiteral("me"))};
    const QList<openim::Message> list = {
        onceGalleryMessage(0, "u_ann", "Ann", "Who is bringing the map?"),
        onceGalleryMessage(1, "u_ann", "Ann", "The trail forks twice."),
        onceGalleryMessage(2, "u_7f3a", "", "I have one, printed last week."),
        onceGalleryMessage(3, "u_7f3a", "", "Also the compass."),
        onceGalleryPicture(4, "u_7f3a", ""),
        onceGalleryMessage(5, "me", "Me", "Great, thanks!"),
        onceGalleryPicture(6, "me", "Me"),
    };
    ui::chat::ChatDeps deps;
    deps.userID = &me;
    // The lambda holds its own copy of the list. A request without a start gets everything; one
    // that names a start gets an empty page, so messages are never repeated.
    deps.history = [list](QString, QString start, int) {
        return onceGalleryHistory(start.isEmpty() ? list : QList<openim::Message>());
    };
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("sg_hikers");
    c.conversationType = 3;
    c.groupID = QStringLiteral("hikers");
    c.showName = QStringLiteral("Hikers");
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(560, 820);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    // A child of the window, so deleting win below takes the page with it.
    auto* page = new ui::chat::ChatPage(c, deps, win);
    lay->addWidget(page);
    win->show();
    // Gives the asynchronous history load and the layout several rounds to settle before the flush
    // and the picture.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    page->state().flush();
    // save has to be done with the window when it returns, as win is deleted right after.
    save(win, QStringLiteral("chat-group-names"));
    delete win;
}

} // namespace kesh::test
