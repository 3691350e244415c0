/*
 * Closes chat and couple-space pages when the couple-space lock engages. The lock's engaged signal
 * either closes one page or sweeps the open chats that the space's own test counts as private.
 * Both ways of closing a page end in closeUsView, which pops the page's navigator from the top
 * down; the right pane's chat is closed by its conversation ID instead. Pages are held through
 * QPointer because closing one may destroy others.
 */
#include "src/ui/us/pair_lock_close.h"

#include <QApplication>
#include <QPointer>

#include "src/im/us/us_lock.h"
#include "src/im/im.h"
#include "src/ui/home/us_space.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"

namespace kesh::ui::us {

namespace {

// Pops down to the page and the page itself; a page that is the right pane's
// own first page empties the pane.
void closeUsView(const QPointer<QWidget>& view)
{
    // Each pass pops one page off the top. With view below two others it takes three passes: the
    // two above it, then view itself, after which the condition fails.
    while (view && Navigator::isStillShown(view)) {
        Navigator* nav = Navigator::of(view);
        if (!nav)
            break;
        // A navigator's first page cannot be popped, so the pane is emptied instead, and only if
        // view is what the pane shows.
        if (nav->page(0) == view.data()) {
            if (const auto& shown = pane().value(); shown && shown->pageView() == view.data())
                setPane(std::nullopt);
            break;
        }
        if (!nav->canPop())
            break;
        nav->pop();
    }
}

std::optional<QString> usChatPeer(const QString& conversationID)
{
    // An unknown conversation yields no peer, and the test then has the ID alone to go by.
    for (const auto& c : im::Im::I().conversations.value())
        if (c.conversationID.value_or(QString()) == conversationID)
            return c.userID;
    return std::nullopt;
}

} // namespace

void closeSpaceChats(const home::UsSpace& space)
{
    const home::PrivateChatTest isPrivate = space.privateChatTest();
    if (!isPrivate)
        return;
    const QString pane = paneConversationID();
    if (!pane.isEmpty() && isPrivate(pane, usChatPeer(pane)))
        closePaneChat(pane);
    // Collected first and closed afterwards, as closing changes the widget trees being walked.
    QList<QPointer<QWidget>> chats;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QWidget* page : top->findChildren<QWidget*>(QStringLiteral("chatPage"))) {
            const QString id = page->property("conversationID").toString();
            if (!id.isEmpty() && Navigator::of(page) && isPrivate(id, usChatPeer(id)))
                chats.append(page);
        }
    for (const QPointer<QWidget>& chat : chats)
        closeUsView(chat);
}

void closeSpaceChatsWhenUsLocks(std::function<home::UsSpace()> space)
{
    // The lock is looked up once, here; the space is asked for again at each engagement.
    if (im::UsLock* lock = space().lock)
        QObject::connect(lock, &im::UsLock::engaged, qApp, [space] { closeSpaceChats(space()); });
}

void closeUsPage(QWidget* page)
{
    closeUsView(page);
}

void closeWhenUsLocks(QWidget* page, im::UsLock* lock)
{
    if (!lock)
        lock = home::UsSpace::fromIm().lock;
    if (!page || !lock)
        return;
    QObject::connect(lock, &im::UsLock::engaged, page, [view = QPointer<QWidget>(page)] { closeUsView(view); });
}

} // namespace kesh::ui::us
