/*
 * Fetches groups as JSON objects, draws them as rows and turns a click on a row into a confirmed
 * join that can end in the group's chat. load() replaces entries_ and show() rebuilds the rows
 * from it in the same order, so a clicked row number is also an index into entries_. The calls
 * that search, join and open a chat come in through PublicGroupsDeps, which fromIm() binds to an
 * im::Im. load() and join() are started without being awaited and hold a QPointer to the page,
 * because it can be closed while they wait.
 */
#include "src/ui/groups/public_groups_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "src/api/groups/groups_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

constexpr qint64 kJoinSource = 3; // joined from a search

// A missing key or a value that is not a string gives an empty string, so a sparse entry still
// makes a row.
QString textOf(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

} // namespace

// The lambdas keep the raw im pointer, so im has to outlive their use. channelDirectory stays
// empty here; a caller that wants the second tab sets it before building the page.
PublicGroupsDeps PublicGroupsDeps::fromIm(im::Im* im)
{
    PublicGroupsDeps d;
    d.search = [im](QString query) { return im->biz().groups().searchPublicGroups(std::move(query)); };
    d.untilReady = [im] { return im->untilReady(); };
    d.joinGroup = [im](QString groupID) { return im->sdk().groupManager().joinGroup(groupID, QString(), kJoinSource); };
    d.openChat = [](QWidget* context, QString groupID) { return ui::openChat(context, ChatTarget{QString(), groupID}); };
    return d;
}

PublicGroupsPage::PublicGroupsPage(PublicGroupsDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("publicGroupsPage"), t(QStringLiteral("app.groups.joinGroup.publicTitle")));
    auto* stack = new QStackedWidget(this);
    auto* groupsTab = new QWidget(stack);
    auto* groupsCol = new QVBoxLayout(groupsTab);
    groupsCol->setContentsMargins(0, 0, 0, 0);
    groupsCol->setSpacing(0);
    groupsCol->addWidget(searchRow(t(QStringLiteral("publicGroups.searchPh")), groupsTab, &search_));
    spinner_ = loadingIndicator(groupsTab);
    groupsCol->addWidget(spinner_, 1, Qt::AlignCenter);
    none_ = centredLine(QStringLiteral("none"), t(QStringLiteral("app.groups.joinGroup.nonePublic")), tg(this).textSecondary, groupsTab);
    groupsCol->addWidget(none_, 1);
    list_ = new PersonListView(new PersonListModel, 44, groupsTab);
    list_->setObjectName(QStringLiteral("publicGroups"));
    groupsCol->addWidget(list_, 1);
    stack->addWidget(groupsTab);
    if (deps_.channelDirectory) {
        auto* tabs = new BarTabs({t(QStringLiteral("channels.tabGroups")), t(QStringLiteral("channels.tabChannels"))}, this);
        tabs->setObjectName(QStringLiteral("tabs"));
        col->addWidget(tabs);
        // The directory is built when its tab is first chosen and keeps its state.
        connect(tabs->tabBar(), &QTabBar::currentChanged, this, [this, stack](int i) {
            if (i == 1 && stack->count() == 1)
                stack->addWidget(deps_.channelDirectory());
            stack->setCurrentIndex(qMin(i, stack->count() - 1));
        });
    }
    col->addWidget(stack, 1);
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        query_ = search_->text().trimmed();
        // Dropping the task does not cancel it: a QCoro coroutine starts at once and runs on by
        // itself.
        auto loading = load();
        Q_UNUSED(loading);
    });
    connect(list_, &PersonListView::rowClicked, this, [this](int row) {
        if (row < entries_.size()) {
            auto joining = join(entries_.at(row));
            Q_UNUSED(joining);
        }
    });
    // This is the class's own show(), not QWidget::show(). It touches the spinner, the empty line
    // and the list, so those must exist first.
    show();
    auto loading = load();
    Q_UNUSED(loading);
}

// A failed search leaves entries_ alone, so the previous results come back once the spinner goes.
QCoro::Task<> PublicGroupsPage::load()
{
    QPointer<PublicGroupsPage> self(this);
    loading_ = true;
    show();
    try {
        auto searching = deps_.search(query_);
        QList<QJsonObject> found = co_await std::move(searching);
        if (!self)
            co_return;
        entries_ = std::move(found);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        toast(this, errText(e));
    }
    loading_ = false;
    show();
}

// loading_ and entries_ together pick the one visible widget: no entries while loading gives the
// spinner, no entries afterwards the empty line, and 3 entries afterwards the list.
void PublicGroupsPage::show()
{
    QList<PersonRow> rows;
    for (const QJsonObject& e : entries_) {
        PersonRow r;
        r.id = textOf(e, "groupID");
        r.name = textOf(e, "groupName");
        r.face = textOf(e, "faceURL");
        const QString n = QString::number(e.value(QStringLiteral("memberCount")).toInteger(0));
        r.subtitle = e.value(QStringLiteral("needApply")).toBool(false)
                         ? t(QStringLiteral("app.groups.joinGroup.membersNeedReview"), {{QStringLiteral("n"), n}})
                         : t(QStringLiteral("joinByLink.members"), {{QStringLiteral("n"), n}});
        rows.append(r);
    }
    list_->rowsModel()->setRows(rows);
    spinner_->setVisible(loading_);
    none_->setVisible(!loading_ && entries_.isEmpty());
    list_->setVisible(!loading_ && !entries_.isEmpty());
}

// Takes the entry by value, since a search that finishes while the question is open replaces
// entries_.
QCoro::Task<> PublicGroupsPage::join(QJsonObject entry)
{
    QPointer<PublicGroupsPage> self(this);
    const bool needApply = entry.value(QStringLiteral("needApply")).toBool(false);
    const QString groupID = textOf(entry, "groupID");
    ConfirmOptions o;
    o.ok = (needApply ? t(QStringLiteral("joinByLink.apply")) : t(QStringLiteral("publicGroups.join")));
    auto asking = confirm(this, t(QStringLiteral("app.groups.joinGroup.confirmJoin"), {{QStringLiteral("name"), textOf(entry, "groupName")}}), o);
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    try {
        // The wait for readiness sits inside the try, so its failure is reported like a refused
        // join.
        auto ready = deps_.untilReady();
        co_await std::move(ready);
        auto joining = deps_.joinGroup(groupID);
        co_await std::move(joining);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(self, t(QStringLiteral("app.groups.joinGroup.cannotJoin"), {{QStringLiteral("err"), errText(e)}}));
        co_return;
    }
    // The join has gone through by now; a user who has moved to another page is not pulled into
    // the chat.
    if (!self || !Navigator::isStillShown(self))
        co_return;
    // With needApply set the join counts as an application, so the user gets a notice and no chat
    // is opened.
    if (needApply) {
        toast(this, t(QStringLiteral("joinByLink.applied")));
        co_return;
    }
    auto opening = deps_.openChat(this, groupID);
    co_await std::move(opening);
}

} // namespace kesh::ui::groups
