#include "tests/ui_groups/gallery_groups.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "src/theme/build_theme.h"
#include "src/ui/groups/channel_directory.h"
#include "src/ui/groups/channel_info_page.h"
#include "src/ui/groups/channel_preview_page.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/new_channel_page.h"
#include "src/ui/widgets/navigator.h"

namespace kesh::test {
namespace {

using namespace ui::groups;

void shootChannel(Brightness b, const std::function<void(QWidget*, const QString&)>& save, const QString& name, QWidget* page,
                  const std::function<void(QWidget*)>& before = {})
{
    auto* nav = new ui::Navigator(page);
    applyTheme(nav, buildTheme(b));
    nav->resize(440, 760);
    nav->show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (before) {
        before(page);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    save(nav, name);
    delete nav;
}

api::ChannelCard galleryCard(int i, const char* name, const char* intro, qint64 members, bool subscribed)
{
    api::ChannelCard c;
    c.id = QStringLiteral("ch%1").arg(i);
    c.name = QString::fromUtf8(name);
    c.intro = QString::fromUtf8(intro);
    c.username = QStringLiteral("channel_%1").arg(i);
    c.members = members;
    c.subscribed = subscribed;
    return c;
}

ChannelInfoDeps galleryInfoDeps(qint64 role, bool isPublic)
{
    ChannelInfoDeps d;
    d.untilReady = []() -> QCoro::Task<> { co_return; };
    d.group = [](QString gid) -> QCoro::Task<std::optional<openim::GroupInfo>> {
        openim::GroupInfo g;
        g.groupID = gid;
        g.groupName = QStringLiteral("山路新闻 Ridge news");
        g.introduction = QStringLiteral("Trail reports every morning, weather at noon.");
        g.memberCount = 1284;
        co_return g;
    };
    d.conversation = [](QString gid) -> QCoro::Task<openim::ConversationInfo> {
        openim::ConversationInfo c;
        c.conversationID = QStringLiteral("sg_") + gid;
        c.recvMsgOpt = 0;
        co_return c;
    };
    d.info = [role, isPublic](QString) -> QCoro::Task<api::ChannelInfo> {
        api::ChannelInfo i;
        i.role = role;
        i.isPublic = isPublic;
        i.username = isPublic ? QStringLiteral("ridge_news") : QString();
        i.comments = true;
        i.sign = true;
        co_return i;
    };
    d.requests = [](QString) -> QCoro::Task<QList<api::ChannelInviteRequest>> {
        co_return QList<api::ChannelInviteRequest>{{"r1", "Bob 鲍勃", "Cai 小蔡", "cai"}};
    };
    d.sharedMedia = [](QString, QString) { return new QWidget; };
    d.members = [](QString, qint64) { return new QWidget; };
    d.admins = [](QString, qint64) { return new QWidget; };
    d.scheduled = [](QString) { return new QWidget; };
    d.pickFriends = [](QWidget*, QStringList) -> QCoro::Task<QStringList> { co_return {}; };
    return d;
}

} // namespace

void channelPagesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    shootChannel(b, save, "channel-info-subscriber", new ChannelInfoPage("ch1", galleryInfoDeps(20, true)));
    shootChannel(b, save, "channel-info-admin", new ChannelInfoPage("ch1", galleryInfoDeps(60, false)));
    shootChannel(b, save, "channel-info-owner", new ChannelInfoPage("ch1", galleryInfoDeps(100, true)), [](QWidget* page) {
        page->window()->resize(440, 1500); // the whole column
    });
    NewChannelDeps made;
    shootChannel(b, save, "new-channel", new NewChannelPage(made), [](QWidget* page) {
        page->findChild<QLineEdit*>("channelName")->setText(QStringLiteral("山路新闻 Ridge news"));
        page->findChild<QPlainTextEdit*>("channelIntro")->setPlainText(QStringLiteral("Trail reports every morning."));
        page->findChild<SwitchRow*>("public")->box()->click();
        page->findChild<QLineEdit*>("channelUsername")->setText(QStringLiteral("ridge_news"));
    });
    ChannelDirectoryDeps dir;
    dir.fetch = [](QString, qint64) -> QCoro::Task<QList<api::ChannelCard>> {
        co_return QList<api::ChannelCard>{galleryCard(1, "山路新闻 Ridge news", "Trail reports every morning", 1284, true),
                                          galleryCard(2, "Trail notes", "", 37, false),
                                          galleryCard(3, "Weather on the pass 天气", "Snow, wind and sun, hour by hour", 12040, false)};
    };
    shootChannel(b, save, "channel-directory", new ChannelDirectory(dir));
    ChannelPreviewDeps preview;
    preview.byName = [](QString) -> QCoro::Task<std::optional<api::ChannelCard>> {
        co_return galleryCard(2, "Trail notes", "Where the paths go, and when they close.", 37, false);
    };
    preview.posts = [](QString) -> QCoro::Task<QList<QJsonObject>> {
        co_return QList<QJsonObject>{
            {{"clientMsgID", "m1"}, {"contentType", 101}, {"textElem", QJsonObject{{"content", "The north path is open again."}}}},
            {{"clientMsgID", "m2"}, {"contentType", 101}, {"textElem", QJsonObject{{"content", "Mud after the bridge: boots, not shoes."}}}}};
    };
    shootChannel(b, save, "channel-preview", new ChannelPreviewPage("channel_2", preview));
}

} // namespace kesh::test
