/*
 * Draws the channel pages in a range of states, by role, openness and content, and hands each
 * shown window with a picture name to the caller's save function. Pages that load data get
 * functions that answer at once with fixed values, so no server is involved. shootChannel builds
 * the window, lets the page load, applies an optional change such as filling a field, saves and
 * tears down, so each picture starts from a new page.
 */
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
#include "src/ui/groups/comments_page.h"
#include "src/ui/groups/scheduled_posts_page.h"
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
    // Showing a widget and loading its data post events that in turn post others, such as a layout
    // after new rows; a few rounds let these run without a full event loop. Work that hangs on a
    // timer isn't waited for.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (before) {
        // Runs after the first rounds, so the page has had its chance to load before the change
        // looks up widgets by name; the second rounds lay out what it changed.
        before(page);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // save has to take its picture before it returns, as the window is deleted right after.
    save(nav, name);
    delete nav;
}

api::ChannelCard galleryCard(int i, const char* name, const char* intro, qint64 members, bool subscribed)
{
    // Id and username both come from i, so card 2 is ch2 with the username channel_2; the preview
    // picture opens by that name.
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
    // Role and visibility are what varies between the pictures; they are copied into the info
    // function because it runs after this function has returned.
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


api::ChannelComment galleryComment(qint64 floor, const char* name, const char* text, QList<api::QuotedFloor> chain = {})
{
    api::ChannelComment c;
    c.id = QStringLiteral("k%1").arg(floor);
    // The id is the lower-cased name: Alice gives alice, the reader set in galleryCommentsDeps, so
    // her comment counts as the reader's own.
    c.userID = QString::fromUtf8(name).toLower();
    c.name = QString::fromUtf8(name);
    c.text = QString::fromUtf8(text);
    c.floor = floor;
    c.at = QDateTime::currentDateTime().addSecs(-600 * floor);
    c.chain = std::move(chain);
    return c;
}

CommentsDeps galleryCommentsDeps(bool open, qint64 role)
{
    CommentsDeps d;
    d.me = QStringLiteral("alice");
    // The answer is the same for any cursor, and only page and stats are set. The functions for
    // sending, deleting and reacting stay unset, so a picture's change may fill the field but must
    // not trigger them.
    d.page = [open, role](QString, qint64, qint64) -> QCoro::Task<api::CommentPage> {
        api::CommentPage p;
        p.open = open;
        p.role = role;
        auto liked = galleryComment(3, "Bob 鲍勃", "Took the kids last weekend, the view is worth it.");
        liked.reactions.counts = {{QStringLiteral("👍"), 4}, {QStringLiteral("🔥"), 2}};
        liked.reactions.mine = QStringLiteral("👍");
        // Newest first: floors 4, 3 and 2. Alice's comment quotes Bob's on floor 3 word for word,
        // so the quote and its source show together.
        p.comments = {galleryComment(4, "Alice", "Is the upper loop open too?",
                                     {{QStringLiteral("Bob 鲍勃"), QStringLiteral("Took the kids last weekend, the view is worth it."), false}}),
                      liked, galleryComment(2, "Cai 小蔡", "Mud after the bridge.")};
        co_return p;
    };
    d.stats = [](QString, QList<qint64>) -> QCoro::Task<QMap<qint64, api::ChannelStat>> { co_return {}; };
    return d;
}

CommentsTarget galleryCommentsTarget()
{
    CommentsTarget t;
    t.groupID = QStringLiteral("ch1");
    t.seq = 4;
    t.post = openim::Message::fromJson(QJsonObject{{"clientMsgID", "m4"}, {"contentType", 101}, {"seq", 4},
                                                    {"sendTime", QDateTime::currentMSecsSinceEpoch()},
                                                    {"textElem", QJsonObject{{"content", "The north path is open again. Details: https://trails.example/north"}}}});
    api::ChannelStat stat;
    stat.reactions.counts = {{QStringLiteral("❤️"), 12}, {QStringLiteral("🎉"), 3}};
    t.stat = stat;
    t.channelName = QStringLiteral("山路新闻 Ridge news");
    return t;
}

ScheduledDeps galleryScheduledDeps()
{
    ScheduledDeps d;
    d.list = [](QString) -> QCoro::Task<QList<api::ScheduledPost>> {
        // One post in each of three states. The second and third start as copies of the first and
        // share its time; the failed one gains an error text, and the one being sent carries a
        // file name in place of the text.
        api::ScheduledPost waiting;
        waiting.id = QStringLiteral("s1");
        waiting.status = QStringLiteral("pending");
        waiting.contentType = 101;
        waiting.content = {{"content", "Weekend pick: the river loop, with the ferry back at six."}};
        waiting.at = QDateTime::currentDateTime().addDays(1);
        api::ScheduledPost failed = waiting;
        failed.id = QStringLiteral("s2");
        failed.status = QStringLiteral("failed");
        failed.err = QStringLiteral("the author may no longer post");
        api::ScheduledPost sending = waiting;
        sending.id = QStringLiteral("s3");
        sending.status = QStringLiteral("sending");
        sending.contentType = 105;
        sending.content = {{"fileName", "timetable-2026.pdf"}};
        co_return QList<api::ScheduledPost>{waiting, failed, sending};
    };
    return d;
}

} // namespace

void channelPagesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    shootChannel(b, save, "channel-info-subscriber", new ChannelInfoPage("ch1", galleryInfoDeps(20, true)));
    shootChannel(b, save, "channel-info-admin", new ChannelInfoPage("ch1", galleryInfoDeps(60, false)));
    shootChannel(b, save, "channel-info-owner", new ChannelInfoPage("ch1", galleryInfoDeps(100, true)), [](QWidget* page) {
        // The owner's column is taller than the usual 760. Resizing here, after loading, leaves
        // the second event rounds to lay it out at full height.
        page->window()->resize(440, 1500); // the whole column
    });
    NewChannelDeps made;
    shootChannel(b, save, "new-channel", new NewChannelPage(made), [](QWidget* page) {
        // The form is only filled in; nothing presses create, so default dependencies are enough.
        page->findChild<QLineEdit*>("channelName")->setText(QStringLiteral("山路新闻 Ridge news"));
        page->findChild<QPlainTextEdit*>("channelIntro")->setPlainText(QStringLiteral("Trail reports every morning."));
        page->findChild<SwitchRow*>("public")->box()->click();
        page->findChild<QLineEdit*>("channelUsername")->setText(QStringLiteral("ridge_news"));
    });
    ChannelDirectoryDeps dir;
    dir.fetch = [](QString, qint64) -> QCoro::Task<QList<api::ChannelCard>> {
        // The cards differ in what a row has to cope with: subscribed or not, no introduction on
        // the second, and a five-digit member count on the third.
        co_return QList<api::ChannelCard>{galleryCard(1, "山路新闻 Ridge news", "Trail reports every morning", 1284, true),
                                          galleryCard(2, "Trail notes", "", 37, false),
                                          galleryCard(3, "Weather on the pass 天气", "Snow, wind and sun, hour by hour", 12040, false)};
    };
    shootChannel(b, save, "channel-directory", new ChannelDirectory(dir));
    ChannelPreviewDeps preview;
    preview.byName = [](QString) -> QCoro::Task<std::optional<api::ChannelCard>> {
        // The name asked for is ignored; card 2 fits because its username is the channel_2 the
        // page is opened with.
        co_return galleryCard(2, "Trail notes", "Where the paths go, and when they close.", 37, false);
    };
    preview.posts = [](QString) -> QCoro::Task<QList<QJsonObject>> {
        co_return QList<QJsonObject>{
            {{"clientMsgID", "m1"}, {"contentType", 101}, {"textElem", QJsonObject{{"content", "The north path is open again."}}}},
            {{"clientMsgID", "m2"}, {"contentType", 101}, {"textElem", QJsonObject{{"content", "Mud after the bridge: boots, not shoes."}}}}};
    };
    shootChannel(b, save, "channel-preview", new ChannelPreviewPage("channel_2", preview));
    // Three views of one post: role 60 with comments open, role 30 with them closed, and role 0,
    // who can read but not write. The closed one still gets comments from its page function, which
    // the page has to hide.
    shootChannel(b, save, "comments-open", new CommentsPage(galleryCommentsTarget(), galleryCommentsDeps(true, 60)));
    shootChannel(b, save, "comments-closed", new CommentsPage(galleryCommentsTarget(), galleryCommentsDeps(false, 30)));
    shootChannel(b, save, "comments-unsubscribed", new CommentsPage(galleryCommentsTarget(), galleryCommentsDeps(true, 0)));
    // The comment field grows with its text to four lines, then scrolls.
    const QString lines[] = {QStringLiteral("Three lines:\nthe bridge is muddy,\nthe upper loop is open."),
                             QStringLiteral("One\nTwo\nThree\nFour\nFive\nSix, and the field scrolls")};
    // The picture's name follows from how the text starts, so a text added here needs a name of
    // its own or it would share comments-field-three-lines.
    for (const QString& text : lines)
        shootChannel(b, save, text.startsWith(QLatin1String("One")) ? "comments-field-six-lines" : "comments-field-three-lines",
                     new CommentsPage(galleryCommentsTarget(), galleryCommentsDeps(true, 30)), [text](QWidget* page) {
                         page->findChild<QPlainTextEdit*>("commentField")->setPlainText(text);
                     });
    shootChannel(b, save, "channel-scheduled", new ScheduledPage("ch1", QString(), {}, galleryScheduledDeps()));
    shootChannel(b, save, "schedule-editor", new ScheduleEditorPage("ch1", QStringLiteral("Ferry back at six"), galleryScheduledDeps()));
}

} // namespace kesh::test
