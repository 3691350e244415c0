#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/api/users/user_records.h"

namespace kesh::bots {
class BotPeers;
}

namespace kesh::ui::links {

// Opens addresses in the external browser; tests replace it.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool open(const QString& url) = 0;
};
UrlLauncher& urlLauncher();
void setUrlLauncher(std::shared_ptr<UrlLauncher> launcher);

// Where a link came from. A sign-in link from outside the application (the
// host, the start-up link) is confirmed by the user before its page opens,
// since that page tells the code's owner the scan happened.
enum class LinkSource { inApp, outside };

// What the router reads and calls besides pages; the defaults use the IM
// service and the business API.
struct RouterServices {
    std::function<QCoro::Task<>()> untilReady;
    std::function<QString()> me;
    std::function<QCoro::Task<std::optional<api::PublicUser>>(QString ref)> resolveUser;
    // The bot profile's user name of a user, empty for one who is not a bot.
    std::function<QCoro::Task<QString>(QString userID)> botUsername;
    std::function<QCoro::Task<bool>(QWidget* context)> askOutsideLogin;
    // A group invite link: joins by its token; empty: the "joinGroup" page opens.
    std::function<QCoro::Task<>(QWidget* context, QString token)> joinByToken;

    static RouterServices defaults();
};
RouterServices& routerServices();

// The bot profile's user name of userID as peers knows it; empty for a user
// who is not a bot, without peers, or when the request fails.
QCoro::Task<QString> botUsernameOf(kesh::bots::BotPeers* peers, QString userID);

// The page a parsed link of a kind opened at once leads to; nothing for the
// kinds that look something up first (users, group invites).
std::optional<std::function<QWidget*()>> pageForLink(const QString& kind, const QString& id);

// Turns one of the application's links into its page or action; false when
// text is not such a link.
QCoro::Task<bool> openShareLink(QWidget* context, QString text, LinkSource source = LinkSource::inApp);
// A link tapped in a message: the application's own kinds inside, any other
// address in the external browser.
QCoro::Task<> openMessageLink(QWidget* context, QString text);

} // namespace kesh::ui::links
