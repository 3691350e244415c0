/*
 * Sends pages and chats either to a navigator's stack or to the pane, depending on wideLayout(). A
 * page put in the pane gives its caller an empty value on a later turn of the event loop, while a
 * pushed page gives whatever the navigator's task yields. openChat() resolves its target through
 * the installed finder, then hands over to showChat().
 */
#include "src/ui/widgets/nav.h"

#include <QPointer>
#include <QTimer>

#include "src/i18n/i18n.h"
#include "src/util/one_shot.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {
ConversationFinder& finder()
{
    static ConversationFinder f;
    return f;
}

QCoro::Task<QVariant> emptyLater()
{
    kesh::OneShot<QVariant> done;
    QTimer::singleShot(0, qApp, [done]() mutable { done.complete(QVariant()); });
    co_return co_await done.wait();
}
} // namespace

QCoro::Task<QVariant> push(QWidget* context, QWidget* page)
{
    Navigator* nearest = Navigator::of(context);
    Navigator* root = Navigator::rootOf(context);
    if (!nearest) {
        // The page has been handed over, so it is deleted when no navigator can take it.
        delete page;
        return emptyLater();
    }
    // Only pages at root level go to the pane; a nested navigator keeps its own stack in both
    // layouts.
    if (wideLayout() && nearest == root)
        return showPage(root, page);
    return nearest->push(page);
}

QCoro::Task<QVariant> showPage(Navigator* navigator, QWidget* page)
{
    if (wideLayout()) {
        if (navigator)
            navigator->popUntilFirst();
        setPane(Pane::page(page));
        return emptyLater();
    }
    if (!navigator) {
        delete page;
        return emptyLater();
    }
    return navigator->push(page);
}

void showChat(Navigator* navigator, const Conversation& conversation)
{
    if (navigator)
        navigator->popUntilFirst();
    if (wideLayout()) {
        const auto& current = pane().value();
        // When the chat is already in the pane, only the pages above it are popped and the pane
        // itself is not replaced.
        if (current && current->conversation() && paneConversationID() == conversation.conversationID) {
            if (Navigator* inPane = current->paneKey()->navigator)
                inPane->popUntilFirst();
        } else {
            setPane(Pane::chat(conversation));
        }
    } else if (navigator) {
        navigator->push(makeChatPage(conversation));
    }
    // Counts up even when the same chat is picked again, so the value differs each time.
    chatPicked().set(chatPicked().value() + 1);
}

void closePaneChat(std::optional<QString> conversationID)
{
    // No id closes whatever is open; a given id closes only its own chat.
    if (conversationID && *conversationID != paneConversationID())
        return;
    if (conversationID && conversationID->isEmpty())
        return;
    setPane(std::nullopt);
}

void setConversationFinder(ConversationFinder f) { finder() = std::move(f); }

QCoro::Task<> openChat(QWidget* context, ChatTarget target)
{
    QPointer<QWidget> ctx(context);
    try {
        if (!finder())
            throw std::runtime_error("no conversation finder");
        auto finding = finder()(std::move(target));
        const Conversation conversation = co_await std::move(finding);
        // The context may have been destroyed or left during the wait; the result is then dropped.
        if (!ctx || !Navigator::isStillShown(ctx))
            co_return;
        showChat(Navigator::rootOf(ctx), conversation);
    } catch (const std::exception& e) {
        if (ctx && Navigator::isStillShown(ctx)) {
            const TArgs args{{QStringLiteral("err"), errText(e)}};
            toast(ctx, t(QStringLiteral("app.nav.openChatFailed"), args));
        }
    }
}

Observable<std::optional<ChatJumpRequest>>& pendingChatJump()
{
    static Observable<std::optional<ChatJumpRequest>> slot;
    return slot;
}

} // namespace kesh::ui
