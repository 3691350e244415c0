#include "src/ui/groups/channel_pages.h"

#include "src/im/admins/group_admins.h"
#include "src/im/im.h"
#include "src/i18n/i18n.h"
#include "src/ui/groups/admins_source.h"
#include "src/ui/groups/channel_preview_page.h"
#include "src/ui/groups/group_admins_page.h"
#include "src/ui/groups/group_members_page.h"
#include "src/ui/groups/new_channel_page.h"
#include "src/ui/groups/pick_friends_page.h"
#include "src/ui/groups/scheduled_posts_page.h"
#include "src/ui/home/home_pages.h"
#include "src/ui/post/forwarded_channel.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::groups {

void addChannelPages(ChannelInfoDeps& deps, admins::GroupAdmins* admins)
{
    im::Im* im = deps.im;
    auto source = std::make_shared<ChannelMembersSource>(im, admins);
    const ProfileHook profile = [](QString userID) {
        return home::makePage(QStringLiteral("userProfile"), {{QStringLiteral("userID"), userID}});
    };
    deps.members = [source, profile](QString groupID, qint64 role) -> QWidget* {
        return new GroupMembersPage(std::move(groupID), role, source, profile);
    };
    deps.admins = [source, profile](QString groupID, qint64 role) -> QWidget* {
        return new GroupAdminsPage(std::move(groupID), role, source, profile);
    };
    deps.scheduled = [](QString groupID) {
        return home::makePage(QStringLiteral("channelScheduled"), {{QStringLiteral("groupID"), groupID}});
    };
    deps.sharedMedia = [](QString conversationID, QString groupID) {
        return home::makePage(QStringLiteral("sharedMedia"),
                              {{QStringLiteral("conversationID"), conversationID}, {QStringLiteral("groupID"), groupID}});
    };
    deps.pickFriends = [im](QWidget* context, QStringList exclude) -> QCoro::Task<QStringList> {
        auto picking = pickFriends(context, t(QStringLiteral("channels.invite")), t(QStringLiteral("groupInfo.invite")),
                                   std::move(exclude), imFriends(im));
        const std::optional<QStringList> ids = co_await std::move(picking);
        co_return ids.value_or(QStringList());
    };
}

void installChannelPages()
{
    using home::setPageFactory;
    setPageFactory(QStringLiteral("newChannel"), [](const QVariantMap&) -> QWidget* {
        return new NewChannelPage(NewChannelDeps::fromIm(&im::Im::I()));
    });
    setPageFactory(QStringLiteral("channelPreview"), [](const QVariantMap& args) -> QWidget* {
        return new ChannelPreviewPage(args.value(QStringLiteral("id")).toString(), ChannelPreviewDeps::fromIm(&im::Im::I()));
    });
    // A forwarded post of a channel I do not read opens its preview.
    post::ForwardedChannelEnv forwarded;
    forwarded.openPreview = [](QWidget* context, QString username) {
        auto opening = push(context, home::makePage(QStringLiteral("channelPreview"), {{QStringLiteral("id"), username}}));
        Q_UNUSED(opening);
    };
    post::setForwardedChannelEnv(std::move(forwarded));
    setPageFactory(QStringLiteral("channelScheduled"), [](const QVariantMap& args) -> QWidget* {
        return new ScheduledPage(args.value(QStringLiteral("groupID")).toString(), args.value(QStringLiteral("draft")).toString(),
                                 {}, ScheduledDeps::fromIm(&im::Im::I()));
    });
    setPageFactory(QStringLiteral("channelInfo"), [](const QVariantMap& args) -> QWidget* {
        ChannelInfoDeps deps = ChannelInfoDeps::fromIm(&im::Im::I());
        addChannelPages(deps, &admins::GroupAdmins::I());
        return new ChannelInfoPage(args.value(QStringLiteral("groupID")).toString(), std::move(deps));
    });
}

} // namespace kesh::ui::groups
