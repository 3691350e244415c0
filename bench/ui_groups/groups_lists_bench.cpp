// The long lists of the group and channel screens: a group's members page over
// 5,000 members (100 a page, as the page asks while the list nears its end)
// and a post's comments page over 2,000 comments whose quoted chains are ten
// floors deep (50 a page, as the page asks while scrolling). The data answers
// at once, so the first screen is timed from the page's construction with its
// data ready to the first screen painted; then a scroll from the top to the
// end a screen per frame, each frame the scroll, the events it causes (the
// next pages included) and the viewport painted, as a user sees it. Frame
// times against the 60 Hz budget; the floor is a bare QListView over the same
// members' names, scrolled the same way in the same run.
// Run offscreen: groups_lists_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>

#include <cstdio>
#include <vector>

#include "bench/support/scroll_frames.h"
#include "src/theme/build_theme.h"
#include "src/ui/groups/admins_source.h"
#include "src/ui/groups/comment_feed.h"
#include "src/ui/groups/comments_page.h"
#include "src/ui/groups/group_members_page.h"
#include "src/ui/groups/person_list.h"

using namespace kesh;
using namespace kesh::ui;
using namespace kesh::ui::groups;

namespace {

constexpr int kBenchMembers = 5000;
constexpr int kBenchComments = 2000;
constexpr int kBenchChainDepth = 10;

// Members from a list made up front, a page at a time.
class BenchMembersSource : public AdminsSource {
public:
    explicit BenchMembersSource(const QList<openim::GroupMembersInfo>* all) : AdminsSource(nullptr, nullptr), all_(all) {}
    QCoro::Task<QList<api::GroupAdmin>> admins(QString) override { co_return {}; }
    QCoro::Task<QList<openim::GroupMembersInfo>> members(QString, QString, qint64 offset) override
    {
        co_return all_->mid(offset, kPage);
    }
    QCoro::Task<QList<openim::GroupMembersInfo>> info(QString, QStringList) override { co_return {}; }
    QString me() const override { return QStringLiteral("m0"); }

private:
    const QList<openim::GroupMembersInfo>* all_;
};

QList<openim::GroupMembersInfo> benchMembers()
{
    QList<openim::GroupMembersInfo> all;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kBenchMembers; ++i) {
        openim::GroupMembersInfo m;
        m.groupID = QStringLiteral("club");
        m.userID = QStringLiteral("m%1").arg(i);
        m.nickname = i % 7 == 0 ? QStringLiteral("会员 %1").arg(i) : QStringLiteral("Member number %1").arg(i);
        m.roleLevel = i == 0 ? 100 : i < 12 ? 60 : 20;
        if (i % 13 == 0)
            m.muteEndTime = now + 3600 * 1000;
        all.append(m);
    }
    return all;
}

// Newest first, floors kBenchComments down to 1; each quotes a chain of ten floors.
QList<api::ChannelComment> benchComments()
{
    QList<api::ChannelComment> all;
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
    for (int floor = kBenchComments; floor >= 1; --floor) {
        api::ChannelComment c;
        c.id = QStringLiteral("c%1").arg(floor);
        c.userID = QStringLiteral("u%1").arg(floor % 40);
        c.name = QStringLiteral("Reader %1").arg(floor % 40);
        c.text = floor % 3 == 0 ? QStringLiteral("Agreed, and the second half of the post says it better than I could.")
                                : QStringLiteral("Comment on floor %1").arg(floor);
        c.seq = 4;
        c.floor = floor;
        c.at = start.addSecs(floor * 60);
        for (int d = 0; d < kBenchChainDepth; ++d)
            c.chain.append(api::QuotedFloor{QStringLiteral("Reader %1").arg((floor + d) % 40),
                                            QStringLiteral("Quoted line %1 of the chain").arg(d), d == 4});
        if (floor % 4 == 0)
            c.reactions.counts = {{QStringLiteral("👍"), floor % 9 + 1}, {QStringLiteral("🔥"), 2}};
        all.append(c);
    }
    return all;
}

CommentsDeps benchCommentsDeps(const QList<api::ChannelComment>* all)
{
    CommentsDeps d;
    d.me = QStringLiteral("u_me");
    d.page = [all](QString, qint64, qint64 before) -> QCoro::Task<api::CommentPage> {
        // Older than before (0: from the newest), 50 of them.
        qsizetype from = 0;
        if (before > 0)
            from = kBenchComments - before + 1;
        co_return api::CommentPage{all->mid(from, CommentFeed::kPageSize), true, 0};
    };
    d.stats = [](QString, QList<qint64>) -> QCoro::Task<QMap<qint64, api::ChannelStat>> { co_return {}; };
    d.add = [](QString, qint64, QString, QString) -> QCoro::Task<api::ChannelComment> { co_return api::ChannelComment{}; };
    d.remove = [](QString, QString) -> QCoro::Task<> { co_return; };
    d.ban = [](QString, QString) -> QCoro::Task<> { co_return; };
    d.reactComment = [](QString, QString, QString) -> QCoro::Task<api::Reactions> { co_return api::Reactions{}; };
    d.reactPost = [](QString, qint64, QString) -> QCoro::Task<api::Reactions> { co_return api::Reactions{}; };
    d.report = [](QJsonObject) -> QCoro::Task<> { co_return; };
    return d;
}

// Down a screen per frame until the end stays put (the next pages come in as it scrolls).
std::vector<double> scrollToTheEnd(QAbstractScrollArea* area)
{
    QScrollBar* bar = area->verticalScrollBar();
    QImage image(area->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    int still = 0;
    while (still < 3) {
        const int before = bar->value();
        const int max = bar->maximum();
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() + area->viewport()->height());
        QCoreApplication::processEvents();
        QPainter p(&image);
        area->viewport()->render(&p);
        p.end();
        frames.push_back(frame.nsecsElapsed() / 1e6);
        still = bar->value() == before && bar->maximum() == max ? still + 1 : 0;
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

// Shows the page in the window and paints it once: the milliseconds from its construction.
template <typename Make>
double firstScreen(QWidget& window, Make make, QWidget** made)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer t;
    t.start();
    QWidget* page = make();
    page->setParent(&window);
    page->resize(window.size());
    page->show();
    QCoreApplication::processEvents();
    QPainter p(&image);
    page->render(&p);
    p.end();
    *made = page;
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    applyTheme(&window, buildTheme(Brightness::Light));
    window.resize(480, 860);
    window.show();

    // Members.
    const QList<openim::GroupMembersInfo> members = benchMembers();
    QWidget* made = nullptr;
    const double membersFirst = firstScreen(window, [&] {
        return new GroupMembersPage(QStringLiteral("club"), 100, std::make_shared<BenchMembersSource>(&members), {});
    }, &made);
    auto* membersPage = static_cast<GroupMembersPage*>(made);
    auto* memberList = membersPage->findChild<PersonListView*>(QStringLiteral("members"));
    const std::vector<double> memberFrames = scrollToTheEnd(memberList);
    std::printf("members page, %d members: first screen %.2f ms (target 100); %lld loaded at the end\n", kBenchMembers,
                membersFirst, static_cast<long long>(membersPage->members().size()));
    bench::printFrames("  scroll to the end: ", memberFrames);
    delete membersPage;

    // The floor: a bare list view over the members' names.
    QStringList names;
    for (const auto& m : members)
        names << m.nickname.value_or(QString());
    QStringListModel plain(names);
    auto* floorView = new QListView(&window);
    floorView->setModel(&plain);
    floorView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    floorView->resize(window.size());
    floorView->show();
    QCoreApplication::processEvents();
    bench::printFrames("  floor, a bare QListView over the names: ", scrollToTheEnd(floorView));
    delete floorView;

    // Comments.
    const QList<api::ChannelComment> comments = benchComments();
    const double commentsFirst = firstScreen(window, [&] {
        CommentsTarget target;
        target.groupID = QStringLiteral("club");
        target.seq = 4;
        target.post.contentType = 101;
        target.post.clientMsgID = QStringLiteral("post");
        target.post.textElem.emplace().content = QStringLiteral("The post everyone is talking about");
        target.channelName = QStringLiteral("Club news");
        return new CommentsPage(target, benchCommentsDeps(&comments));
    }, &made);
    auto* commentsPage = static_cast<CommentsPage*>(made);
    auto* scroll = commentsPage->findChild<QScrollArea*>(QStringLiteral("commentsScroll"));
    const std::vector<double> commentFrames = scrollToTheEnd(scroll);
    std::printf("comments page, %d comments with %d-floor chains: first screen %.2f ms (target 100); %d loaded at the end\n",
                kBenchComments, kBenchChainDepth, commentsFirst, commentsPage->feed().rowCount());
    bench::printFrames("  scroll to the end: ", commentFrames);
    delete commentsPage;
    std::printf("peak resident %ld KiB\n", bench::peakResidentKb());
    return 0;
}
