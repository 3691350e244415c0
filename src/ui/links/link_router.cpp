/*
 * Turns link text into a page or an action, with the outside calls it needs held in a replaceable
 * RouterServices and a replaceable browser launcher. openMessageLink() picks between the
 * application and the browser; openShareLink() parses the text and first tries pageForLink(),
 * whose kinds need no lookup. The other kinds wait for untilReady and then join a group or resolve
 * a user, who may lead to a profile or to a bot's add-to-chat page. The context widget can go away
 * during an await, so it is held in a QPointer and tested again before it is used.
 */
#include "src/ui/links/link_router.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "src/api/users/users_client.h"
#include "src/i18n/i18n.h"
#include "src/im/bots/bot_peers.h"
#include "src/im/im.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/share_link.h"

namespace kesh::ui::links {

namespace {

class DesktopLauncher : public UrlLauncher {
public:
    bool open(const QString& url) override { return QDesktopServices::openUrl(QUrl(url)); }
};

// Holds the one launcher for the whole process, made on first use; urlLauncher() and
// setUrlLauncher() both go through this reference.
std::shared_ptr<UrlLauncher>& launcherSlot()
{
    static std::shared_ptr<UrlLauncher> l = std::make_shared<DesktopLauncher>();
    return l;
}

QCoro::Task<> imReady()
{
    auto waiting = im::Im::I().untilReady();
    co_await std::move(waiting);
}

// ref is taken by value, so it lives in the coroutine frame until the request ends.
QCoro::Task<std::optional<api::PublicUser>> resolveWithBiz(QString ref)
{
    auto resolving = im::Im::I().biz().users().resolveUser(ref);
    co_return co_await std::move(resolving);
}

// Hands over the bots pointer as it is; botUsernameOf() answers a null one with an empty name.
QCoro::Task<QString> botOfIm(QString userID)
{
    auto asking = botUsernameOf(im::Im::I().storeRefs.bots, userID);
    co_return co_await std::move(asking);
}

QCoro::Task<bool> askLogin(QWidget* context)
{
    ConfirmOptions opts;
    opts.body = t(QStringLiteral("shareLink.loginAskBody"));
    auto asking = confirm(context, t(QStringLiteral("shareLink.loginAsk")), opts);
    co_return co_await std::move(asking);
}

// The QPointer turns null when the widget is deleted, so the navigator is asked just about a
// living one.
bool stillShown(const QPointer<QWidget>& w) { return w && Navigator::isStillShown(w); }

} // namespace

UrlLauncher& urlLauncher() { return *launcherSlot(); }
void setUrlLauncher(std::shared_ptr<UrlLauncher> launcher)
{
    // Null brings the desktop launcher back. The former launcher may be destroyed here, so a
    // reference from urlLauncher() must not be kept across this call.
    launcherSlot() = launcher ? std::move(launcher) : std::make_shared<DesktopLauncher>();
}

RouterServices RouterServices::defaults()
{
    // joinByToken stays empty here, which sends group links to the "joinGroup" page until someone
    // sets it.
    RouterServices s;
    s.untilReady = &imReady;
    s.me = [] { return im::Im::I().userID().value_or(QString()); };
    s.resolveUser = &resolveWithBiz;
    s.botUsername = &botOfIm;
    s.askOutsideLogin = &askLogin;
    return s;
}

RouterServices& routerServices()
{
    // Shared and writable: a change takes effect for links opened afterwards, because
    // openShareLink() works on its own copy.
    static RouterServices s = RouterServices::defaults();
    return s;
}

QCoro::Task<QString> botUsernameOf(kesh::bots::BotPeers* peers, QString userID)
{
    QPointer<kesh::bots::BotPeers> guard(peers);
    if (!guard)
        co_return QString();
    // The peers' cache counts a failed request as "no bot".
    auto asking = guard->profile(userID);
    const std::optional<api::BotProfile> profile = co_await std::move(asking);
    co_return profile ? profile->username : QString();
}

std::optional<std::function<QWidget*()>> pageForLink(const QString& kind, const QString& id)
{
    using Open = QWidget* (*)(nav::Pages& pages, const QString& id);
    // The lambdas capture nothing, so they convert to plain function pointers. The kinds that
    // carry no id ignore the second argument.
    static const QHash<QString, Open> table{
        {QStringLiteral("groupInvites"), [](nav::Pages& p, const QString&) { return p.groupInvites(); }},
        {QStringLiteral("myBots"), [](nav::Pages& p, const QString&) { return p.myBots(); }},
        {QStringLiteral("myBotsNew"), [](nav::Pages& p, const QString&) { return p.botCreate(); }},
        {QStringLiteral("myBot"), [](nav::Pages& p, const QString& id) { return p.botSettings(id); }},
        {QStringLiteral("botSquare"), [](nav::Pages& p, const QString&) { return p.botSquare(); }},
        {QStringLiteral("login"), [](nav::Pages& p, const QString& id) { return p.qrConfirm(id); }},
        {QStringLiteral("note"), [](nav::Pages& p, const QString& id) { return p.noteEditor({.id = id}); }},
        {QStringLiteral("channel"), [](nav::Pages& p, const QString& id) { return p.channelPreview(id); }},
    };
    // value() gives a null pointer for a kind that is not in the table, and that becomes nullopt.
    const Open open = table.value(kind);
    if (!open)
        return std::nullopt;
    // No page is built yet: the closure keeps a copy of id and builds one when called. For "myBot"
    // with id "7" it calls botSettings("7").
    return [open, id] { return open(nav::pages(), id); };
}

// The result says whether text was one of the application's links, not whether a page opened: a
// refused sign-in, an unknown user or a failed request still gives true.
QCoro::Task<bool> openShareLink(QWidget* context, QString text, LinkSource source)
{
    QPointer<QWidget> ctx(context);
    const auto parsed = parseScanned(text);
    if (!parsed)
        co_return false;
    const auto [kind, id] = *parsed;
    // A copy, so the functions in use outlive the awaits even if the shared services are changed
    // meanwhile.
    const RouterServices services = routerServices();
    if (const auto page = pageForLink(kind, id)) {
        if (kind == QStringLiteral("login") && source == LinkSource::outside) {
            // With nobody to ask, an outside sign-in link ends here and its page does not open.
            if (!services.askOutsideLogin)
                co_return true;
            auto asking = services.askOutsideLogin(ctx);
            const bool yes = co_await std::move(asking);
            // The page is built after this test, so a refusal or a closed context leaves no unused
            // widget behind.
            if (!yes || !stillShown(ctx))
                co_return true;
        }
        auto pushing = push(ctx, (*page)());
        co_await std::move(pushing);
        co_return true;
    }
    if (services.untilReady) {
        auto waiting = services.untilReady();
        co_await std::move(waiting);
    }
    if (!stillShown(ctx))
        co_return true;
    // The group kind is handled before the user lookup because its id is an invite token; whatever
    // gets past this branch is resolved as a user reference.
    if (kind == QStringLiteral("group")) {
        if (services.joinByToken) {
            auto joining = services.joinByToken(ctx, id);
            co_await std::move(joining);
            co_return true;
        }
        auto pushing = push(ctx, nav::notBuiltPage(QStringLiteral("joinGroup")));
        co_await std::move(pushing);
        co_return true;
    }
    try {
        if (!services.resolveUser)
            co_return true;
        auto resolving = services.resolveUser(id);
        const std::optional<api::PublicUser> user = co_await std::move(resolving);
        if (!stillShown(ctx))
            co_return true;
        if (!user) {
            toast(ctx, t(QStringLiteral("shareLink.notFound")));
            co_return true;
        }
        // One's own link gives a toast in place of a profile page.
        if (services.me && user->userID == services.me()) {
            toast(ctx, t(QStringLiteral("app.me.links.selfCard")));
            co_return true;
        }
        // Read from the whole text, since the parsed pair holds just kind and id. Without this
        // parameter the bot request is skipped.
        const QString start = startGroupParam(text);
        QString bot;
        if (!start.isEmpty() && services.botUsername) {
            auto asking = services.botUsername(user->userID);
            bot = co_await std::move(asking);
            if (!stillShown(ctx))
                co_return true;
        }
        // The add-to-chat page needs both a start parameter and a bot name. A start parameter on
        // an ordinary user's link leaves bot empty and opens the profile.
        QWidget* page = !bot.isEmpty()
                            ? nav::pages().botAddToChat(bot, start)
                            : nav::pages().userProfile(user->userID);
        auto pushing = push(ctx, page);
        co_await std::move(pushing);
    } catch (const std::exception& e) {
        // The exception may arrive after the context has gone, and then it is dropped without a
        // toast.
        if (stillShown(ctx))
            toast(ctx, t(QStringLiteral("shareLink.openFailed"), {{QStringLiteral("err"), errText(e)}}));
    }
    co_return true;
}

QCoro::Task<> openMessageLink(QWidget* context, QString text)
{
    const auto parsed = parseScanned(text);
    // A text with a start-group parameter goes to the router even when opensInApp() says no to its
    // parsed form.
    if (opensInApp(parsed) || !startGroupParam(text).isEmpty()) {
        auto opening = openShareLink(context, text, LinkSource::inApp);
        co_await std::move(opening);
        co_return;
    }
    urlLauncher().open(text);
}

} // namespace kesh::ui::links
