/*
 * Shows every joined group in one list and offers to create groups and channels. The groups come
 * through deps_.load, by default joinedGroups() over pages of the IM service, and are fetched
 * again whenever contactsTick changes. load() stores them in groups_ and show() turns them into
 * rows in the same order, so a clicked row number is an index into groups_.
 */
#include "src/ui/groups/groups_page.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/channels/channel_marker.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::groups {
namespace {

constexpr qint64 kGroupsPage = 200;

QToolButton* titleAction(const QString& name, const QString& icon, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(lineIcon(icon, tg(parent).textPrimary, 22));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Waits until the service is ready before touching the SDK, so the page may be opened while the
// service is still starting. The pointer is used again after that wait, so im must outlive the
// task.
QCoro::Task<QList<openim::GroupInfo>> imGroupsPage(im::Im* im, qint64 offset, qint64 count)
{
    auto ready = im->untilReady();
    co_await std::move(ready);
    auto paging = im->sdk().groupManager().getJoinedGroupListPage(offset, count);
    co_return co_await std::move(paging);
}

} // namespace

GroupsPageFetch imJoinedGroupsPage(im::Im* im)
{
    // The lambda is not a coroutine itself: it passes im on as an argument, which the coroutine
    // keeps as its own copy. The running task therefore does not need the lambda to stay alive.
    return [im](qint64 offset, qint64 count) { return imGroupsPage(im, offset, count); };
}

// The fetch function is taken by value because it is called again after each suspension. An
// exception from one page ends the whole fetch, so the caller never gets a partial list.
QCoro::Task<QList<openim::GroupInfo>> joinedGroups(GroupsPageFetch page)
{
    QList<openim::GroupInfo> all;
    for (qint64 offset = 0;; offset += kGroupsPage) {
        auto paging = page(offset, kGroupsPage);
        const QList<openim::GroupInfo> got = co_await std::move(paging);
        all.append(got);
        // With 450 groups the pages hold 200, 200 and 50, and the third ends the loop. With
        // exactly 400 a third request is still made and returns an empty page.
        if (got.size() < kGroupsPage)
            break;
    }
    co_return all;
}

GroupsPage::GroupsPage(GroupsPageDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    // A load function given by the caller wins over the default. With neither it nor im, load()
    // returns at once.
    if (!deps_.load && deps_.im)
        deps_.load = [im = deps_.im] { return joinedGroups(imJoinedGroupsPage(im)); };
    setObjectName(QStringLiteral("groupsPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(t(QStringLiteral("groups.title")), this);
    if (deps_.newGroup) {
        auto* add = titleAction(QStringLiteral("createGroup"), QStringLiteral("addCircle"), t(QStringLiteral("app.groups.groupsPage.create")), header);
        connect(add, &QToolButton::clicked, this, [this] {
            auto opening = push(this, deps_.newGroup());
            Q_UNUSED(opening);
        });
        header->addAction(add);
    }
    // The channel button needs both the switch and a way to build the page, whereas the group
    // button needs only its factory.
    if (deps_.channelsOn && deps_.newChannel) {
        auto* channel = titleAction(QStringLiteral("createChannel"), QStringLiteral("megaphone"), t(QStringLiteral("channels.new")), header);
        connect(channel, &QToolButton::clicked, this, [this] {
            auto opening = push(this, deps_.newChannel());
            Q_UNUSED(opening);
        });
        header->addAction(channel);
    }
    col->addWidget(header);
    spinner_ = loadingIndicator(this);
    col->addWidget(spinner_, 1, Qt::AlignCenter);
    empty_ = centredLine(QStringLiteral("empty"), t(QStringLiteral("groups.empty")), tg(this).textSecondary, this);
    col->addWidget(empty_, 1);
    list_ = new PersonListView(new PersonListModel, 44, this);
    list_->setObjectName(QStringLiteral("groups"));
    col->addWidget(list_, 1);
    connect(list_, &PersonListView::rowClicked, this, [this](int row) {
        if (row < groups_.size() && deps_.openChat) {
            auto opening = deps_.openChat(this, groups_.at(row).groupID.value_or(QString()));
            Q_UNUSED(opening);
        }
    });
    // This is the class's own show(), which hides QWidget::show(): it fills the page and does not
    // make the page itself visible. Called before the first load, it leaves only the loading
    // indicator on view.
    show();
    if (deps_.im)
        connect(&deps_.im->contactsTick, &ObservableSignal::changed, this, [this] {
            auto loading = load();
            Q_UNUSED(loading);
        });
    auto loading = load();
    Q_UNUSED(loading);
}

QCoro::Task<> GroupsPage::load()
{
    QPointer<GroupsPage> self(this);
    if (!deps_.load)
        co_return;
    QList<openim::GroupInfo> all;
    bool ok = true;
    try {
        auto fetching = deps_.load();
        all = co_await std::move(fetching);
    } catch (const std::exception&) {
        ok = false; // the list shown before stays
    }
    // The result is held in locals until this check, so nothing of the page is touched if it
    // closed during the wait.
    if (!self)
        co_return;
    if (ok)
        groups_ = std::move(all);
    // The first attempt to finish, whatever its outcome, takes the loading indicator away for
    // good; later loads run behind the list already shown.
    loaded_ = true;
    show();
}

void GroupsPage::show()
{
    QList<PersonRow> rows;
    for (const openim::GroupInfo& g : groups_) {
        PersonRow r;
        r.id = g.groupID.value_or(QString());
        r.name = g.groupName.value_or(QString());
        r.face = g.faceURL.value_or(QString());
        // A missing member count is shown as 0. The same number goes into the subscribers text for
        // a channel and the members text for a group, as the ex field decides.
        const QString n = QString::number(g.memberCount.value_or(0));
        r.subtitle = channels::isChannelEx(g.ex)
                         ? t(QStringLiteral("channels.subscribers"), {{QStringLiteral("n"), n}})
                         : t(QStringLiteral("groupInfo.memberCount"), {{QStringLiteral("n"), n}});
        rows.append(r);
    }
    list_->rowsModel()->setRows(rows);
    // The three conditions exclude each other, so exactly one of indicator, empty line and list is
    // on view: the indicator before loading ends, then one of the other two depending on groups_.
    spinner_->setVisible(!loaded_);
    empty_->setVisible(loaded_ && groups_.isEmpty());
    list_->setVisible(loaded_ && !groups_.isEmpty());
}

} // namespace kesh::ui::groups
