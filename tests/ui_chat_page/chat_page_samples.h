#pragma once

// A one-to-one chat page with a long name and a short history in a window of
// a given size, for the fit tests and the gallery.
#include <QDateTime>
#include <QVBoxLayout>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_deps.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/util/observable.h"

namespace kesh::test {

inline const QString kLongChatName = QStringLiteral("Nguyễn Thị Minh Khai and the weekend hiking friends from Đà Lạt");

inline QCoro::Task<openim::AdvancedMessage> fitChatHistory(QString, QString start, int)
{
    openim::AdvancedMessage page;
    QList<openim::Message> list;
    const QDateTime at(QDate::currentDate(), QTime(9, 12));
    const char* const texts[] = {"Are we still on for the hike on Saturday?", "Yes! Meeting at the trailhead at 8",
                                 "The upper loop is closed, so let's take the river path instead."};
    int n = 0;
    for (const char* text : texts) {
        openim::Message m;
        m.clientMsgID = QStringLiteral("fit%1").arg(n);
        m.sendID = n % 2 ? QStringLiteral("me") : QStringLiteral("kai");
        m.recvID = n % 2 ? QStringLiteral("kai") : QStringLiteral("me");
        m.sessionType = 1;
        m.contentType = 101;
        m.status = 2;
        m.isRead = true;
        m.sendTime = at.addSecs(60 * n++).toMSecsSinceEpoch();
        m.textElem.emplace().content = QString::fromUtf8(text);
        list << m;
    }
    page.messageList = start.isEmpty() ? list : QList<openim::Message>();
    page.isEnd = true;
    co_return page;
}

// A shown window of the size holding the chat page; the page is its only child.
inline QWidget* fitChatWindow(Brightness b, QSize size)
{
    static Observable<std::optional<QString>> me{std::optional<QString>(QStringLiteral("me"))};
    ui::chat::ChatDeps deps;
    deps.userID = &me;
    deps.history = fitChatHistory;
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("si_kai_me");
    c.conversationType = 1;
    c.userID = QStringLiteral("kai");
    c.showName = kLongChatName;
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(size);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new ui::chat::ChatPage(c, deps, win));
    win->show();
    return win;
}

} // namespace kesh::test
